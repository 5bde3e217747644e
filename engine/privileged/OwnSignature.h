#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace kestrane {

// Who may stand at the other end of the privileged socket. Programs carry no code signature here,
// so trust comes from installation: a program counts when it and every folder above it can only
// have been changed by root. The app talks only to a helper process running as root from the
// helper program installed beside the app's own program; the helper answers only an administrator
// whose process runs the exact client program it was configured with.
class OwnSignature {
public:
    // This process's executable as the kernel names it; nothing when it cannot be read.
    static std::optional<std::filesystem::path> ownProgram();

    // The helper program beside `appProgram` (same folder, file name PrivilegedHelperInfo::executable),
    // when it is root-controlled; nothing otherwise, and then nothing connects.
    static std::optional<std::filesystem::path> helperProgram(const std::filesystem::path& appProgram);
    // The same beside ownProgram().
    static std::optional<std::filesystem::path> helperProgram();

    // The app's check of the process behind the helper socket: it runs as root and its executable
    // is exactly `helperProgram`, which is root-controlled.
    static bool acceptsHelper(std::uint32_t peerUid, const std::filesystem::path& peerExecutable,
                              const std::filesystem::path& helperProgram);

    // The helper's check of a connecting process: its user is an administrator (AdminGroup) and
    // its executable is exactly `trustedClient`, which is root-controlled.
    static bool acceptsClient(std::uint32_t peerUid, const std::filesystem::path& peerExecutable,
                              const std::filesystem::path& trustedClient);
};

} // namespace kestrane
