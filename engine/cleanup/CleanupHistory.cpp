#include "engine/cleanup/CleanupHistory.h"

#include "engine/cleanup/HistoryCodingError.h"
#include "engine/cleanup/HistoryDecoder.h"
#include "engine/cleanup/HistoryFileCache.h"
#include "engine/cleanup/HistoryId.h"
#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/ConcurrentMap.h"
#include "engine/foundation/ConcurrentWork.h"
#include "engine/foundation/SaturatingSum.h"
#include "platform/MemoryPages.h"
#include "shared/suitefiles/JsonText.h"
#include "shared/suitefiles/SuiteFile.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

struct Registry {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<CleanupHistory>> histories;
};

Registry& registry() {
    static Registry shared;
    return shared;
}

// Whether an item's size counts as freed for the widget: deleted and released items, and trashed
// items not put back.
bool freesSpace(HistoryItem::Outcome outcome, bool restored) {
    return outcome == HistoryItem::Outcome::deleted || outcome == HistoryItem::Outcome::released ||
           (outcome == HistoryItem::Outcome::trashed && !restored);
}

// Bytes an entry still frees for the widget. Sizes of 0 or below add nothing; the sum stops at
// the largest value instead of wrapping.
std::int64_t freedForWidget(const HistoryEntry& entry) {
    std::int64_t sum = 0;
    for (const auto& item : entry.items)
        if (item.outcome && item.size > 0 && freesSpace(*item.outcome, item.restoredAt.has_value()))
            sum = saturatingAdd(sum, item.size);
    return sum;
}

bool stillInTrash(const HistoryItem& item) {
    if (item.outcome != HistoryItem::Outcome::trashed || item.restoredAt || !item.trashPath || !item.fileID)
        return false;
    const auto found = CleanupHistory::fileID(*item.trashPath);
    return found && *found == *item.fileID;
}

std::string baseName(const fs::path& file) {
    return file.stem().string();
}

constexpr std::string_view documentStart = R"({"entries":[)";
constexpr std::string_view documentEnd = R"(],"version":)";

// Where one entry's text lies in a buffer: offset and length.
using Span = std::pair<std::size_t, std::size_t>;

// Room for an entry's text: its keys, ids and numbers plus its texts, with an eighth more for
// escapes, so a buffer reserved with it grows once at most.
std::size_t encodedSizeEstimate(const HistoryEntry& entry) {
    std::size_t estimate = 160 + (entry.subject ? entry.subject->size() : 0);
    for (const auto& item : entry.items)
        estimate += 200 + item.originalPath.size() + (item.trashPath ? item.trashPath->size() : 0) +
                    (item.message ? item.message->size() : 0) + (item.place ? item.place->size() : 0);
    return estimate + estimate / 8;
}

// The document's bytes: sorted keys, compact, "\/", whole-second UTC dates.
std::string encodeDocument(std::int64_t version, const std::vector<HistoryEntry>& entries) {
    std::size_t estimate = 64;
    for (const auto& entry : entries)
        estimate += encodedSizeEstimate(entry);
    std::string out;
    reserveResident(out, estimate);
    out += documentStart;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) out += ',';
        entries[i].appendJson(out);
    }
    out += documentEnd;
    JsonText::appendInteger(out, version);
    out += '}';
    return out;
}

// A document as the pieces it is written from: the kept entries' texts where they lie, and what
// is encoded anew (the start, the entries without a text, the end) in one new buffer. Texts
// that lay side by side in the file they were read from are written as one piece.
struct DocumentPieces {
    std::vector<std::shared_ptr<const std::string>> buffers; // every buffer a piece lies in
    std::vector<std::string_view> pieces;
    std::vector<std::string_view> texts;  // each entry's text
    std::vector<std::size_t> textOffsets; // where it lies in the document
    std::size_t size = 0;

    // An entry without a text must be there; it is encoded.
    static DocumentPieces of(std::int64_t version, const std::vector<std::optional<HistoryEntry>>& entries,
                             const std::vector<std::string_view>& texts,
                             std::vector<std::shared_ptr<const std::string>> earlier) {
        const auto encodes = [&](std::size_t i) { return i >= texts.size() || texts[i].empty(); };
        std::size_t estimate = 64;
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (encodes(i)) estimate += encodedSizeEstimate(*entries[i]);
        auto fresh = std::make_shared<std::string>();
        fresh->reserve(estimate);
        fresh->append(documentStart);
        std::vector<Span> spans(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (!encodes(i)) continue;
            const std::size_t start = fresh->size();
            entries[i]->appendJson(*fresh);
            spans[i] = {start, fresh->size() - start};
        }
        const std::size_t end = fresh->size();
        fresh->append(documentEnd);
        JsonText::appendInteger(*fresh, version);
        *fresh += '}';

        DocumentPieces out;
        const std::string_view encoded(*fresh);
        out.texts.reserve(entries.size());
        out.textOffsets.reserve(entries.size());
        out.add(encoded.substr(0, documentStart.size()));
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::string_view text =
                encodes(i) ? encoded.substr(spans[i].first, spans[i].second) : texts[i];
            if (i > 0) {
                // The comma between two texts read side by side is in their buffer already.
                const std::string_view last = out.pieces.back();
                if (last.data() + last.size() + 1 == text.data() && last.data()[last.size()] == ',')
                    out.add(std::string_view(text.data() - 1, 1));
                else
                    out.add(",");
            }
            out.textOffsets.push_back(out.size);
            out.add(text);
            out.texts.push_back(text);
        }
        out.add(encoded.substr(end));
        // Only the buffers a piece still lies in are kept: a pruned entry's text goes with its
        // buffer once nothing else lies there.
        earlier.push_back(std::move(fresh));
        for (auto& buffer : earlier) {
            const char* const begin = buffer->data();
            const char* const past = begin + buffer->size();
            const bool used = std::any_of(out.pieces.begin(), out.pieces.end(), [&](std::string_view piece) {
                return piece.data() >= begin && piece.data() < past;
            });
            if (used) out.buffers.push_back(std::move(buffer));
        }
        return out;
    }

    // The entry's text, which must be one whole piece, is left in the file, `length` bytes
    // there: its piece stays in place, empty, and so does its text.
    void leaveInFile(std::size_t entry, std::size_t length) {
        const std::string_view old = texts[entry];
        for (auto& piece : pieces)
            if (piece.data() == old.data() && piece.size() == old.size()) piece = {};
        const std::size_t grown = length - old.size();
        for (std::size_t i = entry + 1; i < textOffsets.size(); ++i)
            textOffsets[i] += grown;
        size += grown;
        texts[entry] = {};
    }

    // Each record adds a buffer; beyond a few, the text is joined into one, so that a long run
    // of records neither keeps old buffers alive for a few entries nor writes ever more pieces.
    // A text left in the file (an empty piece) stays where it is, between the joined runs.
    void keepFewBuffers() {
        constexpr std::size_t mostBuffers = 16;
        if (buffers.size() <= mostBuffers) return;
        std::vector<std::shared_ptr<const std::string>> joinedBuffers;
        std::vector<std::string_view> joinedPieces;
        std::vector<std::string_view> joinedTexts = texts;
        for (std::size_t p = 0; p < pieces.size();) {
            if (pieces[p].empty()) {
                joinedPieces.emplace_back();
                ++p;
                continue;
            }
            std::size_t end = p;
            std::size_t length = 0;
            while (end < pieces.size() && !pieces[end].empty())
                length += pieces[end++].size();
            auto joined = std::make_shared<std::string>();
            reserveResident(*joined, length); // exact, so what is appended stays where it is
            for (; p < end; ++p) {
                const std::string_view piece = pieces[p];
                const char* const at = joined->data() + joined->size();
                // A text lies within one piece: pieces are texts and separators run together.
                for (std::size_t i = 0; i < texts.size(); ++i)
                    if (!texts[i].empty() && std::less_equal<>()(piece.data(), texts[i].data()) &&
                        std::less<>()(texts[i].data(), piece.data() + piece.size()))
                        joinedTexts[i] =
                            std::string_view(at + (texts[i].data() - piece.data()), texts[i].size());
                joined->append(piece);
            }
            joinedPieces.emplace_back(*joined);
            joinedBuffers.push_back(std::move(joined));
        }
        buffers = std::move(joinedBuffers);
        pieces = std::move(joinedPieces);
        texts = std::move(joinedTexts);
    }

private:
    void add(std::string_view piece) {
        size += piece.size();
        if (!pieces.empty()) {
            auto& last = pieces.back();
            if (last.data() + last.size() == piece.data()) {
                last = std::string_view(last.data(), last.size() + piece.size());
                return;
            }
        }
        pieces.push_back(piece);
    }
};

// A kept text was read from or written to the file as one entry that decodes, so it decodes
// alone just as well.
HistoryEntry decodeText(std::string_view text) {
    std::string document;
    document.reserve(documentStart.size() + text.size() + documentEnd.size() + 8 + HistoryDecoder::padding());
    document.append(documentStart).append(text).append(documentEnd);
    JsonText::appendInteger(document, CleanupHistory::formatVersion);
    document += '}';
    auto decoded = HistoryDecoder::decode(document, document.capacity());
    if (!decoded.decodes(false) || decoded.entries.size() != 1)
        throw CleanupHistory::HistoryError::unreadable("Ein gemerkter Eintrag ist beschädigt.");
    return std::move(decoded.entries.front());
}

// The file as a record needs it: every entry's id and, where kept, its text; an entry is decoded
// from its text only when it is asked for (a record looks at few entries), and the buffers those
// texts lie in.
struct Stored {
    std::vector<std::string> ids;
    std::vector<std::optional<HistoryEntry>> entries; // absent: decoded from its text when asked
    std::vector<std::string_view> texts;
    std::vector<std::shared_ptr<const std::string>> buffers;
    std::optional<fs::path> setAside;
    bool isNewer = false;

    std::size_t size() const { return ids.size(); }

    HistoryEntry& at(std::size_t i) {
        auto& entry = entries[i];
        if (!entry) entry = decodeText(texts[i]);
        return *entry;
    }

    // Every entry, decoded where it is not yet.
    CleanupHistory::Loaded loaded() && {
        CleanupHistory::Loaded out{{}, std::move(setAside), isNewer};
        out.entries.reserve(size());
        for (std::size_t i = 0; i < size(); ++i)
            out.entries.push_back(std::move(at(i)));
        return out;
    }
};

// Keeps an entry's text only where encoding the entry gives the same bytes: a file written by
// another program (other key order, spaces, unknown keys, nulls, other escapes) is written anew
// in this version's form, as it always was.
std::vector<std::string_view> canonicalTexts(const std::vector<HistoryEntry>& entries,
                                             std::vector<std::string_view> texts) {
    if (texts.size() != entries.size()) return std::vector<std::string_view>(entries.size());
    std::string encoded;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        encoded.clear();
        try {
            entries[i].appendJson(encoded);
        } catch (const HistoryCodingError&) {
            encoded.clear();
        }
        if (encoded != texts[i]) texts[i] = {};
    }
    return texts;
}

// Reads the file under the store's lock. While it still holds what this process last decoded or
// wrote, what was kept for it is taken (the caller writes the file anew) or copied instead of
// decoding the file again. A decoded file is kept for the next read as its entries' texts, with
// entries only where no text could be kept: copying every entry would cost about as much as
// building them.
Stored loadFile(CleanupHistory& history, bool take) {
    if (auto kept = HistoryFileCache::entries(history.file(), take))
        return {std::move(kept->ids),   std::move(kept->entries),
                std::move(kept->texts), std::move(kept->buffers),
                std::nullopt,           false};
    auto bytes = std::make_shared<std::string>();
    SuiteFile::Stamp stamp;
    try {
        *bytes = SuiteFile::readAll(history.file(), HistoryDecoder::padding(), stamp);
    } catch (const SuiteFile::IoError& error) {
        if (error.errorNumber() == ENOENT) return {};
        // The file is there but cannot be read (permissions, I/O): moving it aside would hide
        // every restorable item behind a new, empty history, so the caller learns of it instead.
        throw CleanupHistory::HistoryError::unreadable(std::strerror(error.errorNumber()));
    }

    // Straight into the records: the tree of a large history costs many times its bytes.
    auto decoded = HistoryDecoder::decode(*bytes, bytes->capacity());
    Stored stored;
    // Not JSON, not an object, or no integer version: not a history this app can judge.
    if (!decoded.version) {
        stored.setAside = history.setAside();
        return stored;
    }
    const bool isNewer = *decoded.version > CleanupHistory::formatVersion;
    if (!decoded.decodes(isNewer)) {
        if (isNewer) throw CleanupHistory::HistoryError::newerVersion();
        stored.setAside = history.setAside();
        return stored;
    }
    const std::size_t count = decoded.entries.size();
    stored.isNewer = isNewer;
    stored.texts = isNewer ? std::vector<std::string_view>(count)
                           : canonicalTexts(decoded.entries, std::move(decoded.texts));
    stored.ids.reserve(count);
    stored.entries.reserve(count);
    for (auto& entry : decoded.entries) {
        stored.ids.push_back(entry.id);
        stored.entries.emplace_back(std::move(entry));
    }
    stored.buffers = {bytes};
    if (!take && !isNewer) {
        // Kept for the record that usually follows a read of the history.
        HistoryFileCache::Snapshot snapshot{stored.ids, {}, {bytes}, {*bytes}, stored.texts};
        snapshot.entries.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            if (stored.texts[i].empty()) snapshot.entries[i] = stored.entries[i];
        HistoryFileCache::keep(history.file(), stamp, std::move(snapshot));
    }
    return stored;
}

// Writes the bytes atomically; the entries kept for the old bytes no longer apply.
void writeBytes(const fs::path& file, std::span<const std::string_view> pieces) {
    HistoryFileCache::forget(file);
    try {
        SuiteFile::writeAtomically(file, pieces);
    } catch (const SuiteFile::IoError& error) {
        throw Error(error.what());
    }
}

using Range = std::pair<std::size_t, std::size_t>;

// Runs `work(begin, end)` for each range, in parallel on the engine's workers when there are
// several, and returns the results in the ranges' order.
template <class Work> auto inRanges(const std::vector<Range>& ranges, Work&& work) {
    const int workers = ranges.size() > 1 ? ConcurrentWork::workers() : 1;
    return *concurrentMap(ranges, workers, 1,
                          [&work](const Range& range) { return work(range.first, range.second); });
}

// [0, count) cut into ranges of at least `least` indices: a few per worker, to even out workers
// that the rest of the machine slows down.
std::vector<Range> chunksOf(std::size_t count, std::size_t least) {
    const auto workers = static_cast<std::size_t>(ConcurrentWork::workers());
    const std::size_t chunks =
        std::clamp<std::size_t>(count / std::max<std::size_t>(least, 1), 1, 4 * workers);
    std::vector<Range> ranges(chunks);
    for (std::size_t k = 0; k < chunks; ++k)
        ranges[k] = {count * k / chunks, count * (k + 1) / chunks};
    return ranges;
}

// Chunks of fewer items than this are not worth a thread of their own.
constexpr std::size_t itemsPerChunk = 4096;

// The Trash places of a removal by the exact bytes of their original path, in an open-addressing
// table of the map's own entries (no copy, no sort by path text): the map of the result compares
// paths component by component, which would dominate recording a large removal. An exact match
// finds the same place; the result's map is asked only for another spelling of a path. The table
// is filled and read by several threads: each key lies in a heap block of its own, so fetching
// the keys is what costs, and that spreads over the cores.
class TrashPlaces {
public:
    // `items` tell where to cut the map for the threads that fill the table.
    TrashPlaces(const std::map<fs::path, TrashPlacement>& places, const std::vector<ScanItem>& items)
        : places_(places) {
        std::size_t capacity = 16;
        while (capacity < 2 * places.size())
            capacity *= 2;
        slots_.reserve(capacity);
        populatePages(slots_.data(), capacity * sizeof(Slot));
        slots_.resize(capacity);
        mask_ = capacity - 1;
        // Walking the map is a chain of cache misses, one node after another, so each thread
        // walks a part of it: the parts start where some of the items' paths would lie, which
        // spreads them about as the places are spread.
        std::vector<const fs::path*> cuts;
        if (places.size() >= 2 * itemsPerChunk)
            for (const auto& range : chunksOf(items.size(), itemsPerChunk))
                if (range.first > 0) cuts.push_back(&items[range.first].url());
        std::sort(cuts.begin(), cuts.end(), [](const fs::path* a, const fs::path* b) { return *a < *b; });
        std::vector<Map::const_iterator> bounds{places.begin()};
        for (const fs::path* cut : cuts)
            bounds.push_back(places.lower_bound(*cut));
        bounds.push_back(places.end());
        std::vector<Range> parts;
        for (std::size_t k = 0; k + 1 < bounds.size(); ++k)
            if (bounds[k] != bounds[k + 1]) parts.push_back({k, k + 1});
        inRanges(parts, [&](std::size_t from, std::size_t to) {
            std::vector<const Place*> all;
            for (auto it = bounds[from]; it != bounds[to]; ++it)
                all.push_back(&*it);
            insert(all);
            return true;
        });
    }

    // Calls `use(item, place or nullptr)` for the items [begin, end) in order. The lookups run
    // ahead of `use` in stages, each fetching from memory what the next one reads: the item's
    // path, its slot, the place, then the place's paths. Each lies in a block of its own, so the
    // misses overlap rather than come one after another. May run on several threads at once.
    template <class Use>
    void forEach(const std::vector<ScanItem>& items, std::size_t begin, std::size_t end, Use&& use) const {
        // At each step, the item `step` has its path fetched and the items some steps behind it
        // take the later stages; the item used is the last.
        constexpr std::size_t hashBehind = 4, placeBehind = 8, textBehind = 10, useBehind = 12;
        constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
        const std::size_t count = end - begin;
        const auto behind = [&](std::size_t step, std::size_t by) {
            return step >= by && step - by < count ? begin + step - by : none;
        };
        std::array<std::size_t, 16> hashes{};
        const auto hashAt = [&](std::size_t j) -> std::size_t& { return hashes[j % hashes.size()]; };
        const auto slotOf = [&](std::size_t j) { return slots_[hashAt(j) & mask_].place; };
        for (std::size_t step = 0; step < count + useBehind; ++step) {
            if (step < count) __builtin_prefetch(items[begin + step].url().native().data());
            if (const std::size_t j = behind(step, hashBehind); j != none) {
                hashAt(j) = hashOf(items[j].url().native());
                __builtin_prefetch(&slots_[hashAt(j) & mask_]);
            }
            if (const std::size_t j = behind(step, placeBehind); j != none)
                if (const Place* place = slotOf(j)) __builtin_prefetch(place);
            if (const std::size_t j = behind(step, textBehind); j != none)
                if (const Place* place = slotOf(j)) {
                    __builtin_prefetch(place->first.native().data());
                    __builtin_prefetch(place->second.url.native().data());
                }
            if (const std::size_t j = behind(step, useBehind); j != none)
                use(items[j], find(items[j].url(), hashAt(j)));
        }
    }

private:
    using Map = std::map<fs::path, TrashPlacement>;
    using Place = Map::value_type;
    struct Slot {
        std::size_t hash = 0;
        const Place* place = nullptr;
    };

    static std::size_t hashOf(std::string_view key) { return std::hash<std::string_view>{}(key); }

    // Inserts the places [begin, end) while other threads insert theirs: a slot is taken by
    // swapping its empty place for ours, and its hash is read only once every insert is done. The
    // map's keys are distinct, so no insert needs to look at another's key. The keys are hashed a
    // few ahead of their insert.
    void insert(const std::vector<const Place*>& all) {
        constexpr std::size_t ahead = 8;
        const std::size_t begin = 0;
        const std::size_t end = all.size();
        std::array<std::size_t, ahead> hashes{};
        for (std::size_t j = begin; j < end + ahead / 2; ++j) {
            if (j + 2 * ahead < end) __builtin_prefetch(all[j + 2 * ahead]);
            if (j + ahead < end) __builtin_prefetch(all[j + ahead]->first.native().data());
            if (j < end) {
                hashes[j % ahead] = hashOf(all[j]->first.native());
                __builtin_prefetch(&slots_[hashes[j % ahead] & mask_]);
            }
            if (j < begin + ahead / 2) continue;
            const std::size_t k = j - ahead / 2;
            const std::size_t hash = hashes[k % ahead];
            for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
                const Place* empty = nullptr;
                if (std::atomic_ref<const Place*>(slots_[i].place).compare_exchange_strong(empty, all[k])) {
                    slots_[i].hash = hash;
                    break;
                }
            }
        }
    }

    const TrashPlacement* find(const fs::path& url, std::size_t hash) const {
        const std::string_view key = url.native();
        for (std::size_t i = hash & mask_; slots_[i].place; i = (i + 1) & mask_)
            if (slots_[i].hash == hash && slots_[i].place->first.native() == key)
                return &slots_[i].place->second;
        const auto slow = places_.find(url);
        return slow == places_.end() ? nullptr : &slow->second;
    }

    const Map& places_;
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

// Which entries the prune keeps, oldest first: the designed walk from the oldest, which removes
// every entry that is neither `keeping` nor has an item still in the Trash, until no more than
// 500 remain (the Trash is looked at only for candidates).
// `idAt(i)` gives the i-th entry's id and `entryAt(i)` the entry, asked for only when it may go.
template <class IdAt, class EntryAt>
std::vector<bool> kept(std::size_t count, IdAt&& idAt, EntryAt&& entryAt, const std::string& keeping) {
    std::vector<bool> keeps(count, true);
    const std::size_t limit = CleanupHistory::maximumEntries;
    if (count <= limit) return keeps;
    std::size_t excess = count - limit;
    for (std::size_t i = 0; i < count && excess > 0; ++i) {
        if (idAt(i) == keeping) continue;
        const HistoryEntry& entry = entryAt(i);
        if (std::none_of(entry.items.begin(), entry.items.end(), stillInTrash)) {
            keeps[i] = false;
            --excess;
        }
    }
    return keeps;
}

} // namespace

namespace {

// A large text filled at its end, its pages made resident (by `make`) a step ahead of what is
// written into them rather than faulted in one by one; a text that grew into a new buffer starts
// again from there.
class ResidentAhead {
public:
    using Make = void (*)(void*, std::size_t);
    ResidentAhead(std::string& text, Make make) : text_(text), make_(make) {}

    // The text's whole capacity is resident already.
    void residentUpToCapacity() {
        base_ = text_.data();
        resident_ = text_.capacity();
    }

    // Before at most `more` bytes are appended.
    void before(std::size_t more) {
        if (text_.size() + more <= resident_ && text_.data() == base_) return;
        if (text_.data() != base_) {
            base_ = text_.data();
            resident_ = text_.size();
        }
        // Never below what is written: `make` may zero the pages.
        const std::size_t from = std::max(resident_, text_.size());
        const std::size_t to = std::min(text_.capacity(), from + std::max(more, step));
        if (to > from) make_(text_.data() + from, to - from);
        resident_ = std::max(from, to);
    }

private:
    static constexpr std::size_t step = 256 * 1024;
    std::string& text_;
    Make make_;
    const char* base_ = nullptr;
    std::size_t resident_ = 0;
};

} // namespace

// Writes a removal's items straight into a text, with ids drawn 256 at a time, and sums the bytes
// they free for the widget on the way. With `separate`, the first item is preceded by a comma too.
// The text's pages are zeroed ahead, which also readies them for the write of the file.
class CleanupHistory::ItemWriter {
public:
    // `resident`: the text's whole capacity is resident already (a buffer used before).
    ItemWriter(std::string& out, bool separate, bool resident)
        : out_(out), ahead_(out, zeroPages), separate_(separate) {
        if (resident) ahead_.residentUpToCapacity();
    }

    void add(HistoryItem::Fields fields) {
        ahead_.before(64 * 1024);
        fields.id = ids_.next();
        if (separate_) out_ += ',';
        separate_ = true;
        HistoryItem::appendJson(out_, fields);
        if (fields.size > 0 && freesSpace(fields.outcome, false)) freed_ = saturatingAdd(freed_, fields.size);
    }

    std::int64_t freed() const { return freed_; }

private:
    std::string& out_;
    ResidentAhead ahead_;
    bool separate_;
    HistoryId::Batch ids_;
    std::int64_t freed_ = 0;
};

// --- Errors ---

CleanupHistory::HistoryError CleanupHistory::HistoryError::unreadable(std::string payload) {
    const std::string message = "Der Verlauf ist nicht lesbar: " + payload;
    return HistoryError(Kind::unreadable, std::move(payload), message);
}

CleanupHistory::HistoryError CleanupHistory::HistoryError::entryMissing() {
    return HistoryError(Kind::entryMissing, {}, "Dieser Eintrag steht nicht mehr im Verlauf.");
}

CleanupHistory::HistoryError CleanupHistory::HistoryError::newerVersion() {
    return HistoryError(
        Kind::newerVersion, {},
        "Der Verlauf stammt von einer neueren Version der App. Diese Version ändert ihn nicht: "
        "Sie schreibt nichts hinzu, legt nichts zurück und löscht ihn nicht. Mit der neueren "
        "Version geht das wieder.");
}

CleanupHistory::LockError::LockError(Code code, fs::path lockFile, int errorNumber)
    : Error(code == Code::fileWriteNoPermission
                ? "Die Datei „" + lockFile.filename().string() +
                      "“ konnte nicht gesichert werden, da du nicht die erforderlichen Zugriffsrechte hast."
                : "Die Datei „" + lockFile.filename().string() + "“ konnte nicht gesperrt werden."),
      code_(code), lockFile_(std::move(lockFile)), errorNumber_(errorNumber) {}

// --- Store ---

CleanupHistory::CleanupHistory(fs::path file, fs::path trashFolder, WidgetFolderSource widgetFolder)
    : file_(std::move(file)), trashFolder_(std::move(trashFolder)),
      widgetFolderSource_(widgetFolder ? std::move(widgetFolder)
                                       : WidgetFolderSource([] { return std::optional<fs::path>(); })) {}

std::shared_ptr<CleanupHistory> CleanupHistory::at(const fs::path& file, const fs::path& trashFolder,
                                                   WidgetFolderSource widgetFolder) {
    const std::string key = CanonicalPath::of(file);
    auto& shared = registry();
    std::lock_guard guard(shared.lock);
    auto& slot = shared.histories[key];
    if (!slot) slot = std::make_shared<CleanupHistory>(fs::path(key), trashFolder, std::move(widgetFolder));
    return slot;
}

std::optional<fs::path> CleanupHistory::liveFile() {
    const auto& folder = WidgetSummary::writableFolder();
    if (!folder) return std::nullopt;
    return *folder / fileName;
}

std::optional<HistoryItem::FileID> CleanupHistory::fileID(const fs::path& path) {
    return FileID::of(path);
}

std::string CleanupHistory::encode(const Document& document) {
    return encode(document.version, document.entries);
}

std::string CleanupHistory::encode(std::int64_t version, const std::vector<HistoryEntry>& entries) {
    return encodeDocument(version, entries);
}

fs::path CleanupHistory::lockFile() const {
    return fs::path(file_.string() + ".lock");
}

CleanupHistory::FileLock::FileLock(const CleanupHistory& history, bool creatingFolder) {
    const fs::path folder = history.file_.parent_path();
    if (creatingFolder) {
        std::error_code error;
        fs::create_directories(folder, error);
        if (error)
            throw Error("Der Ordner „" + folder.filename().string() +
                        "“ konnte nicht angelegt werden: " + error.message());
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return; // no folder, nothing to guard yet
    const fs::path lock = history.lockFile();
    fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) throw LockError(LockError::Code::fileWriteNoPermission, lock, errno);
    int result = 0;
    do {
        result = ::flock(fd_, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        throw LockError(LockError::Code::fileLocking, lock, error);
    }
}

CleanupHistory::FileLock::~FileLock() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
}

CleanupHistory::Loaded CleanupHistory::load() {
    return loadFile(*this, true).loaded();
}

fs::path CleanupHistory::setAside() {
    if (auto moved = SuiteFile::setAside(file_)) return *moved;
    throw HistoryError::unreadable(std::strerror(errno));
}

std::vector<fs::path> CleanupHistory::setAsideFiles() const {
    const fs::path folder = file_.parent_path();
    const std::string prefix = baseName(file_) + "-unreadable-";
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    std::vector<fs::path> files;
    files.reserve(names.size());
    for (const auto& name : names)
        files.push_back(folder / name);
    return files;
}

void CleanupHistory::write(const std::vector<HistoryEntry>& entries) {
    const std::string bytes = encode(formatVersion, entries);
    const std::string_view whole(bytes);
    writeBytes(file_, {&whole, 1});
}

CleanupHistory::Contents CleanupHistory::contents() {
    auto loaded = locked(false, [this] { return loadFile(*this, false).loaded(); });
    std::reverse(loaded.entries.begin(), loaded.entries.end());
    return {std::move(loaded.entries), loaded.isNewer};
}

std::vector<HistoryEntry> CleanupHistory::entries() {
    return contents().entries;
}

namespace {

// Calls `each(from, to)` with the part of [begin, end) that falls in each of the lists, in turn,
// as indices into that list: the indices run through the lists one after another.
class ListRanges {
public:
    ListRanges(std::size_t begin, std::size_t end) : begin_(begin), end_(end) {}

    template <class Each> ListRanges& then(std::size_t size, Each&& each) {
        const std::size_t from = std::clamp(begin_, offset_, offset_ + size) - offset_;
        const std::size_t to = std::clamp(end_, offset_, offset_ + size) - offset_;
        if (from < to) each(from, to);
        offset_ += size;
        return *this;
    }

private:
    std::size_t begin_;
    std::size_t end_;
    std::size_t offset_ = 0;
};

HistoryItem::Fields fieldsOf(const ScanItem& item, HistoryItem::Outcome outcome) {
    HistoryItem::Fields out;
    out.originalPath = item.url().native();
    out.size = item.size();
    out.outcome = outcome;
    return out;
}

} // namespace

CleanupHistory::Recorded CleanupHistory::record(const CleanupResult& result, AppArea area,
                                                const std::optional<std::string>& subject,
                                                const std::optional<std::string>& into, Date date) {
    // Room for every item: its keys, id and numbers, its paths (a Trash path is about as long as
    // the original) with their escapes, and its message.
    std::size_t count = 0;
    std::size_t estimate = 0;
    const auto room = [&](const ScanItem& item, std::size_t more) {
        ++count;
        estimate += 256 + 4 * item.url().native().size() + more;
    };
    for (const auto* list : {&result.trashed, &result.deleted, &result.refused})
        for (const auto& item : *list)
            room(item, 0);
    for (const auto& failed : result.failed)
        room(failed.item, 2 * failed.message.size());
    if (count == 0) return {};

    const TrashPlaces places(result.trashLocations, result.trashed);
    const auto writeItems = [&](ItemWriter& writer, std::size_t begin, std::size_t end) {
        const auto plain = [&writer](const std::vector<ScanItem>& items, HistoryItem::Outcome outcome) {
            return [&writer, &items, outcome](std::size_t from, std::size_t to) {
                for (std::size_t i = from; i < to; ++i)
                    writer.add(fieldsOf(items[i], outcome));
            };
        };
        ListRanges(begin, end)
            .then(result.trashed.size(),
                  [&](std::size_t from, std::size_t to) {
                      places.forEach(result.trashed, from, to,
                                     [&](const ScanItem& scanItem, const TrashPlacement* found) {
                                         auto item = fieldsOf(scanItem, HistoryItem::Outcome::trashed);
                                         if (found) {
                                             item.trashPath = found->url.native();
                                             item.fileID = found->fileID ? &*found->fileID : nullptr;
                                         }
                                         writer.add(item);
                                     });
                  })
            .then(result.deleted.size(), plain(result.deleted, HistoryItem::Outcome::deleted))
            .then(result.refused.size(), plain(result.refused, HistoryItem::Outcome::refused))
            .then(result.failed.size(), [&](std::size_t from, std::size_t to) {
                for (std::size_t i = from; i < to; ++i) {
                    auto item = fieldsOf(result.failed[i].item, HistoryItem::Outcome::failed);
                    item.message = result.failed[i].message;
                    writer.add(item);
                }
            });
    };
    return recordItems(count, estimate, writeItems, area, subject, into, date);
}

CleanupHistory::Recorded CleanupHistory::record(const CloudReleaseResult& result, AppArea area,
                                                const std::map<std::string, std::string>& places, Date date) {
    const auto placeOf = [&places](const ScanItem& item) -> std::optional<std::string_view> {
        if (const auto place = places.find(item.url().parent_path().string()); place != places.end())
            return place->second;
        return std::nullopt;
    };
    std::size_t estimate = 0;
    for (const auto& item : result.released)
        estimate += 512 + 4 * item.url().native().size();
    for (const auto& skipped : result.skipped)
        estimate += 512 + 4 * skipped.item.url().native().size();

    const auto writeItems = [&](ItemWriter& writer, std::size_t begin, std::size_t end) {
        ListRanges(begin, end)
            .then(result.released.size(),
                  [&](std::size_t from, std::size_t to) {
                      for (std::size_t i = from; i < to; ++i) {
                          auto item = fieldsOf(result.released[i], HistoryItem::Outcome::released);
                          item.place = placeOf(result.released[i]);
                          writer.add(item);
                      }
                  })
            .then(result.skipped.size(), [&](std::size_t from, std::size_t to) {
                for (std::size_t i = from; i < to; ++i) {
                    const auto& skipped = result.skipped[i];
                    auto item = fieldsOf(skipped.item, HistoryItem::Outcome::notReleased);
                    item.place = placeOf(skipped.item);
                    const std::string message = skipped.reason.text();
                    item.message = message;
                    writer.add(item);
                }
            });
    };
    return recordItems(result.released.size() + result.skipped.size(), estimate, writeItems, area,
                       std::nullopt, std::nullopt, date);
}

namespace {

// Chunks of a text made on several threads and written to the file in order by one other thread,
// each as soon as it and those before it are made; a failure on either side stops the other. The
// chunks are made in a few buffers used in turn rather than one each: a maker takes a buffer once
// it is written, and waits while `window` chunks are made and not yet written, so a large text is
// made in memory that is already resident (fresh memory is what a large record costs most on a
// virtual machine).
class ChunkHandOver {
public:
    ChunkHandOver(std::size_t count, std::size_t window) : chunks_(count), window_(window) {}

    // A buffer to make chunk `chunk` in, once fewer than `window` chunks wait to be written;
    // nothing when the writing failed.
    std::optional<std::string> take(std::size_t chunk) {
        std::unique_lock held(lock_);
        changed_.wait(held, [&] { return failed_ || chunk < written_ + window_; });
        if (failed_) return std::nullopt;
        if (free_.empty()) return std::string();
        std::string buffer = std::move(free_.back());
        free_.pop_back();
        buffer.clear();
        return buffer;
    }
    void made(std::size_t chunk, std::string text) {
        update([&] { chunks_[chunk] = std::move(text); });
    }
    // The chunk once it is made; nothing when the making failed instead.
    const std::string* waitMade(std::size_t chunk) {
        std::unique_lock held(lock_);
        changed_.wait(held, [&] { return failed_ || chunks_[chunk].has_value(); });
        if (failed_) return nullptr;
        return &*chunks_[chunk];
    }
    // The chunk is written: its buffer makes a later one.
    void written(std::size_t chunk) {
        update([&] {
            free_.push_back(std::move(*chunks_[chunk]));
            chunks_[chunk].reset();
            ++written_;
        });
    }
    void fail() {
        update([&] { failed_ = true; });
    }

private:
    template <class Change> void update(Change&& change) {
        {
            std::lock_guard guard(lock_);
            change();
        }
        changed_.notify_all();
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::optional<std::string>> chunks_;
    std::vector<std::string> free_;
    std::size_t window_;
    std::size_t written_ = 0;
    bool failed_ = false;
};

} // namespace

CleanupHistory::Recorded CleanupHistory::recordItems(std::size_t count, std::size_t estimate,
                                                     const WriteItems& writeItems, AppArea area,
                                                     const std::optional<std::string>& subject,
                                                     const std::optional<std::string>& into, Date date) {
    if (count == 0) return {};
    return locked(true, [&]() -> Recorded {
        // A record killed while it wrote left its new file beside the history; under the lock no
        // writer is at work, so any such file is a leftover, and a large history's can be large.
        SuiteFile::removeUnfinishedWrites(file_);
        Stored file = loadFile(*this, true);
        if (file.isNewer) throw HistoryError::newerVersion();
        file.texts.resize(file.size());

        const std::optional<std::string> target = into ? HistoryId::canonical(*into) : std::nullopt;
        const auto existing = target ? std::find(file.ids.begin(), file.ids.end(), *target) : file.ids.end();
        std::size_t recorded = 0;
        HistoryEntry fresh;
        const HistoryEntry* entry = &fresh;
        if (existing != file.ids.end()) {
            recorded = static_cast<std::size_t>(existing - file.ids.begin());
            entry = &file.at(recorded);
        } else {
            fresh.id = HistoryId::make();
            fresh.date = date;
            fresh.area = area;
            fresh.subject = subject;
            recorded = file.size();
            file.ids.push_back(fresh.id);
            file.entries.emplace_back();
            file.texts.emplace_back();
        }
        // The entry's text around its new items: `frame` up to `split`, the items, then the rest.
        // The frame stands for the entry's text among the document's pieces until the items are
        // written; a byte on each side, in no piece, keeps it a piece of its own.
        std::string frameBuffer = " ";
        std::size_t split = 0;
        std::int64_t freed = freedForWidget(*entry);
        const Date recordedDate = entry->date;
        entry->appendJson(frameBuffer, [&](std::string& out, bool afterItems) {
            if (afterItems) out += ',';
            split = out.size() - 1;
        });
        frameBuffer += ' ';
        const std::string_view frame = std::string_view(frameBuffer).substr(1, frameBuffer.size() - 2);
        file.entries[recorded].reset(); // `entry` is gone from here on
        file.texts[recorded] = frame;
        const std::string recordedId = file.ids[recorded];

        // Pruned as designed; ids, entries and texts go together. The new entry is kept, so its
        // text is not read here.
        const auto keeps = kept(
            file.size(), [&](std::size_t i) -> const std::string& { return file.ids[i]; },
            [&](std::size_t i) -> const HistoryEntry& { return file.at(i); }, recordedId);
        std::size_t next = 0;
        for (std::size_t i = 0; i < file.size(); ++i) {
            if (!keeps[i]) continue;
            if (i == recorded) recorded = next;
            if (next != i) {
                file.ids[next] = std::move(file.ids[i]);
                file.entries[next] = std::move(file.entries[i]);
                file.texts[next] = file.texts[i];
            }
            ++next;
        }
        file.ids.resize(next);
        file.entries.resize(next);
        file.texts.resize(next);

        // Only what changed is encoded; every other entry is written as the bytes it was read
        // from, where they lie: the file is written without building its text anew.
        auto document = DocumentPieces::of(formatVersion, file.entries, file.texts, std::move(file.buffers));
        const auto framePiece = std::find_if(document.pieces.begin(), document.pieces.end(), [&](auto piece) {
            return piece.data() == frame.data() && piece.size() == frame.size();
        });
        if (framePiece == document.pieces.end()) throw std::logic_error("history entry is not a piece");
        const std::span<const std::string_view> before(document.pieces.begin(), framePiece);
        const std::span<const std::string_view> after(framePiece + 1, document.pieces.end());

        // The items' text, in chunks made on several threads for a large removal. One thread
        // writes each chunk to the file as soon as it and those before it are made: writing
        // overlaps making, and the disk starts on the first chunks while later ones are made.
        // That is why the items are made under the lock, once the file's other pieces are known.
        // The entry's text is left in the file, not kept in memory as well: the store reads it
        // back when it needs it, checked against the hash of each chunk.
        std::vector<Range> ranges;
        for (std::size_t begin = 0; begin < count; begin += itemsPerChunk)
            ranges.push_back({begin, std::min(count, begin + itemsPerChunk)});
        std::vector<std::int64_t> chunkFreed(ranges.size());
        std::vector<std::pair<std::size_t, std::size_t>> parts(ranges.size() + 2);
        ChunkHandOver handOver(ranges.size(), static_cast<std::size_t>(ConcurrentWork::workers()) + 2);
        HistoryFileCache::forget(file_);
        std::optional<SuiteFile::AtomicWriter> writer;
        std::exception_ptr writeError;
        try {
            writer.emplace(file_);
        } catch (const SuiteFile::IoError& error) {
            throw Error(error.what());
        }
        const auto part = [](std::string_view text) {
            return std::pair(text.size(), HistoryFileCache::TextInFile::hash(text));
        };
        parts.front() = part(frame.substr(0, split));
        parts.back() = part(frame.substr(split));
        std::jthread writing([&] {
            try {
                writer->write(before);
                writer->write(frame.substr(0, split));
                for (std::size_t k = 0; k < ranges.size(); ++k) {
                    const std::string* chunk = handOver.waitMade(k);
                    if (chunk == nullptr) return;
                    writer->write(*chunk);
                    handOver.written(k);
                }
                writer->write(frame.substr(split));
                writer->write(after);
                writer->commit();
            } catch (...) {
                writeError = std::current_exception();
                handOver.fail();
            }
        });
        std::vector<Range> order(ranges.size());
        for (std::size_t k = 0; k < order.size(); ++k)
            order[k] = {k, k + 1};
        // A maker that fails stops the others at once: they may be waiting for the file to take
        // the chunk it would have made.
        inRanges(order, [&](std::size_t k, std::size_t) {
            try {
                auto buffer = handOver.take(k);
                if (!buffer) return true; // the file failed; the writing says why
                const auto [begin, end] = ranges[k];
                const auto room =
                    static_cast<std::size_t>(static_cast<double>(estimate) *
                                             static_cast<double>(end - begin) / static_cast<double>(count));
                const bool resident = buffer->capacity() >= room;
                buffer->reserve(room);
                ItemWriter items(*buffer, begin > 0, resident);
                writeItems(items, begin, end);
                chunkFreed[k] = items.freed();
                parts[k + 1] = part(*buffer);
                handOver.made(k, std::move(*buffer));
                return true;
            } catch (...) {
                handOver.fail();
                throw;
            }
        });

        for (const std::int64_t bytes : chunkFreed)
            freed = saturatingAdd(freed, bytes);
        writing.join();
        if (writeError) {
            try {
                std::rethrow_exception(writeError);
            } catch (const SuiteFile::IoError& error) {
                throw Error(error.what());
            }
        }
        HistoryFileCache::TextInFile inFile{0, std::move(parts)};
        for (const std::string_view piece : before)
            inFile.offset += piece.size();
        document.leaveInFile(recorded, inFile.size());

        // The newest entry that freed bytes; older entries are decoded only when a newer one freed none.
        WidgetSummary summary{std::nullopt, 0};
        for (std::size_t i = file.size(); i-- > 0;) {
            const std::int64_t freedBy = i == recorded ? freed : freedForWidget(file.at(i));
            if (freedBy > 0) {
                summary = WidgetSummary{i == recorded ? recordedDate : file.at(i).date, freedBy};
                break;
            }
        }
        writeSummary(summary);

        Recorded result;
        result.setAside = file.setAside;
        // The file now holds a text of every entry, which is what reading it gives: kept so the
        // next record or read does not decode the file again.
        const auto stamp = SuiteFile::stampOf(file_);
        result.entry = RecordedEntry(recordedId, recordedDate, file_, stamp, inFile);
        if (stamp && stamp->size == static_cast<std::int64_t>(document.size)) {
            document.keepFewBuffers();
            const std::size_t hole = static_cast<std::size_t>(
                std::find(document.pieces.begin(), document.pieces.end(), std::string_view()) -
                document.pieces.begin());
            HistoryFileCache::Snapshot snapshot{
                std::move(file.ids),
                {},
                std::move(document.buffers),
                std::move(document.pieces),
                std::move(document.texts),
                HistoryFileCache::Snapshot::LeftInFile{recorded, hole, std::move(inFile)}};
            snapshot.entries.resize(snapshot.ids.size());
            HistoryFileCache::keep(file_, *stamp, std::move(snapshot));
        }
        return result;
    });
}

CleanupHistory::RecordedEntry::RecordedEntry(std::string id, Date date, fs::path file,
                                             std::optional<SuiteFile::Stamp> stamp,
                                             HistoryFileCache::TextInFile text)
    : id_(std::move(id)), date_(date), file_(std::move(file)), stamp_(stamp), text_(std::move(text)) {}

const HistoryEntry& CleanupHistory::RecordedEntry::operator*() const {
    if (!decoded_) {
        if (const auto text = stamp_ ? text_.read(file_, *stamp_) : std::nullopt) {
            decoded_ = decodeText(*text);
        } else {
            // The file was written again since: the entry as it holds it now.
            SuiteFile::Stamp ignored;
            std::string bytes;
            try {
                bytes = SuiteFile::readAll(file_, HistoryDecoder::padding(), ignored);
            } catch (const SuiteFile::IoError& error) {
                throw HistoryError::unreadable(std::strerror(error.errorNumber()));
            }
            auto decoded = HistoryDecoder::decode(bytes, bytes.capacity());
            const auto found = std::find_if(decoded.entries.begin(), decoded.entries.end(),
                                            [&](const HistoryEntry& entry) { return entry.id == *id_; });
            if (found == decoded.entries.end()) throw HistoryError::entryMissing();
            decoded_ = std::move(*found);
        }
        decoded_->date = date_;
    }
    return *decoded_;
}

std::vector<HistoryEntry> CleanupHistory::prune(std::vector<HistoryEntry> entries,
                                                const std::string& keeping) {
    const auto keeps = kept(
        entries.size(), [&](std::size_t i) -> const std::string& { return entries[i].id; },
        [&](std::size_t i) -> const HistoryEntry& { return entries[i]; }, keeping);
    std::vector<HistoryEntry> result;
    result.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (keeps[i]) result.push_back(std::move(entries[i]));
    return result;
}

WidgetSummary CleanupHistory::widgetSummary(const std::vector<HistoryEntry>& entries) {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const std::int64_t freed = freedForWidget(*it);
        if (freed > 0) return WidgetSummary{it->date, freed};
    }
    return WidgetSummary{std::nullopt, 0};
}

void CleanupHistory::writeWidgetSummary(const std::vector<HistoryEntry>& entries) {
    writeSummary(widgetSummary(entries));
}

void CleanupHistory::writeSummary(const WidgetSummary& summary) {
    std::optional<fs::path> folder;
    try {
        folder = widgetFolderSource_();
    } catch (...) {
    }
    const fs::path widgetFile = folder.value_or(file_.parent_path()) / WidgetSummary::fileName;
    try {
        // Compared at the whole seconds the file stores, so an unchanged summary is not rewritten.
        if (summary.writeIfChanged(widgetFile)) WidgetSummary::postDidChange(widgetFile);
    } catch (...) {
        // A widget file that cannot be written leaves the old one; the history itself is recorded.
    }
}

void CleanupHistory::refreshWidgetSummary() {
    try {
        locked(false, [this] {
            std::string bytes;
            try {
                bytes = SuiteFile::readAll(file_);
            } catch (const SuiteFile::IoError&) {
                return;
            }
            const auto decoded = HistoryDecoder::decode(bytes);
            if (decoded.decodes(true)) writeWidgetSummary(decoded.entries);
        });
    } catch (...) {
    }
}

} // namespace kestrane
