#pragma once

#include "engine/history/CleanupHistory.h"
#include "engine/history/HistoryDocument.h"
#include "engine/history/HistoryEntry.h"
#include "engine/history/HistoryFileCache.h"
#include "shared/suitefiles/SuiteFile.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// The history file as a record needs it: every entry's id and, where kept, its text; an entry is
// decoded from its text only when it is asked for (a record looks at few entries), and the
// buffers those texts lie in.
struct StoredHistory {
    std::vector<std::string> ids;
    std::vector<std::optional<HistoryEntry>> entries; // absent: decoded from its text when asked
    std::vector<std::string_view> texts;
    std::vector<std::shared_ptr<const std::string>> buffers;
    std::optional<std::filesystem::path> setAside;
    bool isNewer = false;
    bool missing = false;     // there was no file
    bool undecodable = false; // the file was left in place although it does not decode
    // Beside `ids` when the entries' texts were left in the file they were read from, held open
    // as `source`: where each entry's text lies there, with the hashes of its parts (no parts
    // where the entry or its text is in memory). A record copies these texts file to file; they
    // are read only to be decoded.
    std::vector<HistoryFileCache::TextInFile> inSource;
    std::shared_ptr<const SuiteFile::HeldFile> source;

    // Reads the history's file under its store's lock. While it still holds what this process
    // last decoded or wrote, what was kept for it is taken (`take`: the caller writes the file
    // anew) or copied instead of decoding the file again. A decoded file is kept for the next
    // read as its entries' texts, with entries only where no text could be kept: copying every
    // entry would cost about as much as building them. Bytes that do not decode are set aside,
    // or with `setsAside` false left where they are and reported as undecodable.
    static StoredHistory read(CleanupHistory& history, bool take, bool setsAside = true);

    std::size_t size() const { return ids.size(); }

    HistoryEntry& at(std::size_t i) {
        auto& entry = entries[i];
        if (!entry) entry = isInSource(i) ? decodeFromSource(i) : HistoryDocument::decodeText(texts[i]);
        return *entry;
    }

    bool isInSource(std::size_t i) const { return i < inSource.size() && !inSource[i].parts.empty(); }

    // Every entry, decoded where it is not yet.
    CleanupHistory::Loaded loaded() &&;

private:
    HistoryEntry decodeFromSource(std::size_t i) const;
};

} // namespace kestrane
