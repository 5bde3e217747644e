#include "engine/duplicates/DuplicateReading.h"
#include "engine/duplicates/DuplicateScanSteps.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <xxhash.h>

namespace kestrane::duplicatescan {

namespace {

// The length of a candidate's first look: the whole of a short file, the first block of a long one.
std::size_t beginningLength(std::int64_t size) {
    return static_cast<std::size_t>(std::min<std::int64_t>(size, DuplicateFinder::partialLength));
}

// The first look at one candidate opened as walked, read into `block`. False when it cannot be
// read. The look at the file after its read is left to the comparison of its bytes, which every
// file of a group goes through, short ones too.
bool readBeginning(std::int64_t size, const OpenedFile& opened, unsigned char* block,
                   const std::stop_token& stop) {
    const std::size_t wanted = beginningLength(size);
    return readUpTo(opened.descriptor(), block, wanted, stop) == static_cast<ssize_t>(wanted);
}

// What the beginning read tells: the XXH3 of the first block, the whole of a short file. It only
// splits candidates; equal content is told by the bytes themselves.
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
                                           DiskTurn& diskTurn, const Reporter& report,
                                           std::vector<std::uint32_t>& links) {
    constexpr std::int64_t partialLength = DuplicateFinder::partialLength;
    std::vector<Head> heads;
    StageCount count(report, Phase::partialHash, static_cast<std::int64_t>(candidates.size()));
    std::atomic<std::size_t> next = 0;
    std::mutex merge;
    // Units of neighbours: on a spinning disk those not cached are read in one turn, in order.
    constexpr std::size_t unit = 32;
    if (!crew.run([&] {
            HeldParent parents;
            const auto block = std::make_unique_for_overwrite<unsigned char[]>(unit * partialLength);
            std::vector<Head> mine;
            std::vector<std::pair<std::uint32_t, OpenedFile>> fromDisk;
            const auto take = [&](std::uint32_t index, const OpenedFile& opened, const unsigned char* bytes) {
                links[index] = opened.links();
                mine.push_back(headOf(files.size(index), index, bytes, beginningLength(files.size(index))));
                count.add();
            };
            for (;;) {
                const std::size_t from = next.fetch_add(unit);
                if (from >= candidates.size()) break;
                fromDisk.clear();
                for (std::size_t at = from; at < std::min(from + unit, candidates.size()); ++at) {
                    if (crew.halted()) return;
                    const std::uint32_t index = candidates[at];
                    // The first block only splits candidates; the full comparison looks at the
                    // file after its last piece.
                    auto opened = OpenedFile::openToCheckAfterwards(files, index, parents);
                    if (opened &&
                        diskTurn.needed(opened->descriptor(), 0, beginningLength(files.size(index)))) {
                        fromDisk.emplace_back(index, std::move(*opened));
                        continue;
                    }
                    if (opened && readBeginning(files.size(index), *opened, block.get(), crew.stop()))
                        take(index, *opened, block.get());
                    else
                        count.add();
                }
                if (fromDisk.empty()) continue;
                std::vector<bool> read(fromDisk.size());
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
                                                crew.stop());
                    }
                }
                for (std::size_t k = 0; k < fromDisk.size(); ++k) {
                    if (read[k])
                        take(fromDisk[k].first, fromDisk[k].second, block.get() + k * partialLength);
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

} // namespace

std::optional<Beginnings> compareBeginnings(const WalkedRecords& files,
                                            const std::vector<std::uint32_t>& candidates, Crew& crew,
                                            DiskTurn& turn, const Reporter& report) {
    Beginnings beginnings;
    beginnings.links.assign(files.count(), 0);
    auto read = readHeads(files, candidates, crew, turn, report, beginnings.links);
    if (!read) return std::nullopt;
    std::vector<Head>& heads = *read;
    std::sort(heads.begin(), heads.end(), [](const Head& a, const Head& b) {
        if (a.size != b.size) return a.size < b.size;
        if (a.key != b.key) return a.key < b.key;
        return a.index < b.index;
    });

    // Files whose lengths and first blocks agree are compared in full: an XXH3 that agrees is no
    // proof of equal content, as a planted file may be made to match it.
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
