#pragma once

#include "engine/cleanup/HistoryEntry.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kestrane {

// Reads the text of a history file straight into its entries, in one pass and without a JSON
// tree (a tree of a large history costs many times its bytes). It accepts exactly what a tree
// read by CleanupHistory::Document::fromJson accepts: the same JSON and UTF-8 rules, a later
// duplicate key replacing an earlier one, null as an absent optional, unknown keys ignored.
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

        // What Document::fromJson(tree, readsNewerFormat) would accept.
        bool decodes(bool readsNewerFormat) const {
            return version && complete && (readsNewerFormat || !namesUnknownValues);
        }
    };

    static Result decode(std::string_view text);
};

} // namespace kestrane
