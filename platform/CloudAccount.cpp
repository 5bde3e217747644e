/*
 * Reports no account, without asking the system or keeping state.
 */
#include "platform/CloudAccount.h"

namespace kestrane {

std::optional<std::string> CloudAccount::identityToken() {
    return std::nullopt;
}

} // namespace kestrane
