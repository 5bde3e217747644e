/*
 * Decides from a process's user id and executable path whether it is accepted as helper or client.
 * The helper's path is derived from this process's own executable, and both peer checks share one
 * path test. A path that cannot be established gives nothing or false.
 */
#include "engine/privileged/OwnSignature.h"

#include "engine/privileged/AdminGroup.h"
#include "engine/privileged/PrivilegedHelperInfo.h"
#include "platform/PrivilegedChannel.h"
#include "platform/Processes.h"

#include <system_error>

namespace fs = std::filesystem;

namespace kestrane {

namespace {

// Only a plain absolute path can name the program the kernel reports: no ".", ".." or doubled "/".
bool isPlainAbsolute(const fs::path& path) {
    // "/opt/x/../app" normalises to "/opt/app" and fails the comparison; "/opt/app/" has no file
    // name and fails the last test.
    return path.is_absolute() && path.lexically_normal() == path && path.has_filename();
}

bool isExactly(const fs::path& peerExecutable, const fs::path& program) {
    // Compares the native text, not path elements; once both are equal, checking `program` also
    // covers the peer's path.
    return isPlainAbsolute(program) && peerExecutable.native() == program.native() &&
           isRootControlledProgram(program);
}

} // namespace

std::optional<fs::path> OwnSignature::ownProgram() {
    auto program = Processes::ownExecutable();
    if (!program || !isPlainAbsolute(*program)) return std::nullopt;
    return program;
}

std::optional<fs::path> OwnSignature::helperProgram(const fs::path& appProgram) {
    if (!isPlainAbsolute(appProgram)) return std::nullopt;
    fs::path helper = appProgram.parent_path() / std::string(PrivilegedHelperInfo::executable);
    if (!isRootControlledProgram(helper)) return std::nullopt;
    return helper;
}

std::optional<fs::path> OwnSignature::helperProgram() {
    const std::optional<fs::path> own = ownProgram();
    if (!own) return std::nullopt;
    return helperProgram(*own);
}

bool OwnSignature::acceptsHelper(std::uint32_t peerUid, const fs::path& peerExecutable,
                                 const fs::path& helperProgram) {
    return peerUid == 0 && isExactly(peerExecutable, helperProgram);
}

bool OwnSignature::acceptsClient(std::uint32_t peerUid, const fs::path& peerExecutable,
                                 const fs::path& trustedClient) {
    // Both conditions must hold: an administrator running another program is turned away.
    return AdminGroup::contains(peerUid) && isExactly(peerExecutable, trustedClient);
}

} // namespace kestrane
