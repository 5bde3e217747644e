#include "engine/history/HistoryFileCache.h"

#include "platform/WorkerPool.h"

#include <chrono>
#include <map>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

// Longer than the coarse clock tick file times are taken from, with room to spare.
constexpr std::int64_t tickNanoseconds = 50'000'000;

// From then on a change surely gets another modification time than `stamp`.
std::chrono::system_clock::time_point tickEnd(const SuiteFile::Stamp& stamp) {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::nanoseconds(stamp.modified + tickNanoseconds)));
}

bool tickHasPassed(const SuiteFile::Stamp& stamp) {
    return std::chrono::system_clock::now() > tickEnd(stamp);
}

struct Kept {
    SuiteFile::Stamp stamp;
    bool checksBytes = false;
    std::uint64_t generation = 0; // tells this snapshot from one kept later for the same file
    HistoryFileCache::Snapshot snapshot;
};

struct Files {
    std::mutex lock;
    std::map<std::string, Kept> kept;
    std::uint64_t generations = 0;
};

// Never destroyed: a check still waiting for its tick when the process ends must find it. A child
// forked while a check held the lock would wait for it forever, so the lock is taken around every
// fork; the child has none of the checks and makes them itself when it reads.
Files& files() {
    static Files* const shared = [] {
        auto* made = new Files;
        ::pthread_atfork([] { files().lock.lock(); }, [] { files().lock.unlock(); },
                         [] { files().lock.unlock(); });
        return made;
    }();
    return *shared;
}

// The snapshot kept for `file` while it is the one of `generation`; null once replaced or taken.
Kept* keptOf(Files& shared, const fs::path& file, std::uint64_t generation) {
    const auto found = shared.kept.find(file.string());
    return found == shared.kept.end() || found->second.generation != generation ? nullptr : &found->second;
}

// Whether the file, as it has `stamp`, holds the pieces one after the other; where a record left
// its entry's text in the file (an empty piece), that text is checked part by part against the
// hashes it was written with, as reading it back would.
bool holdsSameBytes(const fs::path& file, const SuiteFile::Stamp& stamp,
                    const std::vector<std::string_view>& pieces,
                    const std::optional<HistoryFileCache::Snapshot::LeftInFile>& left) {
    std::string bytes;
    SuiteFile::Stamp read;
    try {
        bytes = SuiteFile::readAll(file, 0, read);
    } catch (const SuiteFile::IoError&) {
        return false;
    }
    if (read != stamp) return false;
    std::string_view rest(bytes);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (left && i == left->piece) {
            const std::size_t size = left->text.size();
            if (left->text.offset != bytes.size() - rest.size() || !left->text.holds(rest.substr(0, size)))
                return false;
            rest.remove_prefix(size);
            continue;
        }
        if (rest.substr(0, pieces[i].size()) != pieces[i]) return false;
        rest.remove_prefix(pieces[i].size());
    }
    return rest.empty();
}

// Compares the bytes of a snapshot kept right after its file was written once the clock tick of
// its stamp has passed, off the caller's thread: otherwise the next read or record, seconds or
// hours later, would read the whole file for it. A snapshot replaced or taken meanwhile is left
// to whoever has it.
void checkOnceTheTickHasPassed(const fs::path& file, SuiteFile::Stamp stamp, std::uint64_t generation) {
    WorkerPool::process().post([file, stamp, generation] {
        std::this_thread::sleep_until(tickEnd(stamp) + std::chrono::milliseconds(1));
        auto& shared = files();
        std::vector<std::shared_ptr<const std::string>> buffers;
        std::vector<std::string_view> pieces;
        std::optional<HistoryFileCache::Snapshot::LeftInFile> left;
        std::optional<HistoryFileCache::Snapshot::AllInFile> all;
        {
            std::lock_guard guard(shared.lock);
            const Kept* kept = keptOf(shared, file, generation);
            if (kept == nullptr || !kept->checksBytes) return;
            buffers = kept->snapshot.buffers; // keeps the pieces' bytes while they are compared
            pieces = kept->snapshot.pieces;
            left = kept->snapshot.inFile;
            all = kept->snapshot.allInFile;
        }
        bool same = false;
        if (all) {
            const auto held = SuiteFile::HeldFile::open(file, stamp);
            same = held && all->text.isIn(*held);
        } else {
            same = holdsSameBytes(file, stamp, pieces, left);
        }
        std::lock_guard guard(shared.lock);
        Kept* kept = keptOf(shared, file, generation);
        if (kept == nullptr) return;
        if (same)
            kept->checksBytes = false;
        else
            shared.kept.erase(file.string());
    });
}

// Reads the text a record left in the file back into memory; false when the file no longer holds it.
bool readBack(const fs::path& file, const SuiteFile::Stamp& stamp, HistoryFileCache::Snapshot& snapshot) {
    if (!snapshot.inFile) return true;
    const auto& left = *snapshot.inFile;
    auto text = left.text.read(file, stamp);
    if (!text) return false;
    auto buffer = std::make_shared<const std::string>(std::move(*text));
    snapshot.texts[left.entry] = *buffer;
    snapshot.pieces[left.piece] = *buffer;
    snapshot.buffers.push_back(std::move(buffer));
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
    return std::hash<std::string_view>{}(part);
}

std::optional<std::string> HistoryFileCache::TextInFile::read(const fs::path& file,
                                                              const SuiteFile::Stamp& stamp) const {
    auto text = SuiteFile::readRange(file, stamp, offset, size());
    if (!text || !holds(*text)) return std::nullopt;
    return text;
}

bool HistoryFileCache::TextInFile::isIn(const SuiteFile::HeldFile& file) const {
    std::uint64_t at = offset;
    for (const auto& [length, expected] : parts) {
        const auto part = file.read(at, length);
        if (!part || hash(*part) != expected) return false;
        at += length;
    }
    return true;
}

bool HistoryFileCache::TextInFile::holds(std::string_view text) const {
    if (text.size() != size()) return false;
    for (const auto& [length, expected] : parts) {
        if (hash(text.substr(0, length)) != expected) return false;
        text.remove_prefix(length);
    }
    return true;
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
    if (kept.snapshot.allInFile) {
        if (!take) return std::nullopt;
        // A whole text found while its stamp's clock tick had surely passed is what the file holds
        // as long as it has that stamp, as a text kept in memory would be.
        auto source = SuiteFile::HeldFile::open(file, kept.stamp);
        if (!source || (kept.checksBytes && !kept.snapshot.allInFile->text.isIn(*source))) {
            shared.kept.erase(found);
            return std::nullopt;
        }
        auto snapshot = std::move(kept.snapshot);
        snapshot.allInFile->source = std::move(source);
        shared.kept.erase(found);
        return snapshot;
    }
    if (!readBack(file, kept.stamp, kept.snapshot)) {
        shared.kept.erase(found);
        return std::nullopt;
    }
    if (kept.checksBytes) {
        const bool passed = tickHasPassed(kept.stamp);
        if (!holdsSameBytes(file, kept.stamp, kept.snapshot.pieces, std::nullopt)) {
            shared.kept.erase(found);
            return std::nullopt;
        }
        // From here on any change gets a later modification time than the kept one.
        if (passed) kept.checksBytes = false;
    }
    if (!take) return kept.snapshot;
    auto snapshot = std::move(kept.snapshot);
    shared.kept.erase(found);
    return snapshot;
}

void HistoryFileCache::keep(const fs::path& file, SuiteFile::Stamp stamp, Snapshot snapshot) {
    auto& shared = files();
    const bool checksBytes = !tickHasPassed(stamp);
    std::lock_guard guard(shared.lock);
    const std::uint64_t generation = ++shared.generations;
    shared.kept.insert_or_assign(file.string(), Kept{stamp, checksBytes, generation, std::move(snapshot)});
    if (checksBytes) checkOnceTheTickHasPassed(file, stamp, generation);
}

void HistoryFileCache::forget(const fs::path& file) {
    auto& shared = files();
    std::lock_guard guard(shared.lock);
    shared.kept.erase(file.string());
}

} // namespace kestrane
