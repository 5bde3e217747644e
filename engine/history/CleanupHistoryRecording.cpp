#include "engine/history/ChunkHandOver.h"
#include "engine/history/CleanupHistory.h"
#include "engine/history/HistoryChunks.h"
#include "engine/history/HistoryDocument.h"
#include "engine/history/HistoryFileCache.h"
#include "engine/history/HistoryId.h"
#include "engine/history/HistoryItemWriter.h"
#include "engine/history/HistoryPrune.h"
#include "engine/history/StoredHistory.h"
#include "engine/history/TrashPlaces.h"
#include "engine/history/WidgetFreed.h"
#include "platform/DedicatedThread.h"
#include "shared/suitefiles/SuiteFile.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <span>
#include <stdexcept>

// The recording half of CleanupHistory: a result's items written as the text of its entry, and
// the steps of one record under the store's lock.

namespace kestrane {

namespace fs = std::filesystem;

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

// The file a record copies its entries' texts from changed while it was copied: the record starts
// again from the file as it is now.
struct SourceChanged {};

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

    // The places as the removal kept them, item by item, when it could; otherwise looked up.
    const std::vector<CleanupResult::PlacedItem>* inOrder = result.placesInOrder();
    std::optional<TrashPlaces> places;
    if (!inOrder) places.emplace(result.trashLocations, result.trashed);
    const auto writeTrashed = [&](ItemWriter& writer, const ScanItem& scanItem, const TrashPlacement* found) {
        auto item = fieldsOf(scanItem, HistoryItem::Outcome::trashed);
        if (found) {
            item.trashPath = found->url.native();
            item.fileID = found->fileID ? &*found->fileID : nullptr;
        }
        writer.add(item);
    };
    const auto placeInOrder = [&](std::size_t i) -> const TrashPlacement* {
        const auto& [url, placement] = (*inOrder)[i];
        if (url.native() == result.trashed[i].url().native()) return placement ? &*placement : nullptr;
        const auto found = result.trashLocations.find(result.trashed[i].url());
        return found == result.trashLocations.end() ? nullptr : &found->second;
    };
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
                      if (places) {
                          places->forEach(result.trashed, from, to,
                                          [&](const ScanItem& scanItem, const TrashPlacement* found) {
                                              writeTrashed(writer, scanItem, found);
                                          });
                          return;
                      }
                      for (std::size_t i = from; i < to; ++i)
                          writeTrashed(writer, result.trashed[i], placeInOrder(i));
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

// One record under the store's lock, step by step: the entry placed in the file as read, the
// history pruned, the file written with the items' text, then what the record leaves behind (the
// widget's summary, the entry recorded, the file kept for the next record or read).
class CleanupHistory::Recording {
public:
    Recording(CleanupHistory& history, StoredHistory file) : history_(history), file_(std::move(file)) {
        if (file_.isNewer) throw HistoryError::newerVersion();
        file_.texts.resize(file_.size());
        file_.inSource.resize(file_.size());
    }
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    // The entry `into` when the file holds it, otherwise a new entry at the end.
    void placeEntry(AppArea area, const std::optional<std::string>& subject,
                    const std::optional<std::string>& into, Date date);
    // Pruned as designed; ids, entries and texts go together. The new entry is kept, so its text
    // is not read here.
    void prune();
    // Only what changed is encoded; every other entry is written as the bytes it was read from,
    // where they lie: the file is written without building its text anew.
    void writeFile(std::size_t count, std::size_t estimate, const WriteItems& writeItems);
    // The newest entry that freed bytes; older entries are decoded only when a newer one freed none.
    WidgetSummary widgetSummary();
    Recorded result();
    // Whether the file the entries' texts are copied from no longer holds what was read from it.
    bool sourceChanged() const { return file_.source && !file_.source->unchanged(); }

private:
    using Part = std::pair<std::size_t, std::size_t>; // a part's length and hash

    // The items' text in chunks: their ranges of items, the bytes each frees for the widget, and
    // the parts of the entry's text (the frame up to the items, each chunk, the rest of the frame).
    struct ItemChunks {
        explicit ItemChunks(std::size_t count)
            : ranges(rangesOf(count)), freed(ranges.size()), parts(ranges.size() + 2),
              handOver(ranges.size(), static_cast<std::size_t>(ConcurrentWork::workers()) + 2) {}

        static std::vector<HistoryChunks::Range> rangesOf(std::size_t count) {
            std::vector<HistoryChunks::Range> ranges;
            for (std::size_t begin = 0; begin < count; begin += HistoryChunks::itemsPerChunk)
                ranges.push_back({begin, std::min(count, begin + HistoryChunks::itemsPerChunk)});
            return ranges;
        }

        std::vector<HistoryChunks::Range> ranges;
        std::vector<std::int64_t> freed;
        std::vector<Part> parts;
        ChunkHandOver handOver;
    };

    static Part partOf(std::string_view text) {
        return Part(text.size(), HistoryFileCache::TextInFile::hash(text));
    }

    std::vector<Part> writeWithItems(std::span<const std::string_view> before,
                                     std::span<const std::string_view> after, std::size_t count,
                                     std::size_t estimate, const WriteItems& writeItems);
    void writeInOrder(SuiteFile::AtomicWriter& writer, std::span<const std::string_view> before,
                      std::span<const std::string_view> after, ItemChunks& chunks) const;
    // Some of the document's pieces, in order: those in memory as they lie, those in the file the
    // entries were read from copied file to file.
    void writePieces(SuiteFile::AtomicWriter& writer, std::span<const std::string_view> pieces) const;
    void keepCopied(const SuiteFile::Stamp& stamp);
    void makeChunks(std::size_t count, std::size_t estimate, const WriteItems& writeItems,
                    ItemChunks& chunks) const;

    CleanupHistory& history_;
    StoredHistory file_;
    std::size_t recorded_ = 0; // the entry's index in the file
    std::string recordedId_;
    Date recordedDate_;
    std::int64_t freed_ = 0;
    // The entry's text around its new items: `frame_` up to `split_`, the items, then the rest.
    // The frame stands for the entry's text among the document's pieces until the items are
    // written; a byte on each side, in no piece, keeps it a piece of its own.
    std::string frameBuffer_ = " ";
    std::string_view frame_;
    std::size_t split_ = 0;
    HistoryDocument::Pieces document_;
    HistoryFileCache::TextInFile inFile_;
};

void CleanupHistory::Recording::placeEntry(AppArea area, const std::optional<std::string>& subject,
                                           const std::optional<std::string>& into, Date date) {
    auto& file = file_;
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
        file.inSource.emplace_back();
    }
    freed_ = WidgetFreed::of(*entry);
    recordedDate_ = entry->date;
    entry->appendJson(frameBuffer_, [&](std::string& out, bool afterItems) {
        if (afterItems) out += ',';
        split_ = out.size() - 1;
    });
    frameBuffer_ += ' ';
    frame_ = std::string_view(frameBuffer_).substr(1, frameBuffer_.size() - 2);
    file.entries[recorded].reset(); // `entry` is gone from here on
    file.texts[recorded] = frame_;
    file.inSource[recorded] = {};
    recordedId_ = file.ids[recorded];
    recorded_ = recorded;
}

void CleanupHistory::Recording::prune() {
    auto& file = file_;
    const auto keeps = HistoryPrune::kept(
        file.size(), [&](std::size_t i) -> const std::string& { return file.ids[i]; },
        [&](std::size_t i) -> const HistoryEntry& { return file.at(i); }, recordedId_);
    std::size_t next = 0;
    for (std::size_t i = 0; i < file.size(); ++i) {
        if (!keeps[i]) continue;
        if (i == recorded_) recorded_ = next;
        if (next != i) {
            file.ids[next] = std::move(file.ids[i]);
            file.entries[next] = std::move(file.entries[i]);
            file.texts[next] = file.texts[i];
            file.inSource[next] = file.inSource[i];
        }
        ++next;
    }
    file.ids.resize(next);
    file.entries.resize(next);
    file.texts.resize(next);
    file.inSource.resize(next);
}

void CleanupHistory::Recording::writeFile(std::size_t count, std::size_t estimate,
                                          const WriteItems& writeItems) {
    std::vector<HistoryDocument::Pieces::Stretch> copied(file_.size());
    for (std::size_t i = 0; i < file_.size(); ++i)
        if (file_.isInSource(i)) copied[i] = {file_.inSource[i].offset, file_.inSource[i].size()};
    document_ = HistoryDocument::Pieces::of(formatVersion, file_.entries, file_.texts,
                                            std::move(file_.buffers), copied);
    const auto framePiece = std::find_if(document_.pieces.begin(), document_.pieces.end(), [&](auto piece) {
        return piece.data() == frame_.data() && piece.size() == frame_.size();
    });
    if (framePiece == document_.pieces.end()) throw std::logic_error("history entry is not a piece");
    const std::span<const std::string_view> before(document_.pieces.begin(), framePiece);
    const std::span<const std::string_view> after(framePiece + 1, document_.pieces.end());

    inFile_ = HistoryFileCache::TextInFile{document_.textOffsets[recorded_],
                                           writeWithItems(before, after, count, estimate, writeItems)};
    document_.leaveInFile(recorded_, inFile_.size());
}

// The items' text, in chunks made on several threads for a large removal. One thread writes each
// chunk to the file as soon as it and those before it are made: writing overlaps making, and the
// disk starts on the first chunks while later ones are made. That is why the items are made under
// the lock, once the file's other pieces are known. The entry's text is left in the file, not kept
// in memory as well: the store reads it back when it needs it, checked against the hash of each
// chunk, which is why the parts of the entry's text are returned.
std::vector<CleanupHistory::Recording::Part>
CleanupHistory::Recording::writeWithItems(std::span<const std::string_view> before,
                                          std::span<const std::string_view> after, std::size_t count,
                                          std::size_t estimate, const WriteItems& writeItems) {
    ItemChunks chunks(count);
    HistoryFileCache::forget(history_.file_);
    std::optional<SuiteFile::AtomicWriter> writer;
    std::exception_ptr writeError;
    try {
        writer.emplace(history_.folder(), history_.ownName());
    } catch (const SuiteFile::IoError& error) {
        throw Error(error.what());
    }
    chunks.parts.front() = partOf(frame_.substr(0, split_));
    chunks.parts.back() = partOf(frame_.substr(split_));
    DedicatedThread writing(DedicatedThread::Why::historyWriter, [&] {
        try {
            writeInOrder(*writer, before, after, chunks);
        } catch (...) {
            writeError = std::current_exception();
            chunks.handOver.fail();
        }
    });
    makeChunks(count, estimate, writeItems, chunks);

    for (const std::int64_t bytes : chunks.freed)
        freed_ = saturatingAdd(freed_, bytes);
    writing.join();
    if (writeError) {
        // A copy cut short by a file changed under it is no failure of this record's own.
        if (sourceChanged()) throw SourceChanged{};
        try {
            std::rethrow_exception(writeError);
        } catch (const SuiteFile::IoError& error) {
            throw Error(error.what());
        }
    }
    return std::move(chunks.parts);
}

// The file's pieces before the entry, the frame up to the items, each chunk once it is made,
// then the rest; stops when the making failed.
void CleanupHistory::Recording::writeInOrder(SuiteFile::AtomicWriter& writer,
                                             std::span<const std::string_view> before,
                                             std::span<const std::string_view> after,
                                             ItemChunks& chunks) const {
    writePieces(writer, before);
    writer.write(frame_.substr(0, split_));
    for (std::size_t k = 0; k < chunks.ranges.size(); ++k) {
        const std::string* chunk = chunks.handOver.waitMade(k);
        if (chunk == nullptr) return;
        writer.write(*chunk);
        chunks.handOver.written(k);
    }
    writer.write(frame_.substr(split_));
    writePieces(writer, after);
    // Checked before the rename, which changes the old file's stamp: a file edited in place while
    // it was copied leaves the new file unfinished, and the record starts again.
    if (sourceChanged()) throw SourceChanged{};
    writer.commit();
}

void CleanupHistory::Recording::writePieces(SuiteFile::AtomicWriter& writer,
                                            std::span<const std::string_view> pieces) const {
    const auto stretches =
        std::span(document_.fromSource)
            .subspan(static_cast<std::size_t>(pieces.data() - document_.pieces.data()), pieces.size());
    std::size_t from = 0;
    for (std::size_t p = 0; p <= pieces.size(); ++p) {
        if (p < pieces.size() && stretches[p].second == 0) continue;
        writer.write(pieces.subspan(from, p - from));
        if (p < pieces.size()) writer.copy(*file_.source, stretches[p].first, stretches[p].second);
        from = p + 1;
    }
}

// A maker that fails stops the others at once: they may be waiting for the file to take the
// chunk it would have made.
void CleanupHistory::Recording::makeChunks(std::size_t count, std::size_t estimate,
                                           const WriteItems& writeItems, ItemChunks& chunks) const {
    std::vector<HistoryChunks::Range> order(chunks.ranges.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        order[k] = {k, k + 1};
    HistoryChunks::inRanges(order, [&](std::size_t k, std::size_t) {
        try {
            auto buffer = chunks.handOver.take(k);
            if (!buffer) return true; // the file failed; the writing says why
            const auto [begin, end] = chunks.ranges[k];
            const auto room =
                static_cast<std::size_t>(static_cast<double>(estimate) * static_cast<double>(end - begin) /
                                         static_cast<double>(count));
            const bool resident = buffer->capacity() >= room;
            buffer->reserve(room);
            ItemWriter items(*buffer, begin > 0, resident);
            writeItems(items, begin, end);
            items.finish();
            chunks.freed[k] = items.freed();
            chunks.parts[k + 1] = partOf(*buffer);
            chunks.handOver.made(k, std::move(*buffer));
            return true;
        } catch (...) {
            chunks.handOver.fail();
            throw;
        }
    });
}

WidgetSummary CleanupHistory::Recording::widgetSummary() {
    for (std::size_t i = file_.size(); i-- > 0;) {
        const std::int64_t freedBy = i == recorded_ ? freed_ : WidgetFreed::of(file_.at(i));
        if (freedBy > 0) return WidgetSummary{i == recorded_ ? recordedDate_ : file_.at(i).date, freedBy};
    }
    return WidgetSummary{std::nullopt, 0};
}

CleanupHistory::Recorded CleanupHistory::Recording::result() {
    const fs::path& path = history_.file_;
    Recorded result;
    result.setAside = file_.setAside;
    // The file now holds a text of every entry, which is what reading it gives: kept so the next
    // record or read does not decode the file again.
    const auto stamp = SuiteFile::stampOf(path);
    result.entry = RecordedEntry(recordedId_, recordedDate_, path, stamp, inFile_);
    if (stamp && stamp->size == static_cast<std::int64_t>(document_.size) && document_.copiesAny()) {
        keepCopied(*stamp);
    } else if (stamp && stamp->size == static_cast<std::int64_t>(document_.size)) {
        document_.keepFewBuffers();
        const std::size_t hole = static_cast<std::size_t>(
            std::find(document_.pieces.begin(), document_.pieces.end(), std::string_view()) -
            document_.pieces.begin());
        HistoryFileCache::Snapshot snapshot{
            std::move(file_.ids),
            {},
            std::move(document_.buffers),
            std::move(document_.pieces),
            std::move(document_.texts),
            HistoryFileCache::Snapshot::LeftInFile{recorded_, hole, std::move(inFile_)}};
        snapshot.entries.resize(snapshot.ids.size());
        HistoryFileCache::keep(path, *stamp, std::move(snapshot));
    }
    return result;
}

// A file whose texts were copied file to file holds them where this process never had them, so
// it is kept as a whole text left in the file: each entry's text where it now lies, and the
// file's parts as its pieces give them (a copied text with the hashes it was read with).
void CleanupHistory::Recording::keepCopied(const SuiteFile::Stamp& stamp) {
    const std::size_t count = file_.ids.size();
    std::vector<std::size_t> copied; // the copied entries, in the order of their pieces
    HistoryFileCache::Snapshot::AllInFile all{{0, {}}, {}, nullptr};
    all.entryTexts.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        auto& text = all.entryTexts[i];
        text.offset = document_.textOffsets[i];
        if (i == recorded_) {
            text.parts = inFile_.parts;
        } else if (file_.isInSource(i)) {
            copied.push_back(i);
            text.parts = file_.inSource[i].parts;
        } else {
            text.parts = {partOf(document_.texts[i])};
        }
    }
    // The one empty piece not copied is the recorded entry's text, left in the file.
    std::size_t next = 0;
    for (std::size_t p = 0; p < document_.pieces.size(); ++p) {
        const bool isCopied = document_.fromSource[p].second > 0;
        if (!isCopied && !document_.pieces[p].empty()) {
            all.text.parts.push_back(partOf(document_.pieces[p]));
            continue;
        }
        if (isCopied && next == copied.size()) return HistoryFileCache::forget(history_.file_);
        const auto& parts = isCopied ? all.entryTexts[copied[next++]].parts : inFile_.parts;
        all.text.parts.insert(all.text.parts.end(), parts.begin(), parts.end());
    }
    HistoryFileCache::Snapshot snapshot{std::move(file_.ids), {}, {}, {}, {}, std::nullopt, std::move(all)};
    snapshot.entries.resize(count);
    HistoryFileCache::keep(history_.file_, stamp, std::move(snapshot));
}

CleanupHistory::Recorded CleanupHistory::recordItems(std::size_t count, std::size_t estimate,
                                                     const WriteItems& writeItems, AppArea area,
                                                     const std::optional<std::string>& subject,
                                                     const std::optional<std::string>& into, Date date) {
    if (count == 0) return {};
    return locked(true, [&]() -> Recorded {
        // A record killed while it wrote left its new file beside the history; under the lock no
        // writer is at work, so any such file is a leftover, and a large history's can be large.
        SuiteFile::removeUnfinishedWrites(folder(), ownName());
        const auto once = [&] {
            Recording recording(*this, StoredHistory::read(*this, true));
            try {
                recording.placeEntry(area, subject, into, date);
                recording.prune();
            } catch (const HistoryError&) {
                // An entry read from a file that changed since may not decode.
                if (recording.sourceChanged()) throw SourceChanged{};
                throw;
            }
            recording.writeFile(count, estimate, writeItems);
            writeSummary(recording.widgetSummary());
            return recording.result();
        };
        try {
            return once();
        } catch (const SourceChanged&) {
            // Forgotten by the record, so the file is now decoded as it is.
            return once();
        }
    });
}

} // namespace kestrane
