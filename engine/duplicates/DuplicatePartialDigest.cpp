#include "engine/duplicates/DuplicateReading.h"
#include "engine/duplicates/DuplicateScanSteps.h"
#include "platform/FullRead.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <utility>
#include <xxhash.h>

namespace kestrane::duplicatescan {

namespace {

constexpr std::int64_t partialLength = DuplicateFinder::partialLength;
// What the head of a long file reads: its first block and, off a spinning disk, its last one.
// Files of one length that agree there are compared in full, so a short head costs at most the
// first piece of that comparison for files that part soon after it; the last block parts copies
// that differ only near their end (a line appended, a last byte changed) before either is read in
// full and hashed up to there.
constexpr std::size_t headBlock = 4096;
// What one worker holds of the short files of one length read whole at once: lengths with more
// bytes between their files are split by their heads first.
constexpr std::size_t wholeBudget = 256 << 10;

// The length of a candidate's first read: the whole of a short file, the first block of a long one.
std::size_t beginningLength(std::int64_t size) {
    return size <= partialLength ? static_cast<std::size_t>(size) : headBlock;
}

// The head of one candidate opened as walked, read into `block` (room for two blocks or the whole
// short file): the bytes read, 0 when it cannot be read. The look at the file after its read is
// left to the comparison of its bytes, which every file of a group goes through.
std::size_t readBeginning(std::int64_t size, const OpenedFile& opened, unsigned char* block, bool withLast,
                          const std::stop_token& stop) {
    const std::size_t wanted = beginningLength(size);
    if (readUpTo(opened.descriptor(), block, wanted, stop) != static_cast<ssize_t>(wanted)) return 0;
    if (!withLast || size <= partialLength) return wanted;
    if (stop.stop_requested()) return 0;
    const auto last = static_cast<std::uint64_t>(size) - headBlock;
    return preadFully(opened.descriptor(), block + wanted, headBlock, last) == static_cast<ssize_t>(headBlock)
               ? wanted + headBlock
               : 0;
}

// What the head tells: its XXH3. It only splits candidates; equal content is told by the bytes
// themselves.
Head headOf(std::int64_t size, std::uint32_t index, const unsigned char* block, std::size_t length) {
    Head head{size, {}, index};
    const XXH128_hash_t hash = XXH3_128bits(block, length);
    std::memcpy(head.key.data(), &hash.low64, 8);
    std::memcpy(head.key.data() + 8, &hash.high64, 8);
    return head;
}

// The heads of the candidates that could be read as walked, in no order, with the names each file
// had when read; nothing when the crew was halted.
std::optional<std::vector<Head>> readHeads(const WalkedRecords& files,
                                           const std::vector<std::uint32_t>& candidates, Crew& crew,
                                           DiskTurn& diskTurn, bool withLast, FolderAnchors& anchors,
                                           StageCount& count, std::vector<std::uint32_t>& links) {
    std::vector<Head> heads;
    std::atomic<std::size_t> next = 0;
    std::mutex merge;
    // Units of neighbours: on a spinning disk those not cached are read in one turn, in order.
    constexpr std::size_t unit = 32;
    if (!crew.run([&] {
            Folders folders(anchors);
            const auto block = std::make_unique_for_overwrite<unsigned char[]>(unit * partialLength);
            std::vector<Head> mine;
            std::vector<std::pair<std::uint32_t, OpenedFile>> fromDisk;
            const auto take = [&](std::uint32_t index, const OpenedFile& opened, const unsigned char* bytes,
                                  std::size_t length) {
                links[index] = opened.links();
                mine.push_back(headOf(files.size(index), index, bytes, length));
                count.add();
            };
            for (;;) {
                const std::size_t from = next.fetch_add(unit);
                if (from >= candidates.size()) break;
                fromDisk.clear();
                for (std::size_t at = from; at < std::min(from + unit, candidates.size()); ++at) {
                    if (crew.halted()) return;
                    const std::uint32_t index = candidates[at];
                    // The head only splits candidates; the full comparison looks at the file
                    // after its last piece.
                    auto opened = OpenedFile::openToCheckAfterwards(files, index, folders);
                    if (opened &&
                        diskTurn.needed(opened->descriptor(), 0, beginningLength(files.size(index)))) {
                        fromDisk.emplace_back(index, std::move(*opened));
                        continue;
                    }
                    const std::size_t length =
                        opened ? readBeginning(files.size(index), *opened, block.get(), withLast, crew.stop())
                               : 0;
                    if (length > 0)
                        take(index, *opened, block.get(), length);
                    else
                        count.add();
                }
                if (fromDisk.empty()) continue;
                std::vector<std::size_t> read(fromDisk.size());
                {
                    const auto turn = diskTurn.take();
                    // Asked for together, the reads queue at once and the disk serves them in
                    // the order of its blocks rather than one turn of the platter each.
                    for (const auto& [index, opened] : fromDisk)
                        FileReading::adviseWillNeed(opened.descriptor(), beginningLength(files.size(index)));
                    for (std::size_t k = 0; k < fromDisk.size(); ++k) {
                        if (crew.halted()) return;
                        const auto& [index, opened] = fromDisk[k];
                        read[k] = readBeginning(files.size(index), opened, block.get() + k * partialLength,
                                                withLast, crew.stop());
                    }
                }
                for (std::size_t k = 0; k < fromDisk.size(); ++k) {
                    if (read[k] > 0)
                        take(fromDisk[k].first, fromDisk[k].second, block.get() + k * partialLength, read[k]);
                    else
                        count.add();
                }
            }
            std::lock_guard guard(merge);
            heads.insert(heads.end(), mine.begin(), mine.end());
        }))
        return std::nullopt;
    return heads;
}

// Short files of one length read whole into `buffer`, one after another, each looked at after its
// read (a file changed since the walk drops out before its bytes count), then told apart by their
// bytes: an XXH3 sorts them, and files whose hashes agree are compared byte by byte. Each group's
// id is the SHA-256 of the bytes held. False when the crew was halted.
bool compareWhole(const WalkedRecords& files, const std::vector<std::uint32_t>& set, unsigned char* buffer,
                  Folders& folders, const Crew& crew, StageCount& count, std::vector<std::uint32_t>& links,
                  std::vector<Found>& found) {
    const auto length = static_cast<std::size_t>(files.size(set.front()));
    struct Read {
        std::uint64_t hash;
        std::uint32_t index;
        const unsigned char* bytes;
    };
    std::vector<Read> read;
    read.reserve(set.size());
    for (const std::uint32_t index : set) {
        if (crew.halted()) return false;
        unsigned char* const bytes = buffer + read.size() * length;
        const auto opened = OpenedFile::openToCheckAfterwards(files, index, folders);
        if (opened &&
            readUpTo(opened->descriptor(), bytes, length, crew.stop()) == static_cast<ssize_t>(length) &&
            opened->unchanged()) {
            links[index] = opened->links();
            read.push_back({XXH3_64bits(bytes, length), index, bytes});
        } else {
            count.add();
        }
    }
    std::sort(read.begin(), read.end(), [](const Read& a, const Read& b) {
        return a.hash != b.hash ? a.hash < b.hash : a.index < b.index;
    });
    std::vector<std::vector<std::size_t>> parts;
    for (std::size_t start = 0, end = 0; start < read.size(); start = end) {
        end = start + 1;
        while (end < read.size() && read[end].hash == read[start].hash)
            ++end;
        // An XXH3 that agrees is no proof of equal content, as a planted file may be made to match it.
        parts.clear();
        for (std::size_t k = start; k < end; ++k) {
            const auto same = std::find_if(parts.begin(), parts.end(), [&](const auto& part) {
                return std::memcmp(read[part.front()].bytes, read[k].bytes, length) == 0;
            });
            if (same != parts.end())
                same->push_back(k);
            else
                parts.push_back({k});
        }
        for (const auto& part : parts) {
            if (part.size() < 2) continue;
            const auto digest = Digest::of(Digest::Kind::sha256, read[part.front()].bytes, length);
            if (!digest) continue;
            Found group{digest->hex(), {}};
            group.members.reserve(part.size());
            for (const std::size_t k : part)
                group.members.push_back(read[k].index);
            found.push_back(std::move(group));
        }
        for (std::size_t k = start; k < end; ++k)
            count.add();
    }
    return !crew.halted();
}

// Every set of short files read whole, by the crew; nothing when it was halted.
std::optional<std::vector<Found>> compareWholes(const WalkedRecords& files,
                                                const std::vector<std::vector<std::uint32_t>>& sets,
                                                Crew& crew, FolderAnchors& anchors, StageCount& count,
                                                std::vector<std::uint32_t>& links) {
    std::vector<Found> found;
    std::atomic<std::size_t> next = 0;
    std::mutex merge;
    if (!crew.run([&] {
            Folders folders(anchors);
            const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(wholeBudget);
            std::vector<Found> mine;
            for (std::size_t at = next++; at < sets.size(); at = next++)
                if (!compareWhole(files, sets[at], buffer.get(), folders, crew, count, links, mine)) return;
            std::lock_guard guard(merge);
            std::move(mine.begin(), mine.end(), std::back_inserter(found));
        }))
        return std::nullopt;
    return found;
}

} // namespace

std::optional<Beginnings> compareBeginnings(const WalkedRecords& files,
                                            const std::vector<std::uint32_t>& candidates, Crew& crew,
                                            DiskTurn& turn, bool spinning, FolderAnchors& anchors,
                                            const Reporter& report) {
    Beginnings beginnings;
    beginnings.links.assign(files.count(), 0);
    StageCount count(report, Phase::partialHash, static_cast<std::int64_t>(candidates.size()));

    // Short files of one length that fit a worker's buffer together are read once, whole. On a
    // spinning disk every head is read in the order of the inodes instead, which keeps its heads
    // still.
    std::vector<std::vector<std::uint32_t>> wholes;
    std::vector<std::uint32_t> byHeads;
    if (spinning) {
        byHeads = candidates;
    } else {
        std::vector<std::uint32_t> bySize = candidates;
        std::stable_sort(bySize.begin(), bySize.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return files.size(a) < files.size(b); });
        for (std::size_t start = 0, end = 0; start < bySize.size(); start = end) {
            const std::int64_t size = files.size(bySize[start]);
            end = start + 1;
            while (end < bySize.size() && files.size(bySize[end]) == size)
                ++end;
            if (size <= partialLength && static_cast<std::size_t>(size) * (end - start) <= wholeBudget)
                wholes.emplace_back(bySize.begin() + static_cast<std::ptrdiff_t>(start),
                                    bySize.begin() + static_cast<std::ptrdiff_t>(end));
            else
                byHeads.insert(byHeads.end(), bySize.begin() + static_cast<std::ptrdiff_t>(start),
                               bySize.begin() + static_cast<std::ptrdiff_t>(end));
        }
        // The heads are read in walk order, folder by folder.
        std::sort(byHeads.begin(), byHeads.end());
    }
    auto found = compareWholes(files, wholes, crew, anchors, count, beginnings.links);
    if (!found) return std::nullopt;
    beginnings.found = std::move(*found);
    wholes = {};

    auto read = readHeads(files, byHeads, crew, turn, !spinning, anchors, count, beginnings.links);
    if (!read) return std::nullopt;
    std::vector<Head>& heads = *read;
    std::sort(heads.begin(), heads.end(), [](const Head& a, const Head& b) {
        if (a.size != b.size) return a.size < b.size;
        if (a.key != b.key) return a.key < b.key;
        return a.index < b.index;
    });

    // Files whose lengths and heads agree are compared in full: an XXH3 that agrees is no proof of
    // equal content, as a planted file may be made to match it.
    for (std::size_t start = 0, end = 0; start < heads.size(); start = end) {
        end = start + 1;
        while (end < heads.size() && heads[end].sameContentAs(heads[start]))
            ++end;
        if (end - start < 2) continue;
        std::vector<std::uint32_t> members;
        for (std::size_t at = start; at < end; ++at)
            members.push_back(heads[at].index);
        beginnings.setMembers += static_cast<std::int64_t>(members.size());
        beginnings.sets.push_back(std::move(members));
    }
    return beginnings;
}

} // namespace kestrane::duplicatescan
