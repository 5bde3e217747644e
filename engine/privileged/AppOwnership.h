#pragma once

#include "engine/foundation/CommandResult.h"
#include "engine/foundation/FileID.h"
#include "engine/privileged/PrivilegedJob.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace kestrane {

// Handing an app bundle directly in the Applications folder to a user, so that the app can then
// be moved to the Trash with that user's own rights. Only the bundle folder itself changes owner.
class AppOwnership {
public:
    // Where chown lives on this system; the shown text names the program that would run it.
    static constexpr std::string_view chownProgram = "/usr/bin/chown";

    // "/usr/bin/chown -h <uid> '<path>'": the text the confirmation shows and the verifier compares.
    // Throws ShellTextError for a path that is not valid UTF-8.
    static std::string command(const std::string& path, std::uint32_t uid);

    // Why the helper will not hand this bundle over; nothing when it may. `identity` is the
    // bundle the user confirmed; another entry at the path is refused.
    static std::optional<PrivilegedJob::Refusal> refusal(const std::string& path, std::uint32_t uid,
                                                         const FileID& identity,
                                                         const std::filesystem::path& systemRoot,
                                                         const std::set<std::uint32_t>& trustedOwners);

    // Carries out what the text says (`chown -h`: the bundle folder itself, never a link's target)
    // without a shell: the way from "/" is held by descriptor with every folder checked, and the
    // bundle is opened in its held folder without following a link and changed through that
    // descriptor only when that descriptor is `identity`, so the folder changed is the one checked
    // and the one confirmed. Exit code 0 on success, 1 with the system's text when opening or
    // changing fails, -1 with the refusal text when a folder on the way or the bundle is not as
    // expected.
    static CommandResult give(const std::string& path, std::uint32_t uid, const FileID& identity,
                              const std::set<std::uint32_t>& trustedOwners);
};

} // namespace kestrane
