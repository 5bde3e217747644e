#pragma once

#include "engine/history/HistoryEntry.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace kestrane {

// Reads the text of a history file straight into its entries, in one pass and without a JSON
// tree (a tree of a large history costs many times its bytes). It reads JSON as the JSON
// library does (the same grammar and UTF-8 rules, a later duplicate key replacing an earlier
// one), null as an absent optional, and ignores unknown keys. Text with room for simdjson's
// padding after it is read at memory speed by simdjson; whatever simdjson does not read as
// plain valid JSON is read again by the JSON library, which has the last word.
class HistoryDecoder {
public:
    struct Result {
        // Set only for valid JSON whose top level is an object holding an integer version.
        std::optional<std::int64_t> version;
        // Every entry and item decodes when unknown areas and outcomes are read as absent.
        bool complete = false;
        // Some entry names an area, or some item an outcome, that this version does not know:
        // a strict read (of the current or an older format) fails on it.
        bool namesUnknownValues = false;
        // Oldest first; meaningful only when `version` is set and `complete` holds.
        std::vector<HistoryEntry> entries;
        // The text each entry was read from (views into the decoded text), beside `entries`;
        // empty when the text was read by the JSON library.
        std::vector<std::string_view> texts;

        // Whether the file reads as a history: strictly (the current or an older format) or,
        // with `readsNewerFormat`, with unknown areas and outcomes read as absent.
        bool decodes(bool readsNewerFormat) const {
            return version && complete && (readsNewerFormat || !namesUnknownValues);
        }
    };

    // Called with each stretch of the text the reader has passed for good, in order and once the
    // entries within it are decoded; together the stretches are a beginning of the text. `entry`
    // is the text kept for the entry the stretch ends with (its end), or empty.
    using Passed = std::function<void(std::string_view stretch, std::string_view entry)>;

    static Result decode(std::string_view text);
    // `capacity` bytes may be read from text.data(); simdjson needs text.size() plus its padding.
    static Result decode(std::string_view text, std::size_t capacity);
    // The same for a caller that frees the text behind the reader as it goes: an entry's text is
    // given only where encoding the entry gives those very bytes, and only its place in the text
    // counts (its bytes may be gone). Nothing when the text turned out to need the JSON library
    // after some of it was passed: the caller then decodes the file's bytes anew.
    static std::optional<Result> decode(std::string_view text, std::size_t capacity, const Passed& passed);
    // Bytes of room simdjson needs after the text.
    static std::size_t padding();
};

} // namespace kestrane
