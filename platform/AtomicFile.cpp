/*
 * Writes a replacement under a temporary name and renames it over the target. The constructor
 * creates that file, write() fills it, flush() syncs and closes it, and commit() flushes if needed
 * and then renames. Once constructed, a writer has a non-empty temporary_ only while its new file
 * would still need removing, and the first error sticks, so later calls return it without touching
 * the disk. removeUnfinished() recognises leftovers by the pattern that temporaryNameOf() builds,
 * so the two must change together.
 */
#include "platform/AtomicFile.h"

#include "platform/AtomicReplace.h"
#include "platform/DirectoryEntries.h"
#include "platform/EntryName.h"
#include "platform/FullRead.h"
#include "platform/RandomBytes.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kestrane {

namespace {

// A writer's new file is ".<name>.<suffix>.tmp" beside the file, the suffix drawn from this
// alphabet at this length.
constexpr std::string_view suffixAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t suffixLength = 10;
constexpr std::string_view temporaryEnding = ".tmp";

std::string temporaryNameOf(std::string_view name) {
    std::array<std::uint8_t, suffixLength> random{};
    // Without random bytes the suffix becomes ten times "a"; O_EXCL still keeps an existing file
    // of that name from being taken over.
    if (!randomBytes(random)) random.fill(0);
    std::string temporary;
    temporary.reserve(name.size() + suffixLength + temporaryEnding.size() + 2);
    temporary.append(".").append(name).append(".");
    for (const std::uint8_t byte : random)
        temporary += suffixAlphabet[byte % suffixAlphabet.size()];
    temporary.append(temporaryEnding);
    return temporary;
}

bool isTemporaryNameOf(std::string_view candidate, std::string_view name) {
    const std::size_t head = name.size() + 2;
    // For "a.txt" head is 7 and the length must be 7 + 10 + 4 = 21; checking it first keeps the
    // indexing below in bounds.
    if (candidate.size() != head + suffixLength + temporaryEnding.size()) return false;
    if (candidate[0] != '.' || candidate.substr(1, name.size()) != name || candidate[head - 1] != '.' ||
        !candidate.ends_with(temporaryEnding))
        return false;
    const std::string_view suffix = candidate.substr(head, suffixLength);
    return std::all_of(suffix.begin(), suffix.end(),
                       [](char c) { return suffixAlphabet.find(c) != std::string_view::npos; });
}

} // namespace

AtomicFile::AtomicFile(int folder, std::string name, unsigned mode) : name_(std::move(name)) {
    if (!EntryName::isSingle(name_)) {
        error_ = EINVAL;
        return;
    }
    folder_ = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (folder_ < 0) {
        error_ = errno;
        return;
    }
    for (int attempt = 0; fd_ < 0; ++attempt) {
        temporary_ = temporaryNameOf(name_);
        // Under the umask, as any other file the user's programs create; O_EXCL makes a new file
        // or fails, whatever was planted at the name.
        fd_ = ::openat(folder_, temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       static_cast<mode_t>(mode));
        // Only a name already taken is worth another draw; attempts count from 0, so the 102nd
        // collision in a row gives up.
        if (fd_ < 0 && (errno != EEXIST || attempt > 100)) {
            error_ = errno;
            // The name may belong to a file this writer did not make, so the destructor must not
            // unlink it.
            temporary_.clear();
            return;
        }
    }
}

AtomicFile::~AtomicFile() {
    if (fd_ >= 0) ::close(fd_);
    // Goes before the folder is closed, as the name is resolved through folder_; after a
    // successful commit the name is empty and nothing is removed.
    if (!temporary_.empty()) ::unlinkat(folder_, temporary_.c_str(), 0);
    if (folder_ >= 0) ::close(folder_);
}

void AtomicFile::fail(int error) {
    if (error_ == 0) error_ = error;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) ::unlinkat(folder_, temporary_.c_str(), 0);
    temporary_.clear();
}

int AtomicFile::write(std::span<const std::string_view> pieces) {
    if (error_ != 0) return error_;
    if (fd_ < 0) return EBADF;
    // fail(0) would record no error and let the caller believe the bytes were written, hence EIO.
    if (!writeFully(fd_, pieces)) fail(errno != 0 ? errno : EIO);
    return error_;
}

int AtomicFile::flush() {
    if (error_ != 0) return error_;
    if (fd_ < 0) return EBADF;
    if (::fsync(fd_) != 0) {
        fail(errno);
        return error_;
    }
    // The close error may be the first sign of a failed write.
    const int closed = ::close(fd_);
    // Forgotten before the result is looked at, so that fail() does not close the same number a
    // second time.
    fd_ = -1;
    if (closed != 0) {
        fail(errno);
        return error_;
    }
    flushed_ = true;
    return 0;
}

int AtomicFile::commit() {
    if (!flushed_)
        if (const int error = flush()) return error;
    if (error_ != 0) return error_;
    // A second commit() after a successful one ends here, because the first emptied the name.
    if (temporary_.empty()) return EBADF;
    // The rename itself is made durable too.
    if (const int error =
            replaceAtomicallyAt(folder_, temporary_, folder_, name_, FolderFlush::afterRename)) {
        fail(error);
        return error_;
    }
    temporary_.clear();
    return 0;
}

int AtomicFile::replace(int folder, const std::string& name, std::span<const std::string_view> pieces,
                        unsigned mode) {
    AtomicFile file(folder, name, mode);
    if (const int error = file.write(pieces)) return error;
    return file.commit();
}

std::size_t AtomicFile::removeUnfinished(int folder, const std::string& name) {
    if (!EntryName::isSingle(name)) return 0;
    // Listed through a descriptor of its own: the caller's may be a path descriptor.
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return 0;
    // Names are gathered first and removed afterwards, so the folder is not changed while it is
    // being read.
    std::vector<std::string> found;
    std::vector<char> buffer(32 * 1024);
    DirectoryEntries::read(listing, buffer.data(), buffer.size(), [&](const char* entry, unsigned char) {
        if (isTemporaryNameOf(entry, name)) found.emplace_back(entry);
    });
    std::size_t removed = 0;
    for (const std::string& entry : found) {
        struct stat info {};
        if (::fstatat(listing, entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::geteuid())
            continue;
        // The comparison adds 1 for a removal and 0 for a failure, so a file that stays is not
        // counted.
        removed += ::unlinkat(listing, entry.c_str(), 0) == 0;
    }
    ::close(listing);
    return removed;
}

} // namespace kestrane
