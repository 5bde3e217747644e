#include "platform/DescriptorRemoval.h"

#include "platform/Error.h"
#include "platform/FileStatus.h"
#include "platform/Processes.h"
#include "platform/RootedFolder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace kestrane {

namespace {

using Outcome = DescriptorRemoval::Outcome;
using Result = DescriptorRemoval::Result;

constexpr std::size_t readBytes = 32 * 1024;
// A folder is read again, for entries a reading missed while it changed, only while the last
// reading removed something.
constexpr int passesPerFolder = 8;
// The folders a walk holds open at once: an eighth of the process's descriptors, so that the rest
// (the helper's connections, other removals) is never taken by one tree, and never more than rm's
// own walk would find useful. Deeper folders are let go and found again on the way back up.
constexpr std::size_t shareOfLimit = 8;
constexpr std::size_t fewestHeld = 2;
constexpr std::size_t mostHeld = 64;
// When the process has no descriptor left even after the walk let go of what it could, it waits
// for others to give theirs back, this often and this long each time.
constexpr int shortageWaits = 200;
constexpr std::chrono::milliseconds shortagePause{10};
// A name that turns from a file into a folder and back while it is removed is given up after this
// many turns.
constexpr int turnsPerEntry = 4;

Result failed(std::string reason) {
    return Result{Outcome::failed, std::move(reason)};
}

// Which mount a descriptor lies on: the mount id where statx knows it, so a bind mount of a
// folder of the same file system counts as another mount too; else the device, as
// `rm --one-file-system` compares it.
struct Mount {
    std::uint64_t id = 0;
    bool byId = false;
    bool operator==(const Mount&) const = default;
};

// What makes a folder that very folder: the mount it lies on, and its device, inode and birth
// time, so that an inode number given anew to another folder does not pass.
struct Identity {
    Mount mount;
    FileIdentity entry;

    bool sameAs(const Identity& other) const { return mount == other.mount && entry == other.entry; }
};

bool identify(int fd, Identity& identity) {
    const auto place = FileStatus::placeOfOpen(fd);
    if (!place) return false;
    identity.entry = place->identity();
    identity.mount = place->mount ? Mount{*place->mount, true} : Mount{place->device, false};
    return true;
}

enum class Gone { removed, vanished, kept };

// One removal of a tree, walked depth first without recursion: one frame per folder on the way
// down, of which only the deepest few hold a descriptor. A frame that was let go is opened again
// from its child through ".." on the way back up, and taken only if it is still the very folder
// that was entered; otherwise the child was moved away meanwhile and the walk stops, leaving the
// rest. Nothing but ".." of a held folder and O_NOFOLLOW names in held folders is ever opened.
class TreeWalk {
public:
    TreeWalk(int baseFd, Mount mount)
        : baseFd_(baseFd), mount_(mount),
          window_(std::clamp(Processes::descriptorLimit() / shareOfLimit, fewestHeld, mostHeld)) {}

    ~TreeWalk() {
        for (const Frame& frame : frames_)
            if (frame.fd >= 0) ::close(frame.fd);
    }
    TreeWalk(const TreeWalk&) = delete;
    TreeWalk& operator=(const TreeWalk&) = delete;

    const std::string& reason() const { return reason_; }

    // Removes the entry `name` of the base folder, taken for a folder or a file as first seen.
    Gone remove(const std::string& name, bool folder) {
        const Step first = removeEntry(baseFd_, name, folder);
        if (first != Step::entered) return gone(first);
        for (;;) {
            const std::size_t level = frames_.size() - 1;
            std::string child;
            unsigned char type = DT_UNKNOWN;
            if (next(frames_[level], child, type)) {
                bool childFolder = type == DT_DIR;
                if (type == DT_UNKNOWN) {
                    struct stat info {};
                    if (::fstatat(frames_[level].fd, child.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
                        const int error = errno;
                        if (error == ENOENT) {
                            frames_[level].progress = true;
                        } else {
                            keep(systemReason("Ein Eintrag ließ sich nicht prüfen", error));
                            frames_[level].kept.insert(std::move(child));
                        }
                        continue;
                    }
                    childFolder = S_ISDIR(info.st_mode);
                }
                const Step step = removeEntry(frames_[level].fd, child, childFolder);
                if (step != Step::entered) settle(level, child, gone(step));
                continue;
            }
            const std::optional<Gone> finished = finish();
            if (!finished) continue; // another reading of the same folder
            if (stopped_) return Gone::kept;
            if (frames_.empty()) return *finished;
        }
    }

private:
    enum class Step { removed, vanished, kept, entered };

    struct Frame {
        int fd = -1; // -1 while let go
        Identity identity;
        std::string name; // in the folder above
        // The entries read but not yet removed: getdents64 records from `at` on.
        std::string records;
        std::size_t at = 0;
        bool readToEnd = false;
        bool progress = false;
        int pass = 0;
        // Names that stayed: never tried twice, however often the folder is read again after it
        // was let go or for entries a reading missed. What stayed once stays (a mount, a refusal),
        // and trying a kept folder again would walk all of it again, above every level.
        std::unordered_set<std::string> kept;
    };

    static Gone gone(Step step) {
        return step == Step::removed ? Gone::removed : step == Step::vanished ? Gone::vanished : Gone::kept;
    }

    Gone keep(std::string reason) {
        if (reason_.empty()) reason_ = std::move(reason);
        return Gone::kept;
    }

    void settle(std::size_t level, const std::string& name, Gone result) {
        if (result == Gone::kept)
            frames_[level].kept.insert(name);
        else
            frames_[level].progress = true;
    }

    // Lets go of the shallowest held folder, unless it is the deepest one.
    bool letGo() {
        if (shallowestHeld_ + 1 >= frames_.size()) return false;
        Frame& frame = frames_[shallowestHeld_++];
        ::close(frame.fd);
        frame.fd = -1;
        // Only the unread rest of its entries stays, in memory of its own size.
        frame.records = frame.records.substr(frame.at);
        frame.at = 0;
        return true;
    }

    // openat of a folder without following a link; when the process is out of descriptors, the
    // walk first lets go of what it can, then waits a little for others to give theirs back.
    int openFolder(int parentFd, const char* name) {
        for (int wait = 0;;) {
            const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0 || (errno != EMFILE && errno != ENFILE)) return fd;
            if (letGo()) continue;
            if (++wait > shortageWaits) {
                errno = EMFILE;
                return -1;
            }
            std::this_thread::sleep_for(shortagePause);
        }
    }

    // Removes `name` in `parentFd`: a file right away, a folder by entering it (a new frame).
    Step removeEntry(int parentFd, const std::string& name, bool folder) {
        for (int turn = 0; turn < turnsPerEntry; ++turn) {
            if (!folder) {
                if (::unlinkat(parentFd, name.c_str(), 0) == 0) return Step::removed;
                const int error = errno;
                if (error == ENOENT) return Step::vanished;
                // It became a folder since it was looked at.
                if (error == EISDIR) {
                    folder = true;
                    continue;
                }
                keep(systemReason("Eine Datei ließ sich nicht entfernen", error));
                return Step::kept;
            }
            const int fd = openFolder(parentFd, name.c_str());
            if (fd < 0) {
                const int error = errno;
                if (error == ENOENT) return Step::vanished;
                // It became a link or a file since it was listed: that entry goes, nothing behind it.
                if (error == ELOOP || error == ENOTDIR) {
                    folder = false;
                    continue;
                }
                keep(systemReason("Ein Ordner ließ sich nicht öffnen", error));
                return Step::kept;
            }
            Frame frame;
            frame.fd = fd;
            frame.name = name;
            if (!identify(fd, frame.identity) || !(frame.identity.mount == mount_)) {
                ::close(fd);
                keep("Ein eingehängtes Dateisystem wurde nicht entfernt.");
                return Step::kept;
            }
            frames_.push_back(std::move(frame));
            if (frames_.size() - shallowestHeld_ > window_) letGo();
            return Step::entered;
        }
        keep("Ein Eintrag wechselte während des Entfernens immer wieder seine Art.");
        return Step::kept;
    }

    // The next entry of the folder to remove in this reading; false once the reading is through.
    bool next(Frame& frame, std::string& name, unsigned char& type) {
        for (;;) {
            while (frame.at < frame.records.size()) {
                // struct linux_dirent64: d_ino (8), d_off (8), d_reclen (2), d_type (1), d_name.
                const char* record = frame.records.data() + frame.at;
                unsigned short size = 0;
                std::memcpy(&size, record + 16, sizeof size);
                frame.at += size;
                const char* entry = record + 19;
                if (entry[0] == '.' && (entry[1] == '\0' || (entry[1] == '.' && entry[2] == '\0'))) continue;
                name.assign(entry);
                if (frame.kept.count(name) != 0) continue;
                type = static_cast<unsigned char>(record[18]);
                return true;
            }
            if (frame.readToEnd) return false;
            // A folder opened again reads from its start: what went is no longer listed, what
            // stayed is known by name.
            buffer_.resize(readBytes);
            long length = -1;
            do {
                length = ::syscall(SYS_getdents64, frame.fd, buffer_.data(), buffer_.size());
            } while (length < 0 && errno == EINTR);
            if (length < 0) keep(systemReason("Ein Ordner ließ sich nicht lesen", errno));
            if (length <= 0) {
                frame.readToEnd = true;
                frame.records.clear();
                frame.at = 0;
                return false;
            }
            frame.records.assign(buffer_.data(), static_cast<std::size_t>(length));
            frame.at = 0;
        }
    }

    // The deepest folder has been read through: removes it from its parent, which is opened
    // again first when it was let go. None when the folder is to be read once more.
    std::optional<Gone> finish() {
        const std::size_t level = frames_.size() - 1;
        if (level > 0 && frames_[level - 1].fd < 0 && !reopenParent(level)) return stop();
        const int parentFd = level == 0 ? baseFd_ : frames_[level - 1].fd;
        Frame& frame = frames_[level];
        Gone result = Gone::kept;
        if (::unlinkat(parentFd, frame.name.c_str(), AT_REMOVEDIR) == 0) {
            result = Gone::removed;
        } else {
            const int error = errno;
            if (error == ENOENT) {
                result = Gone::vanished;
            } else if (error == ENOTEMPTY && frame.progress && frame.pass + 1 < passesPerFolder &&
                       ::lseek(frame.fd, 0, SEEK_SET) == 0) {
                ++frame.pass;
                frame.progress = false;
                frame.readToEnd = false;
                frame.records.clear();
                frame.at = 0;
                return std::nullopt;
            } else if (error != ENOTEMPTY) {
                keep(systemReason("Ein Ordner ließ sich nicht entfernen", error));
            } else {
                keep("Ein Ordner ließ sich nicht leeren.");
            }
        }
        const std::string name = std::move(frame.name);
        ::close(frame.fd);
        frames_.pop_back();
        shallowestHeld_ = std::min(shallowestHeld_, frames_.size());
        if (level > 0) settle(level - 1, name, result);
        return result;
    }

    // Opens the parent of the deepest folder through its "..", and holds it only when it is the
    // folder that was entered on the way down.
    bool reopenParent(std::size_t level) {
        const int fd = openFolder(frames_[level].fd, "..");
        if (fd < 0) {
            keep(systemReason("Ein übergeordneter Ordner ließ sich nicht wieder öffnen", errno));
            return false;
        }
        Identity found;
        if (!identify(fd, found) || !found.sameAs(frames_[level - 1].identity)) {
            ::close(fd);
            keep("Ein Ordner wurde während des Entfernens verschoben; das Entfernen wurde angehalten.");
            return false;
        }
        frames_[level - 1].fd = fd;
        shallowestHeld_ = level - 1;
        return true;
    }

    // The walk cannot go on safely: every folder is let go, nothing more is touched.
    Gone stop() {
        for (Frame& frame : frames_)
            if (frame.fd >= 0) ::close(frame.fd);
        frames_.clear();
        shallowestHeld_ = 0;
        stopped_ = true;
        return Gone::kept;
    }

    const int baseFd_;
    const Mount mount_;
    const std::size_t window_;
    std::vector<Frame> frames_;
    std::size_t shallowestHeld_ = 0;
    bool stopped_ = false;
    std::string reason_;
    std::string buffer_;
};

} // namespace

const std::string& DescriptorRemoval::notTheConfirmedEntry() {
    static const std::string text = "An seinem Platz liegt nicht mehr der bestätigte Eintrag.";
    return text;
}

bool DescriptorRemoval::judged(int folderFd, const std::string& name, const struct stat& entry,
                               const MayTake& mayTake) {
    // Read apart from the status, so it must name the same entry: one swapped between the two
    // reads is not the entry that was judged.
    const auto identity = FileIdentity::at(folderFd, name);
    return identity && *identity == FileIdentity::ofStatus(entry) && mayTake(*identity);
}

Result DescriptorRemoval::removeEntry(int parentFd, const std::string& name, const MayTake& mayTake) {
    struct stat before {};
    if (::fstatat(parentFd, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return Result{Outcome::alreadyGone, {}};
        return failed(systemReason("Der Eintrag ließ sich nicht prüfen", errno));
    }
    if (mayTake && !DescriptorRemoval::judged(parentFd, name, before, mayTake))
        return failed(notTheConfirmedEntry());
    Identity parent;
    if (!identify(parentFd, parent))
        return failed(systemReason("Der Ordner des Eintrags ließ sich nicht prüfen", errno));

    TreeWalk walk(parentFd, parent.mount);
    const Gone gone = walk.remove(name, S_ISDIR(before.st_mode));
    if (gone == Gone::kept)
        return failed(walk.reason().empty() ? std::string("Nicht entfernt.") : walk.reason());
    // Someone else took the name away meanwhile: the removal did not remove it.
    if (gone == Gone::vanished) return failed("Der Eintrag verschwand während des Entfernens.");
    struct stat after {};
    if (::fstatat(parentFd, name.c_str(), &after, AT_SYMLINK_NOFOLLOW) == 0)
        return failed("An seinem Platz liegt nach dem Entfernen wieder etwas.");
    if (errno != ENOENT) return failed(systemReason("Der Platz des Eintrags ließ sich nicht prüfen", errno));
    return Result{Outcome::deleted, {}};
}

Result DescriptorRemoval::remove(std::string_view path, const std::set<std::uint32_t>& trustedOwners,
                                 const MayTake& mayTake) {
    std::string parentPath;
    std::string name;
    if (!RootedFolder::split(path, parentPath, name))
        return failed("Der Pfad bezeichnet keinen entfernbaren Eintrag.");
    const RootedFolder parent = RootedFolder::open(parentPath, trustedOwners);
    switch (parent.status()) {
    case RootedFolder::Status::held:
        return removeEntry(parent.fd(), name, mayTake);
    case RootedFolder::Status::missing:
        if (parent.missingIsFinal()) return Result{Outcome::alreadyGone, {}};
        return failed("Ein Ordner auf dem Weg fehlt an einer Stelle, an der andere ihn anlegen dürfen.");
    case RootedFolder::Status::link:
        return failed("Ein Ordner auf dem Weg ist ein symbolischer Link.");
    case RootedFolder::Status::notFolder:
        return failed("Auf dem Weg liegt etwas anderes als ein Ordner.");
    case RootedFolder::Status::untrusted:
        return failed("Ein Ordner auf dem Weg gehört nicht dem System oder ist für andere beschreibbar.");
    case RootedFolder::Status::unreadable:
        break;
    }
    return failed(systemReason("Der Weg zum Eintrag ließ sich nicht öffnen", parent.error()));
}

} // namespace kestrane
