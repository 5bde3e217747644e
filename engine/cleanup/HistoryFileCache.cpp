/*
 * Keeps the last known snapshot of each history file in memory, for the life of the process, and
 * hands it out only while the file still matches. keep stores a snapshot under the file's path,
 * entries verifies and returns it, and forget drops it; the three share one map behind one mutex.
 * The file's stamp is the first test, but a stamp whose clock tick may still be running proves
 * little, so such a snapshot is also compared byte for byte. A failed test erases the kept
 * snapshot and gives the caller nothing.
 */
#include "engine/cleanup/HistoryFileCache.h"

#include <chrono>
#include <map>
#include <mutex>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

// Longer than the coarse clock tick file times are taken from, with room to spare.
constexpr std::int64_t tickNanoseconds = 50'000'000;

std::int64_t nowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Whether a change made from now on would surely get another modification time than `stamp`.
bool tickHasPassed(const SuiteFile::Stamp& stamp) {
    // A stamp of 1,000,000,000 counts as passed from 1,050,000,001 on. A modification time in the
    // future never passes until the clock catches up, so such a file keeps being compared by its
    // bytes.
    return nowNanoseconds() > stamp.modified + tickNanoseconds;
}

struct Kept {
    SuiteFile::Stamp stamp;
    // True while the file could still change without its stamp changing.
    bool checksBytes = false;
    HistoryFileCache::Snapshot snapshot;
};

struct Files {
    std::mutex lock;
    std::map<std::string, Kept> kept;
};

Files& files() {
    static Files shared;
    return shared;
}

bool holdsSameBytes(const fs::path& file, const std::vector<std::string_view>& pieces) {
    std::string bytes;
    try {
        bytes = SuiteFile::readAll(file);
    } catch (const SuiteFile::IoError&) {
        return false;
    }
    std::string_view rest(bytes);
    for (const auto piece : pieces) {
        // substr shortens at the end of the text, so a file that is too short fails this
        // comparison before remove_prefix could run past the end.
        if (rest.substr(0, piece.size()) != piece) return false;
        rest.remove_prefix(piece.size());
    }
    return rest.empty();
}

// Reads the text left in the file back into memory; false when the file no longer holds it.
bool readBack(const fs::path& file, const SuiteFile::Stamp& stamp, HistoryFileCache::Snapshot& snapshot) {
    if (!snapshot.inFile) return true;
    const auto& left = *snapshot.inFile;
    auto text = left.text.read(file, stamp);
    if (!text) return false;
    // The views stored below point into this string. It lives on the heap and the snapshot owns a
    // share of it, so the views stay valid when the snapshot is moved.
    auto buffer = std::make_shared<const std::string>(std::move(*text));
    snapshot.texts[left.entry] = *buffer;
    snapshot.pieces[left.piece] = *buffer;
    snapshot.buffers.push_back(std::move(buffer));
    // Must come last, because `left` refers into the value destroyed here.
    snapshot.inFile.reset();
    return true;
}

} // namespace

std::size_t HistoryFileCache::TextInFile::size() const {
    std::size_t sum = 0;
    for (const auto& part : parts)
        sum += part.first;
    return sum;
}

std::size_t HistoryFileCache::TextInFile::hash(std::string_view part) {
    // std::hash is only comparable within one run of the program, so these values must not be
    // stored on disk.
    return std::hash<std::string_view>{}(part);
}

std::optional<std::string> HistoryFileCache::TextInFile::read(const fs::path& file,
                                                              const SuiteFile::Stamp& stamp) const {
    // The parts lie back to back: lengths 10 and 5 at offset 100 read bytes 100 to 114, and each
    // slice must then match its own hash.
    auto text = SuiteFile::readRange(file, stamp, offset, size());
    if (!text) return std::nullopt;
    std::string_view rest(*text);
    for (const auto& [length, expected] : parts) {
        if (hash(rest.substr(0, length)) != expected) return std::nullopt;
        rest.remove_prefix(length);
    }
    return text;
}

std::optional<HistoryFileCache::Snapshot> HistoryFileCache::entries(const fs::path& file, bool take) {
    auto& shared = files();
    std::lock_guard guard(shared.lock);
    const auto found = shared.kept.find(file.string());
    if (found == shared.kept.end()) return std::nullopt;
    Kept& kept = found->second;
    if (SuiteFile::stampOf(file) != kept.stamp) {
        shared.kept.erase(found);
        return std::nullopt;
    }
    // Must run before the byte comparison, which needs every piece in memory.
    if (!readBack(file, kept.stamp, kept.snapshot)) {
        shared.kept.erase(found);
        return std::nullopt;
    }
    if (kept.checksBytes) {
        // The clock is read before the bytes. Read afterwards, it could end the checks although a
        // change slipped in during the same tick, just after the comparison.
        const bool passed = tickHasPassed(kept.stamp);
        if (!holdsSameBytes(file, kept.snapshot.pieces)) {
            shared.kept.erase(found);
            return std::nullopt;
        }
        // From here on any change gets a later modification time than the kept one.
        if (passed) kept.checksBytes = false;
    }
    if (!take) return kept.snapshot;
    // Moved out before the erase, since `kept` lives in the map node that erase destroys.
    auto snapshot = std::move(kept.snapshot);
    shared.kept.erase(found);
    return snapshot;
}

void HistoryFileCache::keep(const fs::path& file, SuiteFile::Stamp stamp, Snapshot snapshot) {
    auto& shared = files();
    // Waiting for the lock after this reading can only leave the byte check on longer than needed.
    const bool checksBytes = !tickHasPassed(stamp);
    std::lock_guard guard(shared.lock);
    shared.kept.insert_or_assign(file.string(), Kept{stamp, checksBytes, std::move(snapshot)});
}

void HistoryFileCache::forget(const fs::path& file) {
    auto& shared = files();
    std::lock_guard guard(shared.lock);
    shared.kept.erase(file.string());
}

} // namespace kestrane
