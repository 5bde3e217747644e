/*
 * Guards, reads, replaces and removes the stored history, and derives the widget's summary from
 * its entries. Most work on the file runs inside locked(), which takes the store's mutex and then
 * builds a FileLock; that lock holds the folder by descriptor and publishes it in folder_ while
 * the body runs. The helpers that read, write, remove or set aside the file work relative to
 * folder_, so they need that body around them and take -1 to mean that no folder exists yet.
 * RecordedEntry and setAsideFiles() run without the lock and hold the folder themselves.
 */
#include "engine/history/CleanupHistory.h"

#include "engine/history/HistoryDecoder.h"
#include "engine/history/HistoryDocument.h"
#include "engine/history/HistoryFileCache.h"
#include "engine/history/HistoryPrune.h"
#include "engine/history/StoredHistory.h"
#include "engine/history/WidgetFreed.h"
#include "platform/DirectoryEntries.h"
#include "platform/PrivateFolder.h"
#include "shared/suitefiles/SuiteFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <span>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

// Owns a strong reference to each store, so a store and its mutex outlive the callers that asked
// for it and a later at() finds the same one.
struct Registry {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<CleanupHistory>> histories;
};

Registry& registry() {
    static Registry shared;
    return shared;
}

std::string baseName(const fs::path& file) {
    return file.stem().string();
}

// Writes the bytes atomically in the held folder; the entries kept for the old bytes no longer apply.
void writeBytes(const fs::path& file, int folder, std::span<const std::string_view> pieces) {
    // Dropped before the write is tried: if the write then fails, the cost is one more decode,
    // never a stale snapshot.
    HistoryFileCache::forget(file);
    try {
        SuiteFile::AtomicWriter writer(folder, file.filename().string());
        writer.write(pieces);
        writer.commit();
    } catch (const SuiteFile::IoError& error) {
        // Only the text is carried over; the error number ends here.
        throw Error(error.what());
    }
}

// The history's folder held for a look outside the lock; throws FolderRefused.
PrivateFolder heldFolderOf(const fs::path& file) {
    PrivateFolder folder = PrivateFolder::hold(file.parent_path(), false);
    // A missing folder is no refusal: it comes back not held, and the caller has to check held()
    // before using the descriptor.
    if (!folder.held() && !folder.missing()) throw CleanupHistory::FolderRefused(folder.message());
    return folder;
}

} // namespace

// --- Errors ---

CleanupHistory::HistoryError CleanupHistory::HistoryError::unreadable(std::string payload) {
    // Built before the return, since the payload is moved there and the order in which arguments
    // are evaluated is not fixed.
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

// The base class is initialised before the members, so the message can still read the lockFile
// parameter that lockFile_ is then moved from.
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

// The key is purely lexical: "/data/x/../history.json" and "/data/history.json" share one store.
// The store is also built on the key, so its path stays absolute if the working directory changes
// later.
std::shared_ptr<CleanupHistory> CleanupHistory::at(const fs::path& file, const fs::path& trashFolder,
                                                   WidgetFolderSource widgetFolder) {
    // Not resolved: the folder a link leads to is never taken for the suite's own.
    const std::string key = fs::absolute(file).lexically_normal().string();
    auto& shared = registry();
    // Held across both lookup and creation, so two threads asking at once cannot build two stores
    // with two mutexes for one file.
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

// Keeps the version the document carries, whereas write() stamps formatVersion on whatever it is
// given.
std::string CleanupHistory::encode(const Document& document) {
    return encode(document.version, document.entries);
}

std::string CleanupHistory::encode(std::int64_t version, const std::vector<HistoryEntry>& entries) {
    return HistoryDocument::encode(version, entries);
}

// A file of its own, because an atomic write replaces the history by a rename: an flock on the
// history itself would stay with the old inode, and the next process would lock the new one.
fs::path CleanupHistory::lockFile() const {
    return fs::path(file_.string() + ".lock");
}

CleanupHistory::FileLock::FileLock(CleanupHistory& history, bool creatingFolder) : history_(history) {
    // The paths of everything removed are nobody else's business: the folder is made private, one
    // made before that is closed to others now, and one that is not the user's own is not used.
    folder_ = PrivateFolder::hold(history.file_.parent_path(), creatingFolder);
    // fd_ and the store's folder_ both stay -1, so the body runs and its reads report ENOENT.
    if (folder_.missing()) return; // no folder, nothing to guard yet
    if (!folder_.held()) throw FolderRefused(folder_.message());
    const fs::path lock = history.lockFile();
    fd_ = PrivateFolder::openFile(folder_.fd(), lock.filename().string(), O_RDWR | O_CREAT);
    if (fd_ < 0) {
        // A failed open returns the negated error number: -13 becomes errno 13 (EACCES).
        const int error = -fd_;
        fd_ = -1;
        throw LockError(LockError::Code::fileWriteNoPermission, lock, error);
    }
    PrivateFolder::closeToOthers(fd_);
    int result = 0;
    // The call blocks until the other holder lets go; a signal arriving meanwhile ends it with
    // EINTR, which is no failure of the lock.
    do {
        result = ::flock(fd_, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        // Saved before the close, which may overwrite errno. The descriptor is closed by hand
        // because a constructor that throws never gets its destructor run.
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        throw LockError(LockError::Code::fileLocking, lock, error);
    }
    // Published last, so a failure above leaves the store without a folder.
    history.folder_ = folder_.fd();
}

CleanupHistory::FileLock::~FileLock() {
    // Still under the store's mutex: locked() declares its guard before the FileLock, so the guard
    // is released after it.
    history_.folder_ = -1;
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
}

CleanupHistory::Loaded CleanupHistory::load() {
    return StoredHistory::read(*this, true).loaded();
}

fs::path CleanupHistory::setAside() {
    if (folder_ < 0) throw HistoryError::unreadable(std::strerror(ENOENT));
    if (auto moved = SuiteFile::setAside(folder_, ownName())) return file_.parent_path() / *moved;
    // errno comes from the failed move, so no other call may be put between the two.
    throw HistoryError::unreadable(std::strerror(errno));
}

std::string CleanupHistory::readFile(std::size_t spare, SuiteFile::Stamp& stamp) const {
    // A missing folder is reported just like a missing file, so callers need only one ENOENT case.
    if (folder_ < 0)
        throw SuiteFile::IoError("Die Datei „" + ownName() + "“ konnte nicht gelesen werden.", ENOENT);
    return SuiteFile::readAll(folder_, ownName(), spare, stamp);
}

bool CleanupHistory::hasFile() const {
    struct stat info {};
    // The link itself is examined, not its target, which is what lets the next test rule it out. A
    // stat that fails also answers false.
    return folder_ >= 0 && ::fstatat(folder_, ownName().c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           !S_ISLNK(info.st_mode);
}

void CleanupHistory::removeFile() {
    HistoryFileCache::forget(file_);
    if (folder_ < 0) return;
    // A file already gone counts as removed, so calling this twice is no error.
    if (::unlinkat(folder_, ownName().c_str(), 0) != 0 && errno != ENOENT)
        throw Error(std::string("Der Verlauf konnte nicht gelöscht werden: ") + std::strerror(errno));
}

std::vector<fs::path> CleanupHistory::setAsideFiles() const {
    const fs::path folder = file_.parent_path();
    // For "history.json" the prefix is "history-unreadable-".
    const std::string prefix = baseName(file_) + "-unreadable-";
    std::vector<std::string> names;
    // Listed in the held folder: the names of another account's folder are no files of ours.
    PrivateFolder held = PrivateFolder::hold(folder, false);
    if (!held.held()) return {};
    std::vector<char> buffer(32 * 1024);
    DirectoryEntries::read(held.fd(), buffer.data(), buffer.size(), [&](const char* entry, unsigned char) {
        if (std::string_view(entry).starts_with(prefix)) names.emplace_back(entry);
    });
    // A directory lists its names in no fixed order; the UTC stamp follows the common prefix, so
    // sorting by name sorts by age.
    std::sort(names.begin(), names.end());
    std::vector<fs::path> files;
    files.reserve(names.size());
    for (const auto& name : names)
        files.push_back(folder / name);
    return files;
}

void CleanupHistory::write(const std::vector<HistoryEntry>& entries) {
    // Encoded before anything is touched: an entry that cannot be encoded throws while the file
    // and its cached snapshot are still intact.
    const std::string bytes = encode(formatVersion, entries);
    const std::string_view whole(bytes);
    if (folder_ < 0) throw Error("Der Verlauf konnte nicht gesichert werden.");
    writeBytes(file_, folder_, {&whole, 1});
}

CleanupHistory::Contents CleanupHistory::contents() {
    auto loaded = locked(false, [this] { return StoredHistory::read(*this, false).loaded(); });
    // The file runs oldest first and callers get newest first: A, B, C becomes C, B, A.
    std::reverse(loaded.entries.begin(), loaded.entries.end());
    return {std::move(loaded.entries), loaded.isNewer};
}

// Drops the newer-version flag; a caller that must know whether the history may be changed needs
// contents().
std::vector<HistoryEntry> CleanupHistory::entries() {
    return contents().entries;
}

CleanupHistory::RecordedEntry::RecordedEntry(std::string id, Date date, fs::path file,
                                             std::optional<SuiteFile::Stamp> stamp,
                                             HistoryFileCache::TextInFile text)
    : id_(std::move(id)), date_(date), file_(std::move(file)), stamp_(stamp), text_(std::move(text)) {}

// Needs a non-empty entry, so test the bool first. The first use fills decoded_ without a lock;
// callers sharing one object between threads must guard that use. Later uses return the same
// decoded entry.
const HistoryEntry& CleanupHistory::RecordedEntry::operator*() const {
    if (!decoded_) {
        // Without a stamp there is nothing to check the file against, so the text is not tried and
        // the whole file is decoded.
        if (const auto text = stamp_ ? text_.read(file_, *stamp_) : std::nullopt) {
            decoded_ = HistoryDocument::decodeText(*text);
        } else {
            // The file was written again since: the entry as it holds it now.
            SuiteFile::Stamp ignored;
            std::string bytes;
            try {
                // A refused folder throws FolderRefused straight to the caller; only read errors,
                // including the missing folder below, become HistoryError::unreadable.
                const PrivateFolder folder = heldFolderOf(file_);
                if (!folder.held())
                    throw SuiteFile::IoError("Die Datei „" + file_.filename().string() + "“ fehlt.", ENOENT);
                bytes = SuiteFile::readAll(folder.fd(), file_.filename().string(), HistoryDecoder::padding(),
                                           ignored);
            } catch (const SuiteFile::IoError& error) {
                throw HistoryError::unreadable(std::strerror(error.errorNumber()));
            }
            // The capacity tells the decoder about the spare room requested from readAll, so the
            // string must not be copied or shrunk in between.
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
    // All decisions are made while the entries are still in place; moving them out starts only
    // afterwards, as the callbacks read them by index. With 502 entries of which only the oldest
    // is protected, the second and third go.
    const auto keeps = HistoryPrune::kept(
        entries.size(), [&](std::size_t i) -> const std::string& { return entries[i].id; },
        [&](std::size_t i) -> const HistoryEntry& { return entries[i]; }, keeping);
    std::vector<HistoryEntry> result;
    result.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (keeps[i]) result.push_back(std::move(entries[i]));
    return result;
}

WidgetSummary CleanupHistory::widgetSummary(const std::vector<HistoryEntry>& entries) {
    // Walks from the newest entry back. If the last two freed 300 and then 0 bytes, the result is
    // 300 with the date of the earlier one.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const std::int64_t freed = WidgetFreed::of(*it);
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
        // A source that throws is treated like one that names no folder: the summary goes beside
        // the history.
        folder = widgetFolderSource_();
    } catch (...) {
    }
    const fs::path widgetFolder = folder.value_or(file_.parent_path());
    const fs::path widgetFile = widgetFolder / WidgetSummary::fileName;
    try {
        // In the history's own held folder, or in a widget folder held by the same rule.
        PrivateFolder elsewhere;
        // The descriptor already held is reused when both paths are lexically the same. Otherwise
        // `elsewhere` holds the widget's folder, declared out here so that the hold lasts until
        // the summary is written.
        int held = folder_;
        if (held < 0 || widgetFolder.lexically_normal() != file_.parent_path().lexically_normal()) {
            elsewhere = PrivateFolder::hold(widgetFolder, false);
            held = elsewhere.fd();
        }
        // The widget's folder is not created for the summary's sake; without a descriptor nothing
        // is written or announced.
        if (held < 0) return;
        // Compared at the whole seconds the file stores, so an unchanged summary is not rewritten.
        if (summary.writeIfChanged(held)) WidgetSummary::postDidChange(widgetFile);
    } catch (...) {
        // A widget file that cannot be written leaves the old one; the history itself is recorded.
    }
}

// Runs as the app starts: the file it decodes is kept like any read's, so the first removal after
// the start records without decoding the whole history again.
void CleanupHistory::refreshWidgetSummary() {
    try {
        locked(false, [this] {
            StoredHistory stored = StoredHistory::read(*this, false, false);
            // Nothing is known about freed bytes here, so the existing summary stays instead of
            // being overwritten with zero.
            if (stored.missing || stored.undecodable) return;
            // The newest entry that freed bytes; older entries are decoded only when a newer one
            // freed none.
            for (std::size_t i = stored.size(); i-- > 0;) {
                const HistoryEntry& entry = stored.at(i);
                if (const std::int64_t freed = WidgetFreed::of(entry); freed > 0)
                    return writeSummary(WidgetSummary{entry.date, freed});
            }
            // Reached only when the history was read and no entry freed anything; this replaces a
            // figure left from entries since removed.
            writeSummary(WidgetSummary{std::nullopt, 0});
        });
    } catch (...) {
    }
}

} // namespace kestrane
