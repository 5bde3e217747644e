#include "engine/history/StoredHistory.h"

#include "engine/history/HistoryCodingError.h"
#include "engine/history/HistoryDecoder.h"
#include "engine/history/HistoryFileCache.h"
#include "platform/MemoryPages.h"
#include "shared/suitefiles/SuiteFile.h"

#include <cerrno>
#include <cstring>

namespace kestrane {

namespace {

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

// For the record that usually follows a read that released its text: where each kept entry's
// text lies in the file, with the hashes of the parts, so the record copies those stretches from
// the file; entries whose text was not kept are held decoded.
HistoryFileCache::Snapshot textsInFile(const StoredHistory& stored,
                                       const std::vector<std::string_view>& texts, const std::string& bytes,
                                       std::vector<std::pair<std::size_t, std::size_t>> parts,
                                       const std::vector<std::size_t>& entryParts) {
    const std::size_t count = stored.entries.size();
    HistoryFileCache::Snapshot snapshot{stored.ids, {}, {}, {}, {}};
    snapshot.entries.resize(count);
    HistoryFileCache::Snapshot::AllInFile all{{0, {}}, {}, nullptr};
    all.entryTexts.resize(count);
    std::size_t next = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // The kept texts came in order, each with its own part.
        if (texts[i].empty() || next == entryParts.size() ||
            parts[entryParts[next]].first != texts[i].size()) {
            snapshot.entries[i] = stored.entries[i];
            continue;
        }
        const auto part = parts[entryParts[next++]];
        all.entryTexts[i] = {static_cast<std::size_t>(texts[i].data() - bytes.data()), {part}};
    }
    all.text.parts = std::move(parts);
    snapshot.allInFile = std::move(all);
    return snapshot;
}

} // namespace

StoredHistory StoredHistory::read(CleanupHistory& history, bool take, bool setsAside) {
    if (auto kept = HistoryFileCache::entries(history.file(), take)) {
        StoredHistory stored{std::move(kept->ids),   std::move(kept->entries),
                             std::move(kept->texts), std::move(kept->buffers),
                             std::nullopt,           false};
        if (kept->allInFile) {
            stored.texts.resize(stored.size());
            stored.inSource = std::move(kept->allInFile->entryTexts);
            stored.source = std::move(kept->allInFile->source);
        }
        return stored;
    }
    auto bytes = std::make_shared<std::string>();
    SuiteFile::Stamp stamp;
    try {
        *bytes = history.readFile(HistoryDecoder::padding(), stamp);
    } catch (const SuiteFile::IoError& error) {
        if (error.errorNumber() == ENOENT) {
            StoredHistory none;
            none.missing = true;
            return none;
        }
        // The file is there but cannot be read (permissions, I/O): moving it aside would hide
        // every restorable item behind a new, empty history, so the caller learns of it instead.
        throw CleanupHistory::HistoryError::unreadable(std::strerror(error.errorNumber()));
    }

    // Straight into the records: the tree of a large history costs many times its bytes. A read
    // that keeps the entries frees the text behind the decoder as it goes, each stretch hashed
    // first, so the text held beside the entries stays small and can be read back from the file
    // for the next record.
    // An entry's text is hashed apart from what comes before it, so a record that copies it
    // from the file knows its hash too.
    std::vector<std::pair<std::size_t, std::size_t>> parts;
    std::vector<std::size_t> entryParts; // the part of each entry's text, in order
    std::size_t passed = 0;
    std::optional<HistoryDecoder::Result> released;
    if (!take) {
        released = HistoryDecoder::decode(
            *bytes, bytes->capacity(), [&](std::string_view stretch, std::string_view entry) {
                const std::string_view before = stretch.substr(0, stretch.size() - entry.size());
                if (!before.empty())
                    parts.emplace_back(before.size(), HistoryFileCache::TextInFile::hash(before));
                if (!entry.empty()) {
                    entryParts.push_back(parts.size());
                    parts.emplace_back(entry.size(), HistoryFileCache::TextInFile::hash(entry));
                }
                releasePages(bytes->data() + passed, stretch.size());
                passed += stretch.size();
            });
        if (!released && passed > 0) {
            // The JSON library has the last word on this text, and needs all of it.
            try {
                *bytes = history.readFile(HistoryDecoder::padding(), stamp);
            } catch (const SuiteFile::IoError& error) {
                throw CleanupHistory::HistoryError::unreadable(std::strerror(error.errorNumber()));
            }
            passed = 0;
        }
    }
    const bool inFile = released && passed > 0;
    auto decoded = released ? std::move(*released) : HistoryDecoder::decode(*bytes, bytes->capacity());
    StoredHistory stored;
    const auto putAside = [&] {
        if (setsAside)
            stored.setAside = history.setAside();
        else
            stored.undecodable = true;
        return std::move(stored);
    };
    // Not JSON, not an object, or no integer version: not a history this app can judge.
    if (!decoded.version) return putAside();
    const bool isNewer = *decoded.version > CleanupHistory::formatVersion;
    if (!decoded.decodes(isNewer)) {
        if (isNewer) throw CleanupHistory::HistoryError::newerVersion();
        return putAside();
    }
    const std::size_t count = decoded.entries.size();
    stored.isNewer = isNewer;
    std::vector<std::string_view> texts;
    if (inFile)
        texts = std::move(decoded.texts);
    else if (!isNewer)
        texts = canonicalTexts(decoded.entries, std::move(decoded.texts));
    texts.resize(count);
    stored.ids.reserve(count);
    stored.entries.reserve(count);
    for (auto& entry : decoded.entries) {
        stored.ids.push_back(entry.id);
        stored.entries.emplace_back(std::move(entry));
    }
    if (inFile) {
        stored.texts.resize(count);
        if (!isNewer) {
            parts.emplace_back(bytes->size() - passed,
                               HistoryFileCache::TextInFile::hash(std::string_view(*bytes).substr(passed)));
            auto snapshot = textsInFile(stored, texts, *bytes, std::move(parts), entryParts);
            bytes.reset();
            HistoryFileCache::keep(history.file(), stamp, std::move(snapshot));
        }
        return stored;
    }
    stored.texts = std::move(texts);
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

HistoryEntry StoredHistory::decodeFromSource(std::size_t i) const {
    const auto text = source->read(inSource[i].offset, inSource[i].size());
    if (!text) throw CleanupHistory::HistoryError::unreadable(std::strerror(EIO));
    return HistoryDocument::decodeText(*text);
}

CleanupHistory::Loaded StoredHistory::loaded() && {
    CleanupHistory::Loaded out{{}, std::move(setAside), isNewer};
    out.entries.reserve(size());
    for (std::size_t i = 0; i < size(); ++i)
        out.entries.push_back(std::move(at(i)));
    return out;
}

} // namespace kestrane
