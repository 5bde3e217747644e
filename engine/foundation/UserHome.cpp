#include "engine/foundation/UserHome.h"

#include "engine/foundation/UnicodeText.h"
#include "platform/UserFolders.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

// Makes `folder` with mode 0700 when it is missing (its parents as usual).
void makePrivateFolder(const fs::path& folder) {
    std::error_code error;
    if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), error);
    ::mkdir(folder.c_str(), 0700);
}

// A real folder (not a link) of the real user that nobody else may enter.
bool isPrivateFolderOfUser(const fs::path& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

} // namespace

std::filesystem::path UserHome::url() {
    return UserFolders::home().value_or("/nonexistent");
}

std::filesystem::path UserHome::dataHome() {
    return UserFolders::dataHome(url());
}
std::filesystem::path UserHome::configHome() {
    return UserFolders::configHome(url());
}
std::filesystem::path UserHome::cacheHome() {
    return UserFolders::cacheHome(url());
}
std::filesystem::path UserHome::stateHome() {
    return UserFolders::stateHome(url());
}

std::optional<fs::path> UserHome::privateCacheFolder() {
    const auto folder = folderFromConfigurationValue(cacheHome().native());
    if (!folder) return std::nullopt;
    makePrivateFolder(*folder);
    return folder;
}

// Never the shared temporary folder itself, and never the runtime folder (it goes away with the
// session): a private folder of this user inside it.
std::optional<fs::path> UserHome::privateTempFolder() {
    const fs::path base = UserFolders::temporaryFolder();
    const auto folder =
        folderFromConfigurationValue((base / ("kestrane-" + std::to_string(::getuid()))).native());
    if (!folder) return std::nullopt;
    ::mkdir(folder->c_str(), 0700);
    // Someone else's folder, a link, or one open to others is never taken for the user's own.
    if (!isPrivateFolderOfUser(*folder)) return std::nullopt;
    return folder;
}

std::optional<fs::path> UserHome::privateRuntimeFolder() {
    if (const auto runtime = UserFolders::runtimeFolder()) {
        const auto folder = folderFromConfigurationValue(runtime->native());
        if (folder && isPrivateFolderOfUser(*folder)) return folder;
    }
    return privateTempFolder();
}

std::optional<fs::path> UserHome::folderFromConfigurationValue(std::string_view bytes) {
    if (const auto zero = bytes.find('\0'); zero != std::string_view::npos) bytes = bytes.substr(0, zero);
    // A repaired name would name another folder than the one configured; such a value is unusable.
    if (!UnicodeText::isValidUtf8(bytes)) return std::nullopt;
    if (bytes.empty() || bytes.front() != '/') return std::nullopt;
    fs::path folder = fs::path(std::string(bytes)).lexically_normal();
    if (folder.has_relative_path() && folder.filename().empty()) folder = folder.parent_path();
    return folder;
}

} // namespace kestrane
