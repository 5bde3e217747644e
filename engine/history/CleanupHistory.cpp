#include "engine/history/CleanupHistory.h"

#include "engine/foundation/CanonicalPath.h"
#include "engine/history/HistoryDecoder.h"
#include "engine/history/HistoryDocument.h"
#include "engine/history/HistoryFileCache.h"
#include "engine/history/HistoryPrune.h"
#include "engine/history/StoredHistory.h"
#include "engine/history/WidgetFreed.h"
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

// Writes the bytes atomically; the entries kept for the old bytes no longer apply.
void writeBytes(const fs::path& file, std::span<const std::string_view> pieces) {
    HistoryFileCache::forget(file);
    try {
        SuiteFile::writeAtomically(file, pieces);
    } catch (const SuiteFile::IoError& error) {
        throw Error(error.what());
    }
}

} // namespace

// --- Errors ---

CleanupHistory::HistoryError CleanupHistory::HistoryError::unreadable(std::string payload) {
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

std::shared_ptr<CleanupHistory> CleanupHistory::at(const fs::path& file, const fs::path& trashFolder,
                                                   WidgetFolderSource widgetFolder) {
    const std::string key = CanonicalPath::of(file);
    auto& shared = registry();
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

std::string CleanupHistory::encode(const Document& document) {
    return encode(document.version, document.entries);
}

std::string CleanupHistory::encode(std::int64_t version, const std::vector<HistoryEntry>& entries) {
    return HistoryDocument::encode(version, entries);
}

fs::path CleanupHistory::lockFile() const {
    return fs::path(file_.string() + ".lock");
}

CleanupHistory::FileLock::FileLock(const CleanupHistory& history, bool creatingFolder) {
    const fs::path folder = history.file_.parent_path();
    struct stat info {};
    const bool exists = ::stat(folder.c_str(), &info) == 0;
    // The paths of everything removed are nobody else's business: the folder is made private, and
    // one made before that is closed to others now.
    if (creatingFolder || exists) {
        if (const int error = PrivateFolder::ensure(folder))
            throw Error("Der Ordner „" + folder.filename().string() +
                        "“ konnte nicht angelegt werden: " + std::strerror(error));
    }
    if (!exists && !creatingFolder) return; // no folder, nothing to guard yet
    const fs::path lock = history.lockFile();
    fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) throw LockError(LockError::Code::fileWriteNoPermission, lock, errno);
    PrivateFolder::closeToOthers(fd_);
    int result = 0;
    do {
        result = ::flock(fd_, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        throw LockError(LockError::Code::fileLocking, lock, error);
    }
}

CleanupHistory::FileLock::~FileLock() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
}

CleanupHistory::Loaded CleanupHistory::load() {
    return StoredHistory::read(*this, true).loaded();
}

fs::path CleanupHistory::setAside() {
    if (auto moved = SuiteFile::setAside(file_)) return *moved;
    throw HistoryError::unreadable(std::strerror(errno));
}

std::vector<fs::path> CleanupHistory::setAsideFiles() const {
    const fs::path folder = file_.parent_path();
    const std::string prefix = baseName(file_) + "-unreadable-";
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    std::vector<fs::path> files;
    files.reserve(names.size());
    for (const auto& name : names)
        files.push_back(folder / name);
    return files;
}

void CleanupHistory::write(const std::vector<HistoryEntry>& entries) {
    const std::string bytes = encode(formatVersion, entries);
    const std::string_view whole(bytes);
    writeBytes(file_, {&whole, 1});
}

CleanupHistory::Contents CleanupHistory::contents() {
    auto loaded = locked(false, [this] { return StoredHistory::read(*this, false).loaded(); });
    std::reverse(loaded.entries.begin(), loaded.entries.end());
    return {std::move(loaded.entries), loaded.isNewer};
}

std::vector<HistoryEntry> CleanupHistory::entries() {
    return contents().entries;
}

CleanupHistory::RecordedEntry::RecordedEntry(std::string id, Date date, fs::path file,
                                             std::optional<SuiteFile::Stamp> stamp,
                                             HistoryFileCache::TextInFile text)
    : id_(std::move(id)), date_(date), file_(std::move(file)), stamp_(stamp), text_(std::move(text)) {}

const HistoryEntry& CleanupHistory::RecordedEntry::operator*() const {
    if (!decoded_) {
        if (const auto text = stamp_ ? text_.read(file_, *stamp_) : std::nullopt) {
            decoded_ = HistoryDocument::decodeText(*text);
        } else {
            // The file was written again since: the entry as it holds it now.
            SuiteFile::Stamp ignored;
            std::string bytes;
            try {
                bytes = SuiteFile::readAll(file_, HistoryDecoder::padding(), ignored);
            } catch (const SuiteFile::IoError& error) {
                throw HistoryError::unreadable(std::strerror(error.errorNumber()));
            }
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
        folder = widgetFolderSource_();
    } catch (...) {
    }
    const fs::path widgetFile = folder.value_or(file_.parent_path()) / WidgetSummary::fileName;
    try {
        // Compared at the whole seconds the file stores, so an unchanged summary is not rewritten.
        if (summary.writeIfChanged(widgetFile)) WidgetSummary::postDidChange(widgetFile);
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
            if (stored.missing || stored.undecodable) return;
            // The newest entry that freed bytes; older entries are decoded only when a newer one
            // freed none.
            for (std::size_t i = stored.size(); i-- > 0;) {
                const HistoryEntry& entry = stored.at(i);
                if (const std::int64_t freed = WidgetFreed::of(entry); freed > 0)
                    return writeSummary(WidgetSummary{entry.date, freed});
            }
            writeSummary(WidgetSummary{std::nullopt, 0});
        });
    } catch (...) {
    }
}

} // namespace kestrane
