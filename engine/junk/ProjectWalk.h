#pragma once

#include "engine/foundation/SafetyPolicy.h"
#include "engine/foundation/UnicodeText.h"
#include "platform/DirectoryEntries.h"
#include "platform/FileReading.h"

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

// What the visitor is told of each entry: its lstat facts, or only its type (`st_mode`'s file
// type bits, the rest zero), which the folder's listing gives without a call per entry.
enum class Facts { full, types };

// A depth-first walk in listing order that passes over hidden entries, names that are not UTF-8
// and the contents of packages, and goes on after entries it cannot read. The visitor gets the
// path and its facts and says whether to enter a folder; it is never called for entries whose
// facts cannot be read.
class Walk {
public:
    // False when the folder cannot be opened. The folder itself may be reached through a link.
    template <class Visit> static bool run(const fs::path& folder, Visit&& visit, Facts facts = Facts::full) {
        // Listing a folder reads it: opened through FileReading, the walk dates no folder.
        const int fd = FileReading::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        Walk walk;
        walk.facts_ = facts;
        walk.folder(folder, fd, visit);
        return true;
    }

private:
    static constexpr std::size_t bufferSize = 65536;
    std::unique_ptr<char[]> buffer_ = std::make_unique<char[]>(bufferSize);
    Facts facts_ = Facts::full;

    struct Entry {
        std::string name;
        struct stat info;
    };

    // The file type bits a listing's type stands for; 0 where it gives none.
    static mode_t modeOf(unsigned char type) {
        switch (type) {
        case DT_REG:
            return S_IFREG;
        case DT_DIR:
            return S_IFDIR;
        case DT_LNK:
            return S_IFLNK;
        case DT_FIFO:
            return S_IFIFO;
        case DT_SOCK:
            return S_IFSOCK;
        case DT_CHR:
            return S_IFCHR;
        case DT_BLK:
            return S_IFBLK;
        default:
            return 0;
        }
    }

    // Reads the open folder (and closes it) before going down, so a deep tree holds no
    // descriptors. False when the visitor asked to stop.
    template <class Visit> bool folder(const fs::path& path, int fd, Visit& visit) {
        std::vector<Entry> entries;
        DirectoryEntries::read(fd, buffer_.get(), bufferSize, [&](const char* name, unsigned char type) {
            if (name[0] == '.' || !UnicodeText::isValidUtf8(name)) return;
            entries.push_back({name, {}});
            if (facts_ == Facts::types) entries.back().info.st_mode = modeOf(type);
        });
        // The entries without facts yet are asked one by one; those that cannot be read go.
        std::erase_if(entries, [fd](Entry& entry) {
            return entry.info.st_mode == 0 &&
                   ::fstatat(fd, entry.name.c_str(), &entry.info, AT_SYMLINK_NOFOLLOW) != 0;
        });
        FileReading::close(fd);
        for (const Entry& entry : entries) {
            const fs::path child = path / entry.name;
            const Step step = visit(child, entry.name, entry.info);
            if (step == Step::stop) return false;
            if (step != Step::enter || !S_ISDIR(entry.info.st_mode) || isPackage(entry.name)) continue;
            const int childFd =
                FileReading::open(child.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (childFd >= 0 && !folder(child, childFd, visit)) return false; // unreadable: empty
        }
        return true;
    }
};

} // namespace kestrane::ProjectWalk
