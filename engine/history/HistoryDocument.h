#pragma once

#include "engine/history/HistoryEntry.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// The history file's text: the document around its entries, encoded whole, or put together from
// the entries' texts where they lie and what is encoded anew.
struct HistoryDocument {
    static constexpr std::string_view documentStart = R"({"entries":[)";
    static constexpr std::string_view documentEnd = R"(],"version":)";

    // Room for an entry's text: its keys, ids and numbers plus its texts, with an eighth more for
    // escapes, so a buffer reserved with it grows once at most.
    static std::size_t encodedSizeEstimate(const HistoryEntry& entry);
    // The document's bytes: sorted keys, compact, "\/", whole-second UTC dates.
    static std::string encode(std::int64_t version, const std::vector<HistoryEntry>& entries);
    // A kept text was read from or written to the file as one entry that decodes, so it decodes
    // alone just as well.
    static HistoryEntry decodeText(std::string_view text);

    // A document as the pieces it is written from: the kept entries' texts where they lie, and
    // what is encoded anew (the start, the entries without a text, the end) in one new buffer.
    // Texts that lay side by side in the file they were read from are written as one piece.
    struct Pieces {
        // Where a text lies in the file the entries were read from: offset and length.
        using Stretch = std::pair<std::size_t, std::size_t>;

        std::vector<std::shared_ptr<const std::string>> buffers; // every buffer a piece lies in
        std::vector<std::string_view> pieces;
        // Beside `pieces`: the stretch of that file a piece is copied from (then the piece is
        // empty), or no length where the piece is in memory.
        std::vector<Stretch> fromSource;
        std::vector<std::string_view> texts;  // each entry's text (empty where it is copied)
        std::vector<std::size_t> textOffsets; // where it lies in the document
        std::size_t size = 0;

        // An entry without a text must be there; it is encoded. An entry with a stretch in
        // `inSource` (beside the entries, or empty) is copied from that file as it lies there.
        static Pieces of(std::int64_t version, const std::vector<std::optional<HistoryEntry>>& entries,
                         const std::vector<std::string_view>& texts,
                         std::vector<std::shared_ptr<const std::string>> earlier,
                         const std::vector<Stretch>& inSource = {});

        bool copiesAny() const;

        // The entry's text, which must be one whole piece, is left in the file, `length` bytes
        // there: its piece stays in place, empty, and so does its text.
        void leaveInFile(std::size_t entry, std::size_t length);

        // Each record adds a buffer; beyond a few, the text is joined into one, so that a long run
        // of records neither keeps old buffers alive for a few entries nor writes ever more pieces.
        // A text left in the file (an empty piece) stays where it is, between the joined runs.
        void keepFewBuffers();

    private:
        void add(std::string_view piece);
        void addFromSource(Stretch stretch);
    };
};

} // namespace kestrane
