#pragma once

#include <optional>
#include <string>

namespace kestrane {

// The iCloud identity of the signed-in user, whose presence means iCloud Drive is switched on.
struct CloudAccount {
    // An opaque token of the account; nothing without one. Linux has no iCloud account to sign in
    // to, so there is never one here.
    static std::optional<std::string> identityToken();

    CloudAccount() = delete;
};

} // namespace kestrane
