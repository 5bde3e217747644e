#include "engine/privileged/AppOwnership.h"

#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/PropertyListFile.h"
#include "engine/foundation/SafetyPolicy.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/privileged/PrivilegedRemover.h"
#include "engine/privileged/SafeAncestry.h"
#include "platform/RootedFolder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrane {

namespace {

// The path without its last component, as text: "/Applications/A.app" gives "/Applications".
std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string lastComponentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string extensionOf(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

bool isTrustedFolder(const std::string& path, const std::set<std::uint32_t>& trustedOwners) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           trustedOwners.contains(static_cast<std::uint32_t>(info.st_uid));
}

CommandResult failure(std::int32_t code, std::string output) {
    return CommandResult(code, std::move(output));
}

} // namespace

std::string AppOwnership::command(const std::string& path, std::uint32_t uid) {
    std::string line(chownProgram);
    line += " -h ";
    line += std::to_string(uid);
    line += ' ';
    line += PrivilegedRemover::quoted(path);
    return line;
}

std::optional<PrivilegedJob::Refusal> AppOwnership::refusal(const std::string& path, std::uint32_t uid,
                                                            const FileID& identity,
                                                            const std::filesystem::path& systemRoot,
                                                            const std::set<std::uint32_t>& trustedOwners) {
    if (uid < 500) return PrivilegedJob::Refusal::notAdmin();

    const std::string applications = CanonicalPath::of(systemRoot / "Applications");
    const std::string name = lastComponentOf(path);
    const bool allowed = !path.empty() && CanonicalPath::of(path) == path && parentOf(path) == applications &&
                         UnicodeText::lower(extensionOf(name)) == "app" && !name.starts_with(".") &&
                         name != "Safari.app" && isTrustedFolder(path, trustedOwners);
    if (!allowed) return PrivilegedJob::Refusal::notAllowed(path);
    if (FileID::of(path) != identity) return PrivilegedJob::Refusal::notConfirmed(path);
    // A bundle that cannot be read or names no identifier passes this step: the checks above
    // already tie it to a root-owned folder directly in the applications folder.
    const std::optional<std::string> identifier =
        PropertyListFile::string(path + "/Contents/Info.plist", "CFBundleIdentifier");
    if (identifier && SafetyPolicy::systemAppBundleIDs().contains(*identifier))
        return PrivilegedJob::Refusal::notAllowed(path);

    if (!SafeAncestry::holds(parentOf(applications), trustedOwners))
        return PrivilegedJob::Refusal::unsafePath(path);
    return std::nullopt;
}

CommandResult AppOwnership::give(const std::string& path, std::uint32_t uid, const FileID& identity,
                                 const std::set<std::uint32_t>& trustedOwners) {
    const auto refused = [&] { return PrivilegedJob::Refusal::notAllowed(path).result(); };
    // The way is held from "/" down, each folder above the applications folder checked on its
    // descriptor as refusal() checks it by name; the applications folder (which administrators may
    // share) and the bundle are opened in their held folders without following a link. So the
    // bundle changed is the one in the folder that was checked, however names are swapped meanwhile.
    std::string applications;
    std::string name;
    std::string above;
    std::string applicationsName;
    if (!RootedFolder::split(path, applications, name) ||
        !RootedFolder::split(applications, above, applicationsName))
        return refused();
    const RootedFolder parent = RootedFolder::open(above, trustedOwners);
    if (!parent.held()) return refused();
    const int folderFd = RootedFolder::openFolderBelow(parent.fd(), applicationsName);
    if (folderFd < 0) return folderFd == -ENOENT ? failure(1, std::strerror(-folderFd)) : refused();
    const int fd = RootedFolder::openBelow(folderFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(folderFd);
    if (fd < 0) return failure(1, std::strerror(-fd));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) ||
        !trustedOwners.contains(static_cast<std::uint32_t>(info.st_uid))) {
        ::close(fd);
        return refused();
    }
    // Whatever the name led to when it was checked, only the bundle the user confirmed changes.
    if (FileID::ofStatus(info) != identity) {
        ::close(fd);
        return PrivilegedJob::Refusal::notConfirmed(path).result();
    }
    if (::fchown(fd, static_cast<uid_t>(uid), static_cast<gid_t>(-1)) != 0) {
        const int error = errno;
        ::close(fd);
        return failure(1, std::strerror(error));
    }
    ::close(fd);
    return CommandResult(0, "");
}

} // namespace kestrane
