#pragma once

#include "engine/foundation/SafetyPolicy.h"
#include "engine/foundation/UnicodeText.h"
#include "platform/DirectoryEntries.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kestrane::ProjectWalk {

namespace fs = std::filesystem;
using Date = std::chrono::system_clock::time_point;

// Dependencies a package manager restores; no project walk enters them.
inline constexpr std::string_view nodeModulesName = "node_modules";

// A modification time the clock can hold; times some centuries away count as no date.
inline std::optional<Date> dateOf(const struct stat& info) {
    constexpr std::int64_t limit = 9'000'000'000; // seconds: within the range of the clock
    if (info.st_mtim.tv_sec > limit || info.st_mtim.tv_sec < -limit) return std::nullopt;
    const auto since =
        std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
    return Date(std::chrono::duration_cast<Date::duration>(since));
}

// Stands in for the platform's package flag: folders the Mac shows as one file.
inline bool isPackage(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string extension = UnicodeText::lower(name.substr(dot + 1));
    return SafetyPolicy::bundleExtensions().count(extension) ||
           SafetyPolicy::protectedPackageExtensions().count(extension);
}

enum class Step { enter, skip, stop };

// A depth-first walk in listing order that passes over hidden entries, names that are not UTF-8
// and the contents of packages, and goes on after entries it cannot read. The visitor gets the
// path and its lstat facts and says whether to enter a folder; it is never called for entries
// whose facts cannot be read.
class Walk {
public:
    // False when the folder cannot be opened. The folder itself may be reached through a link.
    template <class Visit> static bool run(const fs::path& folder, Visit&& visit) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        Walk walk;
        walk.folder(folder, fd, visit);
        return true;
    }

private:
    static constexpr std::size_t bufferSize = 65536;
    std::unique_ptr<char[]> buffer_ = std::make_unique<char[]>(bufferSize);

    struct Entry {
        std::string name;
        struct stat info;
    };

    // Reads the open folder (and closes it) before going down, so a deep tree holds no
    // descriptors. False when the visitor asked to stop.
    template <class Visit> bool folder(const fs::path& path, int fd, Visit& visit) {
        std::vector<Entry> entries;
        std::vector<std::string> names;
        DirectoryEntries::read(fd, buffer_.get(), bufferSize, [&](const char* name, unsigned char) {
            if (name[0] != '.' && UnicodeText::isValidUtf8(name)) names.emplace_back(name);
        });
        for (std::string& name : names) {
            struct stat info {};
            if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
                entries.push_back({std::move(name), info});
        }
        ::close(fd);
        for (const Entry& entry : entries) {
            const fs::path child = path / entry.name;
            const Step step = visit(child, entry.name, entry.info);
            if (step == Step::stop) return false;
            if (step != Step::enter || !S_ISDIR(entry.info.st_mode) || isPackage(entry.name)) continue;
            const int childFd = ::open(child.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (childFd >= 0 && !folder(child, childFd, visit)) return false; // unreadable: empty
        }
        return true;
    }
};

} // namespace kestrane::ProjectWalk
