// Times the clean-up history against the plain cost of its file, for two shapes of history (500
// entries of 1,000 items, 20 entries of 200,000 items):
// - load (lock, read, decode) next to a plain read of the file plus building the same entries in
//   memory, and the peak memory of the load next to the file's size and the entries' memory;
// - recording one small entry into that history, next to write() + fsync() of the resulting file
//   and an atomic write of it over a file of the same size (the record replaces the history, and
//   freeing the old file's blocks is part of that), right after a load (the steady state: the
//   store keeps what it read) and from a cold store;
// - recording one removal of 200,000 items into an empty history, next to a plain write() + fsync
//   and an atomic write (temporary file, fsync, rename, folder fsync) of the same bytes.
// A record also rewrites the small widget summary when it changed, with its own fsyncs; that
// write is timed alone as well, so each figure is also given without it.
// Each history is measured in a process of its own, so peak memory is its own.
//
//   history_bench [--entries N --items N] [--removal N]
//
// Run in a release build without sanitizers.
#include "engine/cleanup/CleanupHistory.h"
#include "engine/cleanup/HistoryId.h"
#include "shared/widgets/SuiteFile.h"
#include "shared/widgets/WidgetSummary.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace kestrane;
using Clock = std::chrono::steady_clock;

namespace {

double millisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string itemPath(int entry, int item) {
    return "/home/user/Library/Caches/com.example.app" + std::to_string(entry) + "/Cache_Data/f_" +
           std::to_string(item);
}

std::string trashPath(int entry, int item) {
    return "/home/user/.local/share/Trash/files/f_" + std::to_string(entry) + "_" + std::to_string(item);
}

// The cost of the bytes alone: one write() of the whole text and an fsync.
double plainWrite(const fs::path& file, const std::string& bytes) {
    const auto start = Clock::now();
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) std::abort();
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
    const double millis = millisSince(start);
    fs::remove(file);
    return millis;
}

// The cost of the same bytes written as the history writes them: a temporary file, fsync, rename
// and an fsync of the folder. With `replacing`, the rename replaces a file of the same size, as a
// record into an existing history does (the old file's blocks are freed within the write).
double atomicWrite(const fs::path& file, const std::string& bytes, bool replacing) {
    if (replacing) SuiteFile::writeAtomically(file, bytes);
    const auto start = Clock::now();
    SuiteFile::writeAtomically(file, bytes);
    const double millis = millisSince(start);
    fs::remove(file);
    return millis;
}

// The cost of rewriting the widget summary once, as a record does when the summary changed.
double widgetWrite(const fs::path& folder) {
    fs::create_directories(folder);
    const fs::path file = folder / WidgetSummary::fileName;
    const auto start = Clock::now();
    WidgetSummary{std::chrono::system_clock::now(), 4096}.writeIfChanged(file);
    const double millis = millisSince(start);
    fs::remove(file);
    return millis;
}

// Kilobytes of this process's memory: resident now ("VmRSS") or at its peak ("VmHWM").
long memoryKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size() + 1);
    return -1;
}

// Starts a new peak at what is resident now.
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

void report(const char* what, double millis, std::uintmax_t bytes) {
    std::printf("  %-60s %9.1f ms  %9.2f MB\n", what, millis, static_cast<double>(bytes) / 1e6);
}

std::vector<HistoryEntry> makeEntries(int entries, int items, std::chrono::system_clock::time_point now) {
    std::vector<HistoryEntry> list;
    list.reserve(static_cast<std::size_t>(entries));
    for (int e = 0; e < entries; ++e) {
        HistoryEntry entry{HistoryId::make(), now, AppArea::systemJunk, "Systemmüll", {}};
        entry.items.reserve(static_cast<std::size_t>(items));
        for (int i = 0; i < items; ++i) {
            HistoryItem item;
            item.id = HistoryId::make();
            item.originalPath = itemPath(e, i);
            item.size = 4096 + i;
            item.outcome = HistoryItem::Outcome::trashed;
            item.trashPath = trashPath(e, i);
            item.fileID = HistoryItem::FileID{2049, static_cast<std::uint64_t>(e) * 1'000'000 + i};
            entry.items.push_back(std::move(item));
        }
        list.push_back(std::move(entry));
    }
    return list;
}

void measureHistory(const fs::path& folder, int entries, int items) {
    std::printf("\nHistory of %d entries x %d items\n", entries, items);
    fs::create_directories(folder);
    const fs::path file = folder / "history.json";
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    std::uintmax_t size = 0;
    {
        auto document = makeEntries(entries, items, now);
        SuiteFile::writeAtomically(file, CleanupHistory::encode(CleanupHistory::formatVersion, document));
        size = fs::file_size(file);
    }

    // The floor: read the bytes, and build the same entries in memory.
    const auto readStart = Clock::now();
    std::string plain = SuiteFile::readAll(file);
    const double readMs = millisSince(readStart);
    plain = std::string();
    const long beforeBuild = memoryKb("VmRSS:");
    const auto buildStart = Clock::now();
    auto built = makeEntries(entries, items, now);
    const double buildMs = millisSince(buildStart);
    const long entriesKb = memoryKb("VmRSS:") - beforeBuild;
    built = {};
    built.shrink_to_fit();
    std::printf("  plain read %.1f ms, building the entries %.1f ms (%.1f MB of memory)\n", readMs, buildMs,
                entriesKb / 1e3);

    const pid_t child = ::fork();
    if (child == 0) {
        const auto history = CleanupHistory::at(file, folder / "Trash");
        resetPeak();
        const long base = memoryKb("VmRSS:");
        const auto loadStart = Clock::now();
        const auto contents = history->contents();
        const double loadMs = millisSince(loadStart);
        const long peakKb = memoryKb("VmHWM:") - base;
        if (contents.entries.size() != static_cast<std::size_t>(entries)) std::_Exit(2);
        report("load (lock, read, decode; kept for the next record)", loadMs, size);
        std::printf("    = %.2fx (plain read + building the entries)\n", loadMs / (readMs + buildMs));
        std::printf("  peak memory of the load %.1f MB (file %.1f MB, entries %.1f MB)\n", peakKb / 1e3,
                    size / 1e6, entriesKb / 1e3);
        std::printf("    (budget 2 x file + entries = %.1f MB: %s)\n", (2.0 * size / 1e3 + entriesKb) / 1e3,
                    peakKb <= static_cast<long>(2 * size / 1000) + entriesKb ? "within" : "OVER");

        CleanupResult one;
        one.deleted.emplace_back("/home/user/x", 1);
        const auto recordStart = Clock::now();
        history->record(one, AppArea::systemJunk, std::nullopt, std::nullopt, now);
        const double recordMs = millisSince(recordStart);
        const std::string written = SuiteFile::readAll(file);
        const double plainMs = plainWrite(folder / "plain.json", written);
        const double atomicMs = atomicWrite(folder / "atomic.json", written, true);
        const double widgetMs = widgetWrite(folder / "widget");
        report("record 1 small entry after the load (summary changes)", recordMs, written.size());
        report("  of which the widget summary's write (timed alone)", widgetMs, 0);
        report("  plain write() + fsync of the resulting file", plainMs, written.size());
        report("  atomic write of the same bytes over a file of that size", atomicMs, written.size());
        std::printf(
            "    = %.2fx the plain write (%.2fx without the widget summary), %.2fx the atomic write\n",
            recordMs / plainMs, (recordMs - widgetMs) / plainMs, (recordMs - widgetMs) / atomicMs);
        const auto againStart = Clock::now();
        history->record(one, AppArea::systemJunk, std::nullopt, std::nullopt, now);
        const double againMs = millisSince(againStart);
        report("record 1 more (as this store wrote it; summary unchanged)", againMs, fs::file_size(file));
        std::printf("    = %.2fx the plain write, %.2fx the atomic write\n", againMs / plainMs,
                    againMs / atomicMs);
        std::fflush(stdout);
        std::_Exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);

    // A store that has not read the file yet decodes it within the record.
    const pid_t cold = ::fork();
    if (cold == 0) {
        const auto history = CleanupHistory::at(file, folder / "Trash");
        CleanupResult one;
        one.deleted.emplace_back("/home/user/z", 1);
        const auto start = Clock::now();
        history->record(one, AppArea::systemJunk, std::nullopt, std::nullopt, now);
        report("record 1 small entry from a store that has not read the file", millisSince(start),
               fs::file_size(file));
        std::fflush(stdout);
        std::_Exit(0);
    }
    ::waitpid(cold, &status, 0);
    fs::remove_all(folder);
}

// One removal of `count` trashed items recorded into an empty history.
void measureRemoval(const fs::path& folder, int count) {
    std::printf("One removal of %d items into an empty history\n", count);
    CleanupResult result;
    result.trashed.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        result.trashed.emplace_back(itemPath(0, i), 4096 + i);
        result.trashLocations.emplace(
            itemPath(0, i), TrashPlacement{trashPath(0, i), HistoryItem::FileID{2049, 1'000'000u + i}});
    }
    const auto history = CleanupHistory::at(folder / "history.json", folder / "Trash");
    const auto start = Clock::now();
    history->record(result, AppArea::systemJunk, std::nullopt, std::nullopt,
                    std::chrono::system_clock::now());
    const double recordMs = millisSince(start);
    const std::string bytes = SuiteFile::readAll(history->file());
    const double widgetMs = widgetWrite(folder / "widget");
    const double plainMs = plainWrite(folder / "plain.json", bytes);
    const double atomicMs = atomicWrite(folder / "atomic.json", bytes, false);
    report("record (items, encode, atomic write, widget summary)", recordMs, bytes.size());
    report("  of which the widget summary's write (timed alone)", widgetMs, 0);
    report("  plain write() + fsync of the same bytes", plainMs, bytes.size());
    report("  atomic write of the same bytes", atomicMs, bytes.size());
    std::printf("    = %.2fx the plain write (%.2fx without the widget summary), %.2fx the atomic write\n",
                recordMs / plainMs, (recordMs - widgetMs) / plainMs, (recordMs - widgetMs) / atomicMs);
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    char pattern[] = "/tmp/kestrane-history-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return 1;
    const fs::path root = pattern;
    int entries = 0;
    int items = 0;
    int removal = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--entries") entries = std::atoi(argv[i + 1]);
        if (std::string(argv[i]) == "--items") items = std::atoi(argv[i + 1]);
        if (std::string(argv[i]) == "--removal") removal = std::atoi(argv[i + 1]);
    }

    if (removal > 0) {
        measureRemoval(root / "one", removal);
    } else if (entries > 0 && items > 0) {
        measureHistory(root / "custom", entries, items);
    } else {
        measureRemoval(root / "one", 200'000);
        measureHistory(root / "many", 500, 1'000);
        measureHistory(root / "large", 20, 200'000);
    }
    fs::remove_all(root);
    return 0;
}
