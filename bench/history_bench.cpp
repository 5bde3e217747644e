// Times the clean-up history against the plain cost of its file, for two shapes of history (500
// entries of 1,000 items, 20 entries of 200,000 items):
// - load (lock, read, decode) next to a plain read of the file plus building the same entries in
//   memory, and the peak memory of the load next to the file's size and the entries' memory;
// - recording one small entry into that history, next to write() + fsync() of the resulting file
//   and an atomic write of it over a file of the same size (the record replaces the history, and
//   freeing the old file's blocks is part of that), right after a load (the steady state: the
//   store keeps what it read), once more right after that and again a second later (as a user's
//   next removal meets the store that wrote the file), from a cold store, and as the first record
//   after the app's start, whose widget refresh read the file on a thread of its own;
// - recording one removal of 200,000 items into an empty history, next to a plain write() + fsync
//   and an atomic write (temporary file, fsync, rename, folder fsync) of the same bytes.
// A record also rewrites the small widget summary when it changed, with its own fsyncs; that
// write is timed alone as well, so each figure is also given without it. The baselines write
// bytes just made, in memory of their own, as the record does (see madeAnew); the plain write is
// also given from the buffer the bytes were read into, which some virtual machines write far
// faster.
//
// Each case runs several rounds, each from the same file and in processes of their own (so peak
// memory is the round's own and no round reuses what another kept). A round times the record and
// its baselines close together, in turns: even rounds record first, odd rounds write the
// baselines first (with the bytes an earlier round recorded, which have the same size), so a
// disk that is slower early or late in a round weighs on both alike. Reads are from the page
// cache for the load and its baseline alike. The figures are medians with the least and most of
// the rounds; a ratio is the median of the rounds' own ratios, each taken within its round.
//
//   history_bench [--rounds N] [--entries N --items N] [--items-kind trashed|deleted|mixed] [--removal N]
//
// The items are trashed ones (with a Trash path and a file id), deleted ones (neither) or both by
// turns; without --items-kind the large history is measured with each kind.
//
// Run in a release build without sanitizers.
#include "bench/support/ChildRun.h"
#include "bench/support/CommandLine.h"
#include "engine/history/CleanupHistory.h"
#include "engine/history/HistoryId.h"
#include "shared/suitefiles/SuiteFile.h"
#include "shared/widgets/WidgetSummary.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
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

// The bytes in memory of their own, as a program that just made them holds them. A buffer the
// kernel has read from or written to before (the one the bytes were read into) is written far
// faster on some virtual machines, where the kernel's first touch of each page is costly; a
// record writes bytes it just made, so its baselines do too.
std::string madeAnew(const std::string& bytes) {
    std::string copy(bytes.size(), '\0');
    std::copy(bytes.begin(), bytes.end(), copy.begin());
    return copy;
}

// The cost of the bytes alone: one write() of the whole text and an fsync; `bytes` as they are
// in memory.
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
double atomicWrite(const fs::path& file, const std::string& made, bool replacing) {
    if (replacing) SuiteFile::writeAtomically(file, made);
    const std::string bytes = madeAnew(made);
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

// The baselines of a record, timed one after the other: the plain write, the atomic write, the
// widget summary's write.
// The plain write is also timed from the buffer the bytes were read into, as the floor on a
// machine where the kernel's first touch of a page costs.
struct WriteBaselines {
    double plain = 0;
    double atomic = 0;
    double widget = 0;
    double touched = 0;
};

WriteBaselines writeBaselines(const fs::path& folder, const std::string& bytes, bool replacing) {
    WriteBaselines out;
    out.plain = plainWrite(folder / "plain.json", madeAnew(bytes));
    out.touched = plainWrite(folder / "touched.json", bytes);
    out.atomic = atomicWrite(folder / "atomic.json", bytes, replacing);
    out.widget = widgetWrite(folder / "widget");
    return out;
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

// A round's figures, passed from its process as text.
std::string asText(std::initializer_list<double> figures) {
    std::ostringstream out;
    out.precision(17);
    for (const double figure : figures)
        out << figure << ' ';
    return out.str();
}

std::vector<double> fromText(const std::string& text, std::size_t count) {
    std::istringstream in(text);
    std::vector<double> figures;
    for (double figure = 0; in >> figure;)
        figures.push_back(figure);
    if (figures.size() != count) {
        std::fprintf(stderr, "a round failed\n");
        std::exit(1);
    }
    return figures;
}

// One figure over the rounds.
class Series {
public:
    void add(double value) { values_.push_back(value); }
    double median() const {
        auto sorted = values_;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t n = sorted.size();
        return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }
    double least() const { return *std::min_element(values_.begin(), values_.end()); }
    double most() const { return *std::max_element(values_.begin(), values_.end()); }

private:
    std::vector<double> values_;
};

void report(const char* what, const Series& millis, std::uintmax_t bytes) {
    std::printf("  %-58s %8.1f ms [%8.1f - %8.1f] %9.2f MB\n", what, millis.median(), millis.least(),
                millis.most(), static_cast<double>(bytes) / 1e6);
}

void ratio(const char* what, const Series& ratios) {
    std::printf("    = %5.2fx %-48s [%5.2f - %5.2f]\n", ratios.median(), what, ratios.least(), ratios.most());
}

// The baselines of the records over the rounds, and a record's ratios to its round's own.
struct Baselines {
    Series plain, atomic, widget, touched;

    // From a round's figures, at `at`.
    WriteBaselines add(const std::vector<double>& figures, std::size_t at) {
        const WriteBaselines round{figures[at], figures[at + 1], figures[at + 2], figures[at + 3]};
        plain.add(round.plain);
        atomic.add(round.atomic);
        widget.add(round.widget);
        touched.add(round.touched);
        return round;
    }
    void report(std::uintmax_t bytes, const char* atomicWhat) const {
        ::report("  of which the widget summary's write (timed alone)", widget, 0);
        ::report("  plain write() + fsync of the resulting file", plain, bytes);
        ::report(atomicWhat, atomic, bytes);
        ::report("  plain write from a buffer the kernel has touched before", touched, bytes);
    }
};

struct RecordSeries {
    Series millis, plain, plainWithoutWidget, atomicWithoutWidget, touched;

    // `widgetWritten`: the record rewrote the widget summary, which is also given apart.
    void add(double ms, const WriteBaselines& round, bool widgetWritten) {
        const double alone = widgetWritten ? ms - round.widget : ms;
        millis.add(ms);
        plain.add(ms / round.plain);
        plainWithoutWidget.add(alone / round.plain);
        atomicWithoutWidget.add(alone / round.atomic);
        touched.add(ms / round.touched);
    }
    void report(const char* what, std::uintmax_t bytes, bool widgetWritten) const {
        ::report(what, millis, bytes);
        ratio("the plain write", plain);
        if (widgetWritten) ratio("the plain write, without the widget summary", plainWithoutWidget);
        ratio(widgetWritten ? "the atomic write, without the widget summary" : "the atomic write",
              atomicWithoutWidget);
        ratio("the plain write of bytes already in memory", touched);
    }
};

// What the items of a made history are: moved to the Trash (with a Trash path and a file id),
// deleted for good (neither), or both by turns.
enum class ItemsKind { trashed, deleted, mixed };

const char* nameOf(ItemsKind kind) {
    switch (kind) {
    case ItemsKind::trashed:
        return "trashed";
    case ItemsKind::deleted:
        return "deleted";
    case ItemsKind::mixed:
        return "mixed";
    }
    return "";
}

std::vector<HistoryEntry> makeEntries(int entries, int items, std::chrono::system_clock::time_point now,
                                      ItemsKind kind) {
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
            const bool trashed = kind == ItemsKind::trashed || (kind == ItemsKind::mixed && i % 2 == 0);
            item.outcome = trashed ? HistoryItem::Outcome::trashed : HistoryItem::Outcome::deleted;
            if (trashed) {
                item.trashPath = trashPath(e, i);
                item.fileID = HistoryItem::FileID{2049, static_cast<std::uint64_t>(e) * 1'000'000 + i};
            }
            entry.items.push_back(std::move(item));
        }
        list.push_back(std::move(entry));
    }
    return list;
}

// Writes `bytes` as `file`, flushed, so a round starts with no dirty pages of an earlier one.
void restore(const fs::path& file, const fs::path& from) {
    SuiteFile::writeAtomically(file, SuiteFile::readAll(from));
}

void measureHistory(const fs::path& folder, int entries, int items, ItemsKind kind, int rounds) {
    std::printf("\nHistory of %d entries x %d %s items, %d rounds: median [least - most], load average %s\n",
                entries, items, nameOf(kind), rounds, bench::loadAverage().c_str());
    fs::create_directories(folder);
    const fs::path file = folder / "history.json";
    const fs::path pristine = folder.parent_path() / (folder.filename().string() + "-pristine.json");
    const fs::path recorded = folder.parent_path() / (folder.filename().string() + "-recorded.json");
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    SuiteFile::writeAtomically(pristine, CleanupHistory::encode(CleanupHistory::formatVersion,
                                                                makeEntries(entries, items, now, kind)));
    const std::uintmax_t size = fs::file_size(pristine);
    std::uintmax_t recordedSize = 0;

    Series read, build, entriesKb, load, peakKb, loadRatio, memoryRatio;
    Baselines writes;
    Series refresh;
    RecordSeries first, next, later, cold, afterStart;
    for (int round = 0; round < rounds; ++round) {
        const bool recordFirst = round % 2 == 0;
        restore(file, pristine);
        fs::remove(folder / WidgetSummary::fileName);

        // The floor: read the bytes, and build the same entries in memory.
        const auto floor = [&] {
            return fromText(bench::inChild([&] {
                                const auto readStart = Clock::now();
                                std::string plainBytes = SuiteFile::readAll(file);
                                const double readMs = millisSince(readStart);
                                plainBytes = std::string();
                                const long before = memoryKb("VmRSS:");
                                const auto buildStart = Clock::now();
                                const auto built = makeEntries(entries, items, now, kind);
                                const double buildMs = millisSince(buildStart);
                                return asText({readMs, buildMs, double(memoryKb("VmRSS:") - before)});
                            }).output,
                            3);
        };
        const auto store = [&] {
            return fromText(bench::inChild([&] {
                                const auto history = CleanupHistory::at(file, folder / "Trash");
                                resetPeak();
                                const long base = memoryKb("VmRSS:");
                                const auto loadStart = Clock::now();
                                const auto contents = history->contents();
                                const double loadMs = millisSince(loadStart);
                                const long peak = memoryKb("VmHWM:") - base;
                                if (contents.entries.size() != static_cast<std::size_t>(entries))
                                    std::_Exit(2);

                                WriteBaselines baselines;
                                if (!recordFirst)
                                    baselines = writeBaselines(folder, SuiteFile::readAll(recorded), true);
                                CleanupResult one;
                                one.deleted.emplace_back("/home/user/x", 1);
                                const auto firstStart = Clock::now();
                                history->record(one, AppArea::systemJunk, std::nullopt, std::nullopt, now);
                                const double firstMs = millisSince(firstStart);
                                const auto nextStart = Clock::now();
                                history->record(one, AppArea::systemJunk, std::nullopt, std::nullopt, now);
                                const double nextMs = millisSince(nextStart);
                                // A user's next removal comes a while later, when the store has
                                // checked off its own thread what it kept of the file it wrote.
                                std::this_thread::sleep_for(std::chrono::seconds(1));
                                const auto laterStart = Clock::now();
                                history->record(one, AppArea::systemJunk, std::nullopt, std::nullopt, now);
                                const double laterMs = millisSince(laterStart);
                                if (recordFirst) {
                                    const std::string bytes = SuiteFile::readAll(file);
                                    SuiteFile::writeAtomically(recorded, bytes);
                                    baselines = writeBaselines(folder, bytes, true);
                                }
                                return asText({loadMs, double(peak), firstMs, nextMs, laterMs,
                                               baselines.plain, baselines.atomic, baselines.widget,
                                               baselines.touched});
                            }).output,
                            9);
        };
        std::vector<double> f, s;
        if (recordFirst) {
            s = store();
            f = floor();
        } else {
            f = floor();
            s = store();
        }
        // A store that has not read the file yet decodes it within the record.
        const auto c =
            fromText(bench::inChild([&] {
                         const auto history = CleanupHistory::at(file, folder / "Trash");
                         CleanupResult one;
                         one.deleted.emplace_back("/home/user/z", 1);
                         const auto start = Clock::now();
                         history->record(one, AppArea::systemJunk, std::nullopt, std::nullopt, now);
                         return asText({millisSince(start)});
                     }).output,
                     1);
        // The first removal after the app's start: the start refreshed the widget summary from the
        // file meanwhile, on a thread of its own.
        const auto a =
            fromText(bench::inChild([&] {
                         const auto history = CleanupHistory::at(file, folder / "Trash");
                         const auto refreshStart = Clock::now();
                         history->refreshWidgetSummary();
                         const double refreshMs = millisSince(refreshStart);
                         CleanupResult one;
                         one.deleted.emplace_back("/home/user/z", 1);
                         const auto start = Clock::now();
                         history->record(one, AppArea::systemJunk, std::nullopt, std::nullopt, now);
                         return asText({refreshMs, millisSince(start)});
                     }).output,
                     2);
        read.add(f[0]);
        build.add(f[1]);
        entriesKb.add(f[2]);
        load.add(s[0]);
        peakKb.add(s[1]);
        loadRatio.add(s[0] / (f[0] + f[1]));
        memoryRatio.add(s[1] / (2.0 * static_cast<double>(size) / 1e3 + f[2]));
        const auto baseline = writes.add(s, 5);
        first.add(s[2], baseline, true);
        next.add(s[3], baseline, false);
        later.add(s[4], baseline, false);
        cold.add(c[0], baseline, false);
        refresh.add(a[0]);
        afterStart.add(a[1], baseline, false);
        if (round == 0) recordedSize = fs::file_size(recorded);
    }

    std::printf("  plain read %.1f ms [%.1f - %.1f], building the entries %.1f ms [%.1f - %.1f] (%.1f MB of "
                "memory)\n",
                read.median(), read.least(), read.most(), build.median(), build.least(), build.most(),
                entriesKb.median() / 1e3);
    report("load (lock, read, decode; kept for the next record)", load, size);
    ratio("(plain read + building the entries)", loadRatio);
    std::printf(
        "  peak memory of the load %.1f MB [%.1f - %.1f] (file %.1f MB, entries %.1f MB), %.2fx the file\n",
        peakKb.median() / 1e3, peakKb.least() / 1e3, peakKb.most() / 1e3, size / 1e6,
        entriesKb.median() / 1e3, peakKb.median() * 1e3 / static_cast<double>(size));
    ratio("the budget of 2 x file + entries", memoryRatio);
    writes.report(recordedSize, "  atomic write of the same bytes over a file of that size");
    first.report("record 1 small entry after the load (summary changes)", recordedSize, true);
    next.report("record 1 more (as this store wrote it; summary unchanged)", recordedSize, false);
    later.report("record 1 more, a second later (a user's next removal)", recordedSize, false);
    cold.report("record 1 small entry from a store that has not read the file", recordedSize, false);
    report("the start's widget refresh (on a thread of its own)", refresh, size);
    afterStart.report("record 1 small entry, the first after the start", recordedSize, false);
    fs::remove_all(folder);
    fs::remove(pristine);
    fs::remove(recorded);
}

// One removal of `count` trashed items recorded into an empty history.
void measureRemoval(const fs::path& root, int count, int rounds) {
    std::printf("One removal of %d items into an empty history, %d rounds: median [least - most], load "
                "average %s\n",
                count, rounds, bench::loadAverage().c_str());
    const fs::path recorded = root / "removal-recorded.json";
    Baselines writes;
    RecordSeries record;
    std::uintmax_t size = 0;
    for (int round = 0; round < rounds; ++round) {
        const bool recordFirst = round % 2 == 0;
        const fs::path folder = root / ("removal-" + std::to_string(round));
        fs::create_directories(folder);
        const auto r =
            fromText(bench::inChild([&] {
                         CleanupResult result;
                         result.trashed.reserve(static_cast<std::size_t>(count));
                         for (int i = 0; i < count; ++i)
                             result.addTrashed(
                                 ScanItem(itemPath(0, i), 4096 + i),
                                 TrashPlacement{trashPath(0, i), HistoryItem::FileID{2049, 1'000'000u + i}});
                         WriteBaselines baselines;
                         if (!recordFirst)
                             baselines = writeBaselines(folder, SuiteFile::readAll(recorded), false);
                         const auto history = CleanupHistory::at(folder / "history.json", folder / "Trash");
                         const auto start = Clock::now();
                         history->record(result, AppArea::systemJunk, std::nullopt, std::nullopt,
                                         std::chrono::system_clock::now());
                         const double recordMs = millisSince(start);
                         if (recordFirst) {
                             const std::string bytes = SuiteFile::readAll(history->file());
                             SuiteFile::writeAtomically(recorded, bytes);
                             baselines = writeBaselines(folder, bytes, false);
                         }
                         return asText({recordMs, baselines.plain, baselines.atomic, baselines.widget,
                                        baselines.touched});
                     }).output,
                     5);
        fs::remove_all(folder);
        record.add(r[0], writes.add(r, 1), true);
        if (round == 0) size = fs::file_size(recorded);
    }
    writes.report(size, "  atomic write of the same bytes");
    record.report("record (items, encode, atomic write, widget summary)", size, true);
    fs::remove(recorded);
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int entries = 0;
    int items = 0;
    int removal = 0;
    int rounds = 7;
    std::string kindName;
    const std::string usage = "history_bench [--entries N] [--items N] [--items-kind trashed|deleted|mixed] "
                              "[--removal N] [--rounds N]";
    kestrane::bench::CommandLine(usage)
        .number("--entries", entries, 0)
        .number("--items", items, 0)
        .text("--items-kind", kindName)
        .number("--removal", removal, 0)
        .number("--rounds", rounds, 1)
        .parse(argc, argv);
    std::optional<ItemsKind> kind;
    for (const ItemsKind candidate : {ItemsKind::trashed, ItemsKind::deleted, ItemsKind::mixed})
        if (kindName == nameOf(candidate)) kind = candidate;
    if (!kindName.empty() && !kind) {
        std::fprintf(stderr, "history_bench: unknown items kind '%s'\nusage: %s\n", kindName.c_str(),
                     usage.c_str());
        return 2;
    }
    char pattern[] = "/tmp/kestrane-history-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return 1;
    const fs::path root = pattern;

    if (removal > 0) {
        measureRemoval(root, removal, rounds);
    } else if (entries > 0 && items > 0) {
        measureHistory(root / "custom", entries, items, kind.value_or(ItemsKind::trashed), rounds);
    } else {
        measureRemoval(root, 200'000, rounds);
        measureHistory(root / "many", 500, 1'000, kind.value_or(ItemsKind::trashed), rounds);
        if (kind) {
            measureHistory(root / "large", 20, 200'000, *kind, rounds);
        } else {
            for (const ItemsKind each : {ItemsKind::trashed, ItemsKind::deleted, ItemsKind::mixed})
                measureHistory(root / "large", 20, 200'000, each, rounds);
        }
    }
    fs::remove_all(root);
    return 0;
}
