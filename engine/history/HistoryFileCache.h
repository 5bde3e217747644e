#pragma once

#include "engine/history/HistoryEntry.h"
#include "shared/suitefiles/SuiteFile.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// What each history file held when this process last decoded or wrote it: its text and where
// each entry's text lies in it, with the entries themselves only where no text could be kept.
// Decoding a large history costs far more than asking for the file's stamp, so a store that finds
// the file under its lock with the same stamp (device, inode, size, modification and change
// times) takes what it needs from here and decodes an entry from its text only when asked; any other
// stamp (another process wrote, the file was replaced or edited) is decoded as usual. A file
// changed within the clock tick of the kept stamp can keep its stamp, so the bytes of a snapshot
// kept within that tick are compared once as well: on a thread of its own as soon as the tick has
// surely passed, or by the next read or record if that comes first.
class HistoryFileCache {
public:
    // An entry's text this process wrote and left in the file rather than keeping it in memory
    // too (a large removal's text would cost as much fresh memory again as writing the file):
    // read back when it is needed, from the page cache as a rule, and taken only while the file
    // has the stamp it was written with and each part has the hash it was written with.
    struct TextInFile {
        std::uint64_t offset = 0;
        std::vector<std::pair<std::size_t, std::size_t>> parts; // each part's length and hash, in order

        std::size_t size() const;
        // The text, or nothing when the file no longer holds it.
        std::optional<std::string> read(const std::filesystem::path& file,
                                        const SuiteFile::Stamp& stamp) const;
        // Whether `text` is this one: its size and each part's hash.
        bool holds(std::string_view text) const;
        // Whether the held file holds this text, read part by part.
        bool isIn(const SuiteFile::HeldFile& file) const;
        static std::size_t hash(std::string_view part);
    };

    struct Snapshot {
        std::vector<std::string> ids; // every entry's id, oldest first
        // Beside `ids`: the entry as decoding the file gives it, or absent where only its text is
        // kept (it is decoded from the text when asked for).
        std::vector<std::optional<HistoryEntry>> entries;
        // The file's text: `pieces` one after the other, lying in `buffers`. A record writes the
        // kept entries' texts where they lie, so its text is pieces of earlier ones.
        std::vector<std::shared_ptr<const std::string>> buffers;
        std::vector<std::string_view> pieces;
        // Beside `ids`: the entry's text within the pieces when encoding the entry gives those
        // very bytes, so it can be written again as it is; empty otherwise (then the entry is
        // there).
        std::vector<std::string_view> texts;
        // The text a record left in the file: its entry's text and its piece are empty until the
        // snapshot is taken, when it is read back.
        struct LeftInFile {
            std::size_t entry = 0;
            std::size_t piece = 0;
            TextInFile text;
        };
        std::optional<LeftInFile> inFile;
        // The whole text left in the file by a read that decoded it or a record that copied it
        // (a large history's text held beside its entries would cost more memory than the
        // entries), with each entry's text in it (no parts where the entry is kept): `buffers`,
        // `pieces` and `texts` stay empty. A snapshot taken comes with the file held open, its
        // bytes checked part by part where the stamp alone cannot tell them, so a record copies
        // the entries' texts from it file to file.
        struct AllInFile {
            TextInFile text;
            std::vector<TextInFile> entryTexts;
            std::shared_ptr<const SuiteFile::HeldFile> source;
        };
        std::optional<AllInFile> allInFile;
    };

    // The snapshot kept for `file` when it still holds the same bytes, with every text in memory
    // or, for one whose whole text is in the file, the file held open; `take` moves it out and
    // forgets it, otherwise it is copied. A snapshot whose whole text is in the file is only
    // taken: a read decodes the file as cheaply as it reads the text back, in less memory. Never
    // throws on a file that cannot be read.
    static std::optional<Snapshot> entries(const std::filesystem::path& file, bool take);
    // `stamp` is the file's stamp when the snapshot's text was read from it or written to it.
    static void keep(const std::filesystem::path& file, SuiteFile::Stamp stamp, Snapshot snapshot);
    static void forget(const std::filesystem::path& file);
};

} // namespace kestrane
