/*
 * Builds the JSON text of a history, either as one string or as a list of views that are written
 * one after another. The views point into shared buffers that travel with them, so unchanged
 * entries are neither encoded nor copied again. Building goes in two passes: new text is encoded
 * into one buffer first, and the views are laid out once that buffer has stopped growing. Three
 * parallel facts are kept in step throughout: a piece and its source stretch share an index, each
 * entry has a text and an offset, and the size counts bytes that lie in a file as well as those in
 * memory. A single entry's text is read back by wrapping it in a document of its own.
 */
#include "engine/history/HistoryDocument.h"

#include "engine/history/CleanupHistory.h"
#include "engine/history/HistoryDecoder.h"
#include "platform/MemoryPages.h"
#include "shared/suitefiles/JsonText.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace kestrane {

namespace {

// Where one entry's text lies in a buffer: offset and length.
using Span = std::pair<std::size_t, std::size_t>;

} // namespace

std::size_t HistoryDocument::encodedSizeEstimate(const HistoryEntry& entry) {
    std::size_t estimate = 160 + (entry.subject ? entry.subject->size() : 0);
    for (std::size_t i = 0; i < entry.items.size(); ++i)
        estimate += 200 + entry.items.textSize(i);
    // With no subject and one item of 40 text bytes this is 160 + 240 = 400, plus 50, so 450.
    return estimate + estimate / 8;
}

std::string HistoryDocument::encode(std::int64_t version, const std::vector<HistoryEntry>& entries) {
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

HistoryDocument::Pieces HistoryDocument::Pieces::of(std::int64_t version,
                                                    const std::vector<std::optional<HistoryEntry>>& entries,
                                                    const std::vector<std::string_view>& texts,
                                                    std::vector<std::shared_ptr<const std::string>> earlier,
                                                    const std::vector<Stretch>& inSource) {
    // A stretch wins over a kept text, and a shorter or empty `inSource` simply means nothing is
    // copied for the entries beyond it.
    const auto copies = [&](std::size_t i) { return i < inSource.size() && inSource[i].second > 0; };
    // Whatever this accepts is dereferenced below, so an entry may be absent only if it has a text
    // or a stretch.
    const auto encodes = [&](std::size_t i) { return (i >= texts.size() || texts[i].empty()) && !copies(i); };
    std::size_t estimate = 64;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (encodes(i)) estimate += encodedSizeEstimate(*entries[i]);
    auto fresh = std::make_shared<std::string>();
    fresh->reserve(estimate);
    fresh->append(documentStart);
    // Offsets rather than views, because appending may still move the buffer's bytes.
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

    Pieces out;
    // Taken only after the last append; the string lives on the heap behind its shared pointer, so
    // moving that pointer later leaves the views valid.
    const std::string_view encoded(*fresh);
    out.texts.reserve(entries.size());
    out.textOffsets.reserve(entries.size());
    out.add(encoded.substr(0, documentStart.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (copies(i)) {
            if (i > 0) out.add(",");
            out.textOffsets.push_back(out.size);
            out.addFromSource(inSource[i]);
            out.texts.emplace_back();
            continue;
        }
        const std::string_view text = encodes(i) ? encoded.substr(spans[i].first, spans[i].second) : texts[i];
        if (i > 0) {
            // The comma between two texts read side by side is in their buffer already.
            const std::string_view last = out.pieces.back();
            // The byte after the last piece is read only once the addresses show that it lies
            // directly before this text.
            if (!last.empty() && last.data() + last.size() + 1 == text.data() &&
                last.data()[last.size()] == ',')
                out.add(std::string_view(text.data() - 1, 1));
            else
                out.add(",");
        }
        // After the 12 bytes of the start, texts of 100 and 50 bytes get the offsets 12 and 113,
        // the comma taking one byte.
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

void HistoryDocument::Pieces::leaveInFile(std::size_t entry, std::size_t length) {
    const std::string_view old = texts[entry];
    for (auto& piece : pieces)
        if (piece.data() == old.data() && piece.size() == old.size()) piece = {};
    // May wrap around when the file's text is shorter, which unsigned arithmetic undoes: from 100
    // to 90 bytes, adding it still moves later offsets back by 10.
    const std::size_t grown = length - old.size();
    for (std::size_t i = entry + 1; i < textOffsets.size(); ++i)
        textOffsets[i] += grown;
    size += grown;
    texts[entry] = {};
}

// Copies each run of non-empty pieces into a buffer of its own and points the texts at the copies.
// Pieces A, B, empty, C become AB, empty, C in two buffers. The document's bytes stay the same, so
// `size` and `textOffsets` need no change.
void HistoryDocument::Pieces::keepFewBuffers() {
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
            // Where this piece is about to land; the address holds only because the reserve above
            // rules out a reallocation.
            const char* const at = joined->data() + joined->size();
            // A text lies within one piece: pieces are texts and separators run together.
            for (std::size_t i = 0; i < texts.size(); ++i)
                if (!texts[i].empty() && std::less_equal<>()(piece.data(), texts[i].data()) &&
                    std::less<>()(texts[i].data(), piece.data() + piece.size()))
                    joinedTexts[i] = std::string_view(at + (texts[i].data() - piece.data()), texts[i].size());
            joined->append(piece);
        }
        joinedPieces.emplace_back(*joined);
        joinedBuffers.push_back(std::move(joined));
    }
    // Releases this object's hold on the old buffers, so everything needed from them must have
    // been copied by now.
    buffers = std::move(joinedBuffers);
    pieces = std::move(joinedPieces);
    fromSource.assign(pieces.size(), Stretch());
    texts = std::move(joinedTexts);
}

void HistoryDocument::Pieces::add(std::string_view piece) {
    size += piece.size();
    // An empty piece stands for bytes in a file, so nothing may be merged into it.
    if (!pieces.empty() && !pieces.back().empty()) {
        auto& last = pieces.back();
        // Extending the last piece adds no element, which keeps `fromSource` level with `pieces`.
        if (last.data() + last.size() == piece.data()) {
            last = std::string_view(last.data(), last.size() + piece.size());
            return;
        }
    }
    pieces.push_back(piece);
    fromSource.emplace_back();
}

void HistoryDocument::Pieces::addFromSource(Stretch stretch) {
    size += stretch.second;
    pieces.emplace_back();
    fromSource.push_back(stretch);
}

bool HistoryDocument::Pieces::copiesAny() const {
    return std::any_of(fromSource.begin(), fromSource.end(), [](const Stretch& s) { return s.second > 0; });
}

HistoryEntry HistoryDocument::decodeText(std::string_view text) {
    std::string document;
    document.reserve(documentStart.size() + text.size() + documentEnd.size() + 8 + HistoryDecoder::padding());
    document.append(documentStart).append(text).append(documentEnd);
    JsonText::appendInteger(document, CleanupHistory::formatVersion);
    document += '}';
    // The capacity is asked for after the last append, so it describes the buffer actually handed
    // over, padding included.
    auto decoded = HistoryDecoder::decode(document, document.capacity());
    // Strict reading: an unknown area or outcome is refused here too, as is a text that yields no
    // entry or several.
    if (!decoded.decodes(false) || decoded.entries.size() != 1)
        throw CleanupHistory::HistoryError::unreadable("Ein gemerkter Eintrag ist beschädigt.");
    return std::move(decoded.entries.front());
}

} // namespace kestrane
