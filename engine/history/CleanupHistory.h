#pragma once

#include "engine/foundation/AppArea.h"
#include "engine/foundation/CleanupResult.h"
#include "engine/history/HistoryEntry.h"
#include "engine/history/HistoryFileCache.h"
#include "engine/storage/CloudReleaseResult.h"
#include "platform/Error.h"
#include "platform/PrivateFolder.h"
#include "shared/suitefiles/SuiteFile.h"
#include "shared/widgets/WidgetSummary.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// The clean-up history file "history.json": one shared store per file and process, guarded by
// its own mutex and an exclusive flock on "history.json.lock" beside the file. Its folder is the
// suite's own (PrivateFolder): held by descriptor for every operation, and refused with
// FolderRefused when it is a link, another account's or reached through a folder others may
// write; nothing is then read or written there. The files in it are opened without following a
// link, and only a regular file of this user counts as the history. It holds the file
// to 500 entries by removing the oldest entries whose items are no longer in the Trash (see
// prune), sets aside a file whose bytes do not decode, never changes a file of a newer format, and keeps the
// widget summary "widget.json" in step. Every operation blocks and may be called from any thread.
class CleanupHistory {
public:
    using Date = std::chrono::system_clock::time_point;
    using WidgetFolderSource = std::function<std::optional<std::filesystem::path>()>;

    static constexpr int maximumEntries = 500;
    static constexpr int formatVersion = 7;
    static constexpr std::string_view folderName = WidgetSummary::folderName;
    static constexpr std::string_view fileName = "history.json";

    // The whole file: its format version and the entries, oldest first.
    struct Document {
        std::int64_t version = formatVersion;
        std::vector<HistoryEntry> entries;
    };

    struct Contents {
        std::vector<HistoryEntry> entries; // newest first
        bool isFromNewerVersion = false;
    };

    // The recorded entry as the file now holds it, with the date the record was given (the file
    // keeps whole seconds). Its id is at hand; the entry itself is decoded from its text when
    // first asked for, since a removal's items are written straight from its result and most
    // callers want only the id.
    class RecordedEntry {
    public:
        RecordedEntry() = default;
        RecordedEntry(std::string id, Date date, std::filesystem::path file,
                      std::optional<SuiteFile::Stamp> stamp, HistoryFileCache::TextInFile text);
        explicit operator bool() const { return id_.has_value(); }
        const std::string& id() const { return id_.value(); }
        const HistoryEntry& operator*() const;
        const HistoryEntry* operator->() const { return &**this; }

    private:
        std::optional<std::string> id_;
        Date date_;
        std::filesystem::path file_;
        std::optional<SuiteFile::Stamp> stamp_; // the file's as the entry was recorded
        HistoryFileCache::TextInFile text_;     // where the entry's text lies in it
        mutable std::optional<HistoryEntry> decoded_;
    };

    struct Recorded {
        RecordedEntry entry;                           // empty when there was nothing to record
        std::optional<std::filesystem::path> setAside; // where an undecodable file was moved
    };

    struct Loaded {
        std::vector<HistoryEntry> entries; // oldest first
        std::optional<std::filesystem::path> setAside;
        bool isNewer = false;
    };

    class HistoryError : public Error {
    public:
        enum class Kind { unreadable, entryMissing, newerVersion };
        static HistoryError unreadable(std::string payload);
        static HistoryError entryMissing();
        static HistoryError newerVersion();

        Kind kind() const noexcept { return kind_; }
        const std::string& payload() const noexcept { return payload_; }
        bool operator==(const HistoryError& other) const {
            return kind_ == other.kind_ && payload_ == other.payload_;
        }

    private:
        HistoryError(Kind kind, std::string payload, const std::string& message)
            : Error(message), kind_(kind), payload_(std::move(payload)) {}
        Kind kind_;
        std::string payload_;
    };

    // The history's folder is not used (PrivateFolder::message: which folder and why); nothing
    // was read or written.
    class FolderRefused : public Error {
    public:
        explicit FolderRefused(const std::string& message) : Error(message) {}
    };

    // The lock file could not be opened or locked; nothing was read or written.
    class LockError : public Error {
    public:
        enum class Code { fileWriteNoPermission, fileLocking };
        LockError(Code code, std::filesystem::path lockFile, int errorNumber);
        Code code() const noexcept { return code_; }
        const std::filesystem::path& lockFile() const noexcept { return lockFile_; }
        int errorNumber() const noexcept { return errorNumber_; }

    private:
        Code code_;
        std::filesystem::path lockFile_;
        int errorNumber_;
    };

    // The one store for this file (compared as an absolute path, links on it not resolved: a link
    // is judged where the folder is held). A later request for the same file gets the first store,
    // with the first request's Trash folder and widget folder.
    static std::shared_ptr<CleanupHistory> at(const std::filesystem::path& file,
                                              const std::filesystem::path& trashFolder,
                                              WidgetFolderSource widgetFolder = {});
    // $XDG_DATA_HOME/Kestrane/history.json: the suite's folder that also holds the widget files.
    static std::optional<std::filesystem::path> liveFile();
    // The summary the entries (oldest first) imply: the newest entry that freed more than 0 bytes.
    static WidgetSummary widgetSummary(const std::vector<HistoryEntry>& entries);
    // Device and inode by lstat (a final symbolic link is not followed); nothing when lstat fails.
    static std::optional<HistoryItem::FileID> fileID(const std::filesystem::path& path);
    // The file's bytes: sorted keys, compact, "\/", whole-second UTC dates. Throws
    // HistoryCodingError for an area or outcome this version cannot name.
    static std::string encode(const Document& document);
    static std::string encode(std::int64_t version, const std::vector<HistoryEntry>& entries);
    // With more than 500 entries, walks from the oldest and removes every entry that is not
    // `keeping` and has no item still in the Trash (same device and inode), until 500 remain or
    // the walk reaches the end: protected entries stay even when more than 500 remain, and an
    // old protected entry can outlive newer ones. Order is kept.
    static std::vector<HistoryEntry> prune(std::vector<HistoryEntry> entries, const std::string& keeping);

    const std::filesystem::path& file() const { return file_; }
    const std::filesystem::path& trashFolder() const { return trashFolder_; }
    std::filesystem::path lockFile() const;

    // Throws HistoryError (newerVersion for a newer file that does not decode, unreadable when
    // the file cannot be read), FolderRefused, LockError.
    Contents contents();
    std::vector<HistoryEntry> entries();
    // Files set aside so far, oldest first. Takes no lock; never throws.
    std::vector<std::filesystem::path> setAsideFiles() const;

    // Records a removal as one entry (or adds it to the entry `into`). A result without trashed,
    // deleted, refused or failed items records nothing and touches no file.
    Recorded record(const CleanupResult& result, AppArea area, const std::optional<std::string>& subject,
                    const std::optional<std::string>& into, Date date);
    // Records a release of iCloud local copies; `places` maps a folder path to its place text.
    Recorded record(const CloudReleaseResult& result, AppArea area,
                    const std::map<std::string, std::string>& places, Date date);
    // Rewrites the widget summary from the file when it changed; swallows every error.
    void refreshWidgetSummary();

    // --- Used by restore, which works on the same store. ---

    // Runs the body under the store's mutex, then the flock (released in reverse order). Without
    // `creatingFolder` and no folder yet, the body runs without a file lock. Not re-entrant.
    template <class Body> auto locked(bool creatingFolder, Body&& body) -> decltype(body()) {
        std::lock_guard guard(lock_);
        const FileLock fileLock(*this, creatingFolder);
        return body();
    }
    // Must run inside locked(). A file that cannot be read throws HistoryError::unreadable and
    // stays in place; bytes that do not decode (current or older format) are set aside.
    Loaded load();
    // Moves the history file to "history-unreadable-<UTC stamp>-<nnn>.json" beside it.
    std::filesystem::path setAside();
    // Writes the entries as the current format, atomically. Must run inside locked().
    void write(const std::vector<HistoryEntry>& entries);
    // The history's bytes and stamp, read in the held folder; throws SuiteFile::IoError (ENOENT
    // when there is no file or no folder yet). Must run inside locked().
    std::string readFile(std::size_t spare, SuiteFile::Stamp& stamp) const;
    // Whether a history file is there (a link at its name is none). Must run inside locked().
    bool hasFile() const;
    // Removes the history file from the held folder; throws Error. Must run inside locked().
    void removeFile();
    // Updates widget.json when the summary changed and announces it; never throws.
    void writeWidgetSummary(const std::vector<HistoryEntry>& entries);

    CleanupHistory(std::filesystem::path file, std::filesystem::path trashFolder,
                   WidgetFolderSource widgetFolder);
    CleanupHistory(const CleanupHistory&) = delete;
    CleanupHistory& operator=(const CleanupHistory&) = delete;

private:
    // Holds the history's folder and its lock file for one locked() body.
    class FileLock {
    public:
        FileLock(CleanupHistory& history, bool creatingFolder);
        ~FileLock();
        FileLock(const FileLock&) = delete;
        FileLock& operator=(const FileLock&) = delete;

    private:
        CleanupHistory& history_;
        PrivateFolder folder_;
        int fd_ = -1;
    };

    class ItemWriter;
    class Recording; // one record's steps under the lock
    // Writes the items [begin, end) of those recorded, in order; may run on several threads at
    // once for different ranges.
    using WriteItems = std::function<void(ItemWriter&, std::size_t begin, std::size_t end)>;

    void writeSummary(const WidgetSummary& summary);
    // The held folder's descriptor inside locked(); -1 while no folder exists yet.
    int folder() const { return folder_; }
    std::string ownName() const { return file_.filename().string(); }
    // Records `count` items, which `writeItems` writes into the entry's text (about `estimate`
    // bytes of it), as one new entry or added to the entry `into`.
    Recorded recordItems(std::size_t count, std::size_t estimate, const WriteItems& writeItems, AppArea area,
                         const std::optional<std::string>& subject, const std::optional<std::string>& into,
                         Date date);

    const std::filesystem::path file_;
    const std::filesystem::path trashFolder_;
    const WidgetFolderSource widgetFolderSource_;
    std::mutex lock_;
    int folder_ = -1; // set by the FileLock of the running body
};

} // namespace kestrane
