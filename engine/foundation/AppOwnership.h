#pragma once

#include "engine/foundation/CommandResult.h"
#include "engine/foundation/PrivilegedJob.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace kestrane {

// Handing an app bundle directly in the Applications folder to a user, so that the app can then
// be moved to the Trash with that user's own rights. Only the bundle folder itself changes owner.
class AppOwnership {
public:
    // "/usr/sbin/chown -h <uid> '<path>'": the text the confirmation shows and the verifier compares.
    // Throws ShellTextError for a path that is not valid UTF-8.
    static std::string command(const std::string& path, std::uint32_t uid);

    // Why the helper will not hand this bundle over; nothing when it may.
    static std::optional<PrivilegedJob::Refusal> refusal(const std::string& path, std::uint32_t uid,
                                                         const std::filesystem::path& systemRoot,
                                                         const std::set<std::uint32_t>& trustedOwners);

    // Carries out the change without a shell, through one open descriptor, so the folder checked
    // is the folder changed. Exit code 0 on success, 1 with the system's text when opening or
    // changing fails, -1 with the refusal text when the descriptor is not the expected folder.
    static CommandResult give(const std::string& path, std::uint32_t uid,
                              const std::set<std::uint32_t>& trustedOwners);
};

} // namespace kestrane
