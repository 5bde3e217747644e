#include "engine/duplicates/DuplicateFinder.h"

#include "engine/foundation/LocalFile.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/storage/UserFileWalker.h"
#include "platform/FileStatus.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <memory>
#include <openssl/evp.h>
#include <set>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace kestrane {

namespace {

struct DigestContext {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
};

std::string hexOf(const unsigned char* bytes, unsigned int count) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (unsigned int i = 0; i < count; ++i) {
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0xf]);
    }
    return text;
}

// What a reader compares before and after: the same file, length and modification time.
struct ContentState {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
    bool operator==(const ContentState&) const = default;
};

std::optional<ContentState> stateOf(int fd) {
    const auto status = FileStatus::detailedOfOpen(fd);
    if (!status || !status->hasInode || !status->hasSize || !status->modified) return std::nullopt;
    return ContentState{status->device, status->inode, status->size, status->modified->seconds,
                        status->modified->nanoseconds};
}

// One read buffer for every file of a scan: a fresh megabyte per file costs more to allocate and
// clear than a small file costs to read.
using ReadBuffer = std::vector<unsigned char>;

ReadBuffer readBuffer() {
    return ReadBuffer(DuplicateFinder::pieceLength);
}

// The digest of a file's first `limit` bytes. With `walked`, the open file must still be the one
// the walk met, with the length it had then, and must not change while it is read: a file swapped
// or rewritten between the stages would otherwise join a group its content no longer belongs to.
std::optional<std::string> digestOf(const fs::path& file, std::int64_t limit, const std::stop_token& stop,
                                    const WalkedFile* walked, ReadBuffer& piece) {
    std::optional<LocalFile::Handle> handle = LocalFile::open(file);
    if (!handle) return std::nullopt;
    std::optional<ContentState> before;
    if (walked) {
        before = stateOf(handle->descriptor());
        if (!before || before->device != walked->device || before->inode != walked->inode ||
            before->size != static_cast<std::uint64_t>(walked->logicalSize))
            return std::nullopt;
    }
    DigestContext digest;
    if (!digest.context || EVP_DigestInit_ex(digest.context.get(), EVP_sha256(), nullptr) != 1)
        return std::nullopt;
    std::int64_t remaining = limit;
    std::int64_t total = 0;
    if (remaining > 0) {
        while (true) {
            if (stop.stop_requested()) return std::nullopt;
            const std::size_t wanted = static_cast<std::size_t>(
                std::min<std::int64_t>(remaining, static_cast<std::int64_t>(piece.size())));
            const ssize_t got = ::read(handle->descriptor(), piece.data(), wanted);
            if (got < 0) {
                if (errno == EINTR) continue;
                return std::nullopt;
            }
            if (got == 0) break;
            if (EVP_DigestUpdate(digest.context.get(), piece.data(), static_cast<std::size_t>(got)) != 1)
                return std::nullopt;
            total += got;
            const std::int64_t had = remaining;
            remaining -= got;
            if (got >= had) break;
        }
    }
    if (walked) {
        if (stateOf(handle->descriptor()) != before) return std::nullopt;
        // The whole content must have been read: a file cut short while read is no copy.
        if (limit >= walked->logicalSize && total != walked->logicalSize) return std::nullopt;
    }
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int count = 0;
    if (EVP_DigestFinal_ex(digest.context.get(), bytes, &count) != 1) return std::nullopt;
    return hexOf(bytes, count);
}

struct InodeKey {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    auto operator<=>(const InodeKey&) const = default;
};

struct Reporter {
    const DuplicateFinder::Progress& progress;
    void operator()(DuplicateScanProgress::Phase phase, std::int64_t done, std::int64_t total) const {
        if (progress) progress(DuplicateScanProgress{phase, done, total});
    }
};

} // namespace

std::optional<std::string> DuplicateFinder::sha256(const fs::path& file, std::optional<std::int64_t> limit,
                                                   std::stop_token stop) {
    ReadBuffer piece = readBuffer();
    return digestOf(file, limit.value_or(LocalFile::noLimit), stop, nullptr, piece);
}

std::vector<DuplicateGroup> DuplicateFinder::scan(const fs::path& home, const std::optional<fs::path>& root,
                                                  std::int64_t minimumSize, const Progress& progress,
                                                  std::stop_token stop) {
    return scan(home, root, minimumSize, progress, std::move(stop), &CloneInfo::readAt);
}

std::vector<DuplicateGroup> DuplicateFinder::scan(const fs::path& home, const std::optional<fs::path>& root,
                                                  std::int64_t minimumSize, const Progress& progress,
                                                  std::stop_token stop, const CloneInfo::Reader& clones) {
    using Phase = DuplicateScanProgress::Phase;
    const Reporter report{progress};
    const SafetyPolicy policy(home, std::nullopt, std::nullopt, {});
    ReadBuffer piece = readBuffer();

    // Collect: one candidate per inode, listed by length.
    std::set<InodeKey> seen;
    std::map<std::int64_t, std::vector<WalkedFile>> bySize;
    std::int64_t collected = 0;
    const std::int64_t floor = std::max<std::int64_t>(minimumSize, 1);
    const bool walked = UserFileWalker::walk(
        root.value_or(home), home,
        [&](const WalkedFile& file) {
            if (file.logicalSize < floor || file.isManaged) return;
            if (++collected % 5000 == 0) report(Phase::collecting, collected, 0);
            if (!seen.insert(InodeKey{file.device, file.inode}).second) return;
            bySize[file.logicalSize].push_back(file);
        },
        stop);
    if (!walked || stop.stop_requested()) return {};
    report(Phase::collecting, collected, collected);

    // Compare beginnings, within each length.
    std::int64_t total = 0;
    for (const auto& [size, files] : bySize)
        if (files.size() > 1) total += static_cast<std::int64_t>(files.size());
    std::vector<std::vector<WalkedFile>> candidates;
    std::int64_t done = 0;
    for (auto& [size, files] : bySize) {
        if (files.size() < 2) continue;
        std::map<std::string, std::vector<WalkedFile>> byDigest;
        for (WalkedFile& file : files) {
            if (stop.stop_requested()) return {};
            if (auto digest = digestOf(file.url, partialLength, stop, &file, piece))
                byDigest[*digest].push_back(std::move(file));
            ++done;
            if (done % 100 == 0 || done == total) report(Phase::partialHash, done, total);
        }
        for (auto& [digest, list] : byDigest)
            if (list.size() >= 2) candidates.push_back(std::move(list));
    }
    bySize.clear();

    // Compare whole contents within each candidate group.
    total = 0;
    for (const auto& group : candidates)
        if (group.front().logicalSize > partialLength) total += static_cast<std::int64_t>(group.size());
    done = 0;
    std::vector<DuplicateGroup> groups;
    for (auto& group : candidates) {
        std::map<std::string, std::vector<WalkedFile>> byDigest;
        for (WalkedFile& file : group) {
            if (stop.stop_requested()) return {};
            auto digest = digestOf(file.url, LocalFile::noLimit, stop, &file, piece);
            if (!digest) continue;
            const bool counts = file.logicalSize > partialLength;
            byDigest[*digest].push_back(std::move(file));
            if (counts && (++done % 100 == 0 || done == total)) report(Phase::fullHash, done, total);
        }
        for (auto& [digest, list] : byDigest)
            if (list.size() >= 2) groups.push_back(makeGroup(digest, std::move(list), policy, clones));
    }

    std::vector<std::pair<std::int64_t, DuplicateGroup>> ranked;
    ranked.reserve(groups.size());
    for (auto& group : groups) {
        const std::int64_t waste = group.wastedSize();
        ranked.emplace_back(waste, std::move(group));
    }
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first > b.first;
        return a.second.id < b.second.id;
    });
    std::vector<DuplicateGroup> result;
    result.reserve(ranked.size());
    for (auto& [waste, group] : ranked)
        result.push_back(std::move(group));
    return result;
}

DuplicateGroup DuplicateFinder::makeGroup(const std::string& id, std::vector<WalkedFile> files,
                                          const SafetyPolicy& policy) {
    return makeGroup(id, std::move(files), policy, &CloneInfo::readAt);
}

DuplicateGroup DuplicateFinder::makeGroup(const std::string& id, std::vector<WalkedFile> files,
                                          const SafetyPolicy& policy, const CloneInfo::Reader& clones) {
    std::stable_sort(files.begin(), files.end(), &keepOrder);
    DuplicateGroup group{id, {}, KeepSelection({}, {}, true)};
    std::vector<fs::path> urls;
    std::set<fs::path> removable;
    for (const WalkedFile& file : files) {
        DuplicateFile member{ScanItem(file.url, file.allocatedSize, file.modified), file.created,
                             std::nullopt, false};
        if (const auto facts = clones(AT_FDCWD, file.url.c_str())) {
            if (facts->referenceCount >= 2)
                member.clone =
                    CloneShare{CloneShare::Family{file.device, facts->cloneID},
                               static_cast<std::int64_t>(facts->referenceCount), facts->privateSize};
            else if (facts->flags & CloneInfo::mayShareBlocks)
                member.clone = CloneShare{std::nullopt, 1, facts->privateSize};
        }
        const auto status = FileStatus::of(AT_FDCWD, file.url.c_str());
        member.linkedElsewhere = status && status->hasLinkCount && status->linkCount > 1;
        if (policy.canRemove(file.url)) removable.insert(file.url);
        urls.push_back(file.url);
        group.files.push_back(std::move(member));
    }
    group.selection = KeepSelection(urls, removable, true);
    return group;
}

bool DuplicateFinder::keepOrder(const WalkedFile& a, const WalkedFile& b) {
    const auto dateA = a.oldestDate();
    const auto dateB = b.oldestDate();
    if (dateA != dateB) {
        if (!dateA) return false;
        if (!dateB) return true;
        return *dateA < *dateB;
    }
    const std::string pathA = a.url.string();
    const std::string pathB = b.url.string();
    const std::size_t lengthA = UnicodeText::characterCount(pathA);
    const std::size_t lengthB = UnicodeText::characterCount(pathB);
    if (lengthA != lengthB) return lengthA < lengthB;
    return UnicodeText::composedBefore(pathA, pathB);
}

} // namespace kestrane
