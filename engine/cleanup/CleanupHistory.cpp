#include "engine/cleanup/CleanupHistory.h"

#include "engine/cleanup/HistoryCodingError.h"
#include "engine/cleanup/HistoryDecoder.h"
#include "engine/cleanup/HistoryFileCache.h"
#include "engine/cleanup/HistoryId.h"
#include "engine/foundation/CanonicalPath.h"
#include "shared/widgets/JsonText.h"
#include "shared/widgets/SuiteFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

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

std::int64_t saturatingAdd(std::int64_t sum, std::int64_t size) {
    std::int64_t result = 0;
    if (__builtin_add_overflow(sum, size, &result)) return std::numeric_limits<std::int64_t>::max();
    return result;
}

// Bytes an entry still frees for the widget: deleted and released items, and trashed items not
// put back. Sizes of 0 or below add nothing; the sum stops at the largest value instead of wrapping.
std::int64_t freedForWidget(const HistoryEntry& entry) {
    std::int64_t sum = 0;
    for (const auto& item : entry.items) {
        if (!item.outcome || item.size <= 0) continue;
        const auto outcome = *item.outcome;
        const bool counts = outcome == HistoryItem::Outcome::deleted ||
                            outcome == HistoryItem::Outcome::released ||
                            (outcome == HistoryItem::Outcome::trashed && !item.restoredAt);
        if (counts) sum = saturatingAdd(sum, item.size);
    }
    return sum;
}

bool stillInTrash(const HistoryItem& item) {
    if (item.outcome != HistoryItem::Outcome::trashed || item.restoredAt || !item.trashPath || !item.fileID)
        return false;
    const auto found = CleanupHistory::fileID(*item.trashPath);
    return found && *found == *item.fileID;
}

std::string baseName(const fs::path& file) {
    return file.stem().string();
}

constexpr std::string_view documentStart = R"({"entries":[)";
constexpr std::string_view documentEnd = R"(],"version":)";

// Where one entry's text lies in a buffer: offset and length.
using Span = std::pair<std::size_t, std::size_t>;

// The document's bytes: sorted keys, compact, "\/", whole-second UTC dates.
std::string encodeDocument(std::int64_t version, const std::vector<HistoryEntry>& entries) {
    // Room for the keys, ids and numbers plus the texts, so the buffer grows once at most.
    std::size_t estimate = 64;
    for (const auto& entry : entries) {
        estimate += 160 + (entry.subject ? entry.subject->size() : 0);
        for (const auto& item : entry.items)
            estimate += 200 + item.originalPath.size() + (item.trashPath ? item.trashPath->size() : 0) +
                        (item.message ? item.message->size() : 0) + (item.place ? item.place->size() : 0);
    }
    std::string out;
    out.reserve(estimate + estimate / 8);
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

// A document as the pieces it is written from: the kept entries' texts where they lie, and what
// is encoded anew (the start, the entries without a text, the end) in one new buffer. Texts
// that lay side by side in the file they were read from are written as one piece.
struct DocumentPieces {
    std::vector<std::shared_ptr<const std::string>> buffers; // every buffer a piece lies in
    std::vector<std::string_view> pieces;
    std::vector<std::string_view> texts;  // each entry's text
    std::vector<std::size_t> textOffsets; // where it lies in the document
    std::size_t size = 0;

    static DocumentPieces of(std::int64_t version, const std::vector<HistoryEntry>& entries,
                             const std::vector<std::string_view>& texts,
                             std::vector<std::shared_ptr<const std::string>> earlier) {
        auto fresh = std::make_shared<std::string>();
        fresh->append(documentStart);
        std::vector<Span> spans(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (i < texts.size() && !texts[i].empty()) continue;
            const std::size_t start = fresh->size();
            entries[i].appendJson(*fresh);
            spans[i] = {start, fresh->size() - start};
        }
        const std::size_t end = fresh->size();
        fresh->append(documentEnd);
        JsonText::appendInteger(*fresh, version);
        *fresh += '}';

        DocumentPieces out;
        const std::string_view encoded(*fresh);
        out.texts.reserve(entries.size());
        out.textOffsets.reserve(entries.size());
        out.add(encoded.substr(0, documentStart.size()));
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::string_view text = i < texts.size() && !texts[i].empty()
                                              ? texts[i]
                                              : encoded.substr(spans[i].first, spans[i].second);
            if (i > 0) {
                // The comma between two texts read side by side is in their buffer already.
                const std::string_view last = out.pieces.back();
                if (last.data() + last.size() + 1 == text.data() && last.data()[last.size()] == ',')
                    out.add(std::string_view(text.data() - 1, 1));
                else
                    out.add(",");
            }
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

    // Each record adds a buffer; beyond a few, the text is joined into one, so that a long run
    // of records neither keeps old buffers alive for a few entries nor writes ever more pieces.
    void keepFewBuffers() {
        constexpr std::size_t mostBuffers = 16;
        if (buffers.size() <= mostBuffers) return;
        auto joined = std::make_shared<std::string>();
        joined->reserve(size);
        for (const auto piece : pieces)
            joined->append(piece);
        const std::string_view whole(*joined);
        for (std::size_t i = 0; i < texts.size(); ++i)
            texts[i] = whole.substr(textOffsets[i], texts[i].size());
        pieces = {whole};
        buffers = {std::move(joined)};
    }

private:
    void add(std::string_view piece) {
        size += piece.size();
        if (!pieces.empty()) {
            auto& last = pieces.back();
            if (last.data() + last.size() == piece.data()) {
                last = std::string_view(last.data(), last.size() + piece.size());
                return;
            }
        }
        pieces.push_back(piece);
    }
};

// The entries with, for each, its text in the file when that is exactly what encoding it gives
// (then it is written again as it is), and the buffers those texts lie in.
struct LoadedFile {
    CleanupHistory::Loaded loaded;
    std::vector<std::shared_ptr<const std::string>> buffers;
    std::vector<std::string_view> texts;
};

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

// Reads the file under the store's lock. While it still holds what this process last decoded or
// wrote, the entries kept for it are taken (the caller writes the file anew) or copied instead of
// decoding the file again; a decoded file is kept for the next read.
LoadedFile loadFile(CleanupHistory& history, bool take) {
    if (auto kept = HistoryFileCache::entries(history.file(), take))
        return {{std::move(kept->entries), std::nullopt, false},
                std::move(kept->buffers),
                std::move(kept->texts)};
    auto bytes = std::make_shared<std::string>();
    SuiteFile::Stamp stamp;
    try {
        *bytes = SuiteFile::readAll(history.file(), HistoryDecoder::padding(), stamp);
    } catch (const SuiteFile::IoError& error) {
        if (error.errorNumber() == ENOENT) return {};
        // The file is there but cannot be read (permissions, I/O): moving it aside would hide
        // every restorable item behind a new, empty history, so the caller learns of it instead.
        throw CleanupHistory::HistoryError::unreadable(std::strerror(error.errorNumber()));
    }

    // Straight into the records: the tree of a large history costs many times its bytes.
    auto decoded = HistoryDecoder::decode(*bytes, bytes->capacity());
    // Not JSON, not an object, or no integer version: not a history this app can judge.
    if (!decoded.version) return {{{}, history.setAside(), false}, {}, {}};
    const bool isNewer = *decoded.version > CleanupHistory::formatVersion;
    if (!decoded.decodes(isNewer)) {
        if (isNewer) throw CleanupHistory::HistoryError::newerVersion();
        return {{{}, history.setAside(), false}, {}, {}};
    }
    if (isNewer) return {{std::move(decoded.entries), std::nullopt, true}, {}, {}};
    auto texts = canonicalTexts(decoded.entries, std::move(decoded.texts));
    if (!take) {
        // Kept for the record that usually follows a read of the history.
        HistoryFileCache::keep(history.file(), stamp, {decoded.entries, {bytes}, {*bytes}, texts});
    }
    return {{std::move(decoded.entries), std::nullopt, false}, {std::move(bytes)}, std::move(texts)};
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

// Brings a date to the form reading it back gives; false when the file cannot hold it.
bool readBack(HistoryEntry::Date& date) {
    const auto stored = JsonText::parseIsoDate(JsonText::isoDate(date));
    if (!stored) return false;
    date = *stored;
    return true;
}

bool readsBackAsIs(const std::optional<std::string>& text) {
    return !text || JsonText::isValidUtf8(*text);
}

// Brings a recorded entry to exactly what decoding its written text gives (whole-second dates);
// false when it would read back otherwise (a text that is not UTF-8 is written as U+FFFD). Its
// ids, area and outcomes are canonical and known: it was just encoded.
bool asReadBack(HistoryEntry& entry) {
    if (!readBack(entry.date) || !readsBackAsIs(entry.subject)) return false;
    for (auto& item : entry.items) {
        if (!JsonText::isValidUtf8(item.originalPath) || !readsBackAsIs(item.trashPath) ||
            !readsBackAsIs(item.message) || !readsBackAsIs(item.place))
            return false;
        if (item.restoredAt && !readBack(*item.restoredAt)) return false;
    }
    return true;
}

// The Trash places of a removal by the exact text of their original path, in a hash map: the
// map of the result compares paths component by component, which dominates recording a large
// removal. An exact text match finds the same place; the result's map is asked only for another
// spelling of a path.
class TrashPlaces {
public:
    explicit TrashPlaces(const std::map<fs::path, TrashPlacement>& places) : places_(places) {
        byText_.reserve(places.size());
        for (const auto& [url, placement] : places)
            byText_.emplace(std::string_view(url.native()), &placement);
    }

    const TrashPlacement* find(const fs::path& url) const {
        if (const auto found = byText_.find(std::string_view(url.native())); found != byText_.end())
            return found->second;
        const auto slow = places_.find(url);
        return slow == places_.end() ? nullptr : &slow->second;
    }

private:
    const std::map<fs::path, TrashPlacement>& places_;
    std::unordered_map<std::string_view, const TrashPlacement*> byText_;
};

// Which entries the prune keeps, oldest first: the designed walk from the oldest, which removes
// every entry that is neither `keeping` nor has an item still in the Trash, until no more than
// 500 remain (the Trash is looked at only for candidates).
std::vector<bool> kept(const std::vector<HistoryEntry>& entries, const std::string& keeping) {
    std::vector<bool> keeps(entries.size(), true);
    const std::size_t limit = CleanupHistory::maximumEntries;
    if (entries.size() <= limit) return keeps;
    std::size_t excess = entries.size() - limit;
    for (std::size_t i = 0; i < entries.size() && excess > 0; ++i) {
        const auto& entry = entries[i];
        if (entry.id != keeping && std::none_of(entry.items.begin(), entry.items.end(), stillInTrash)) {
            keeps[i] = false;
            --excess;
        }
    }
    return keeps;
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
    return encodeDocument(version, entries);
}

fs::path CleanupHistory::lockFile() const {
    return fs::path(file_.string() + ".lock");
}

CleanupHistory::FileLock::FileLock(const CleanupHistory& history, bool creatingFolder) {
    const fs::path folder = history.file_.parent_path();
    if (creatingFolder) {
        std::error_code error;
        fs::create_directories(folder, error);
        if (error)
            throw Error("Der Ordner „" + folder.filename().string() +
                        "“ konnte nicht angelegt werden: " + error.message());
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return; // no folder, nothing to guard yet
    const fs::path lock = history.lockFile();
    fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) throw LockError(LockError::Code::fileWriteNoPermission, lock, errno);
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
    return loadFile(*this, true).loaded;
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
    auto loaded = locked(false, [this] { return loadFile(*this, false).loaded; });
    std::reverse(loaded.entries.begin(), loaded.entries.end());
    return {std::move(loaded.entries), loaded.isNewer};
}

std::vector<HistoryEntry> CleanupHistory::entries() {
    return contents().entries;
}

CleanupHistory::Recorded CleanupHistory::record(const CleanupResult& result, AppArea area,
                                                const std::optional<std::string>& subject,
                                                const std::optional<std::string>& into, Date date) {
    std::vector<HistoryItem> items;
    items.reserve(result.trashed.size() + result.deleted.size() + result.refused.size() +
                  result.failed.size());
    const auto add = [&items](const ScanItem& scanItem, HistoryItem::Outcome outcome) -> HistoryItem& {
        HistoryItem item;
        item.originalPath = scanItem.url().string();
        item.size = scanItem.size();
        item.outcome = outcome;
        return items.emplace_back(std::move(item));
    };
    const TrashPlaces places(result.trashLocations);
    for (const auto& scanItem : result.trashed) {
        HistoryItem& item = add(scanItem, HistoryItem::Outcome::trashed);
        if (const TrashPlacement* found = places.find(scanItem.url())) {
            item.trashPath = found->url.string();
            item.fileID = found->fileID;
        }
    }
    for (const auto& scanItem : result.deleted)
        add(scanItem, HistoryItem::Outcome::deleted);
    for (const auto& scanItem : result.refused)
        add(scanItem, HistoryItem::Outcome::refused);
    for (const auto& failed : result.failed)
        add(failed.item, HistoryItem::Outcome::failed).message = failed.message;

    if (items.empty()) return {};
    return recordItems(std::move(items), area, subject, into, date);
}

CleanupHistory::Recorded CleanupHistory::record(const CloudReleaseResult& result, AppArea area,
                                                const std::map<std::string, std::string>& places, Date date) {
    std::vector<HistoryItem> items;
    items.reserve(result.released.size() + result.skipped.size());
    const auto add = [&](const ScanItem& scanItem, HistoryItem::Outcome outcome) -> HistoryItem& {
        HistoryItem item;
        item.originalPath = scanItem.url().string();
        item.size = scanItem.size();
        item.outcome = outcome;
        if (const auto place = places.find(scanItem.url().parent_path().string()); place != places.end())
            item.place = place->second;
        return items.emplace_back(std::move(item));
    };
    for (const auto& scanItem : result.released)
        add(scanItem, HistoryItem::Outcome::released);
    for (const auto& skipped : result.skipped)
        add(skipped.item, HistoryItem::Outcome::notReleased).message = skipped.reason.text();

    if (items.empty()) return {};
    return recordItems(std::move(items), area, std::nullopt, std::nullopt, date);
}

CleanupHistory::Recorded CleanupHistory::recordItems(std::vector<HistoryItem> items, AppArea area,
                                                     const std::optional<std::string>& subject,
                                                     const std::optional<std::string>& into, Date date) {
    auto ids = HistoryId::make(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        items[i].id = std::move(ids[i]);
    return locked(true, [&]() -> Recorded {
        LoadedFile file = loadFile(*this, true);
        if (file.loaded.isNewer) throw HistoryError::newerVersion();
        auto& entries = file.loaded.entries;
        auto& texts = file.texts;
        texts.resize(entries.size());

        const std::optional<std::string> target = into ? HistoryId::canonical(*into) : std::nullopt;
        auto existing = target ? std::find_if(entries.begin(), entries.end(),
                                              [&](const HistoryEntry& entry) { return entry.id == *target; })
                               : entries.end();
        std::string recordedId;
        if (existing != entries.end()) {
            existing->items.insert(existing->items.end(), std::make_move_iterator(items.begin()),
                                   std::make_move_iterator(items.end()));
            recordedId = existing->id;
            texts[static_cast<std::size_t>(existing - entries.begin())] = {}; // changed: encoded anew
        } else {
            HistoryEntry entry;
            entry.id = HistoryId::make();
            entry.date = date;
            entry.area = area;
            entry.subject = subject;
            entry.items = std::move(items);
            recordedId = entry.id;
            entries.push_back(std::move(entry));
            texts.emplace_back();
        }

        // Pruned as designed; the texts go with their entries.
        const auto keeps = kept(entries, recordedId);
        std::size_t next = 0;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (!keeps[i]) continue;
            if (next != i) {
                entries[next] = std::move(entries[i]);
                texts[next] = texts[i];
            }
            ++next;
        }
        entries.resize(next);
        texts.resize(next);

        // Only what changed is encoded; every other entry is written as the bytes it was read
        // from, where they lie: the file is written without building its text anew.
        auto document = DocumentPieces::of(formatVersion, entries, texts, std::move(file.buffers));
        writeBytes(file_, document.pieces);
        writeWidgetSummary(entries);

        Recorded recorded;
        recorded.setAside = file.loaded.setAside;
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            if (it->id == recordedId) {
                recorded.entry = *it;
                // Every other entry is as decoded, so keeping them spares the next read of this
                // file its decoding, when the recorded entry reads back as it now stands.
                if (!asReadBack(*it)) break;
                const auto stamp = SuiteFile::stampOf(file_);
                if (!stamp || stamp->size != static_cast<std::int64_t>(document.size)) break;
                document.keepFewBuffers();
                HistoryFileCache::keep(file_, *stamp,
                                       {std::move(entries), std::move(document.buffers),
                                        std::move(document.pieces), std::move(document.texts)});
                break;
            }
        return recorded;
    });
}

std::vector<HistoryEntry> CleanupHistory::prune(std::vector<HistoryEntry> entries,
                                                const std::string& keeping) {
    const auto keeps = kept(entries, keeping);
    std::vector<HistoryEntry> result;
    result.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (keeps[i]) result.push_back(std::move(entries[i]));
    return result;
}

WidgetSummary CleanupHistory::widgetSummary(const std::vector<HistoryEntry>& entries) {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const std::int64_t freed = freedForWidget(*it);
        if (freed > 0) return WidgetSummary{it->date, freed};
    }
    return WidgetSummary{std::nullopt, 0};
}

void CleanupHistory::writeWidgetSummary(const std::vector<HistoryEntry>& entries) {
    std::optional<fs::path> folder;
    try {
        folder = widgetFolderSource_();
    } catch (...) {
    }
    const fs::path widgetFile = folder.value_or(file_.parent_path()) / WidgetSummary::fileName;
    try {
        // Compared at the whole seconds the file stores, so an unchanged summary is not rewritten.
        if (widgetSummary(entries).writeIfChanged(widgetFile)) WidgetSummary::postDidChange(widgetFile);
    } catch (...) {
        // A widget file that cannot be written leaves the old one; the history itself is recorded.
    }
}

void CleanupHistory::refreshWidgetSummary() {
    try {
        locked(false, [this] {
            std::string bytes;
            try {
                bytes = SuiteFile::readAll(file_);
            } catch (const SuiteFile::IoError&) {
                return;
            }
            const auto decoded = HistoryDecoder::decode(bytes);
            if (decoded.decodes(true)) writeWidgetSummary(decoded.entries);
        });
    } catch (...) {
    }
}

} // namespace kestrane
