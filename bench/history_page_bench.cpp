// Loads a clean-up history of 500 entries of 200 items through the history page's model, every
// item's restore problem checked against its copy in a freedesktop Trash, next to `find` printing
// device and inode of the same Trash copies, in the same run. A heartbeat timer on the GUI thread
// (every 5 ms) records the longest pause of the GUI thread while the model loads and applies.
//
//   history_page_bench [--root DIR] [--entries N] [--items N] [--rounds N]
//
// The Trash and the history are generated once below the root and reused. Runs under
// QApplication; without a display it uses the offscreen platform. Goal: the load within 3× of
// `find`, and the GUI thread never blocked for more than 50 ms. Run it in a release build without
// sanitizers.
#include "app/history/HistoryModel.h"
#include "bench/support/CommandLine.h"
#include "engine/cleanup/Cleaner.h"
#include "engine/cleanup/ScanContext.h"
#include "engine/foundation/SafetyPolicy.h"
#include "engine/history/CleanupHistory.h"
#include "engine/history/HistoryId.h"
#include "platform/Trash.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double millis(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Empty Trash copies of every item, original folders that exist and free original places, so
// every item passes every check and the load does all of them.
void generate(const fs::path& home, const fs::path& trash, const fs::path& historyFile, int entries,
              int items) {
    fs::create_directories(trash / "files");
    std::vector<kestrane::HistoryEntry> recorded;
    const auto now = std::chrono::system_clock::now();
    for (int e = 0; e < entries; ++e) {
        const fs::path folder = home / ("Library/Caches/com.example.app" + std::to_string(e));
        fs::create_directories(folder);
        kestrane::HistoryEntry entry{kestrane::HistoryId::make(),
                                     now - std::chrono::minutes(entries - e),
                                     kestrane::AppArea::systemJunk,
                                     std::nullopt,
                                     {}};
        for (int i = 0; i < items; ++i) {
            const fs::path copy = trash / "files" / ("e" + std::to_string(e) + "-f" + std::to_string(i));
            std::ofstream(copy).put('x');
            kestrane::HistoryItem item;
            item.id = kestrane::HistoryId::make();
            item.originalPath = (folder / ("f" + std::to_string(i))).string();
            item.size = 1;
            item.outcome = kestrane::HistoryItem::Outcome::trashed;
            item.trashPath = copy.string();
            item.fileID = kestrane::CleanupHistory::fileID(copy);
            entry.items.push_back(std::move(item));
        }
        recorded.push_back(std::move(entry));
    }
    fs::create_directories(historyFile.parent_path());
    std::ofstream(historyFile) << kestrane::CleanupHistory::encode(kestrane::CleanupHistory::formatVersion,
                                                                   recorded);
}

} // namespace

int main(int argc, char** argv) {
    fs::path root = "/tmp/kestrane-history-page-bench";
    int entries = 500;
    int items = 200;
    int rounds = 5;
    kestrane::bench::CommandLine("history_page_bench [--root DIR] [--entries N] [--items N] [--rounds N]")
        .path("--root", root)
        .number("--entries", entries, 1)
        .number("--items", items, 1)
        .number("--rounds", rounds, 1)
        .parse(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const fs::path home = root / (std::to_string(entries) + "x" + std::to_string(items));
    const fs::path trash = kestrane::Trash::homeTrash(home);
    const fs::path historyFile = home / ".local/share/Kestrane/history.json";
    if (!fs::exists(historyFile)) {
        std::printf("Generating %d entries of %d items in %s ...\n", entries, items, home.c_str());
        generate(home, trash, historyFile, entries, items);
    }
    const kestrane::SafetyPolicy policy(home, std::vector<fs::path>{}, std::nullopt, {});
    const kestrane::ScanContext context{
        .home = home,
        .systemRoot = "/",
        .cleaner = kestrane::Cleaner(
            policy, [](const kestrane::HeldEntry&) -> std::optional<fs::path> { return std::nullopt; }),
        .history = kestrane::CleanupHistory::at(historyFile, trash),
        .iCloud = nullptr,
        .extensionSystem = nullptr,
    };
    const std::string find =
        "find '" + (trash / "files").string() + "' -mindepth 1 -printf '%D %i\\n' >/dev/null";
    // Warm the page cache for both.
    if (std::system(find.c_str()) != 0) return 1;

    std::vector<double> findTimes, loadTimes, pauses;
    std::size_t problems = 0;
    for (int r = 0; r < rounds; ++r) {
        const auto findStart = Clock::now();
        if (std::system(find.c_str()) != 0) return 1;
        findTimes.push_back(millis(Clock::now() - findStart));

        // A fresh model per round: a reload of an equal history would apply nothing.
        kestrane::ui::HistoryModel model(context);
        QEventLoop loop;
        QObject::connect(&model, &kestrane::ui::HistoryModel::hasLoadedChanged, &loop, &QEventLoop::quit);
        Clock::duration longest{};
        Clock::time_point beat = Clock::now();
        QTimer heartbeat;
        heartbeat.setInterval(5);
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            const auto at = Clock::now();
            longest = std::max(longest, at - beat);
            beat = at;
        });
        heartbeat.start();
        const auto loadStart = Clock::now();
        beat = loadStart;
        model.load();
        loop.exec();
        loadTimes.push_back(millis(Clock::now() - loadStart));
        // The pause that ends with the applied result counts too.
        QEventLoop settle;
        QTimer::singleShot(20, &settle, &QEventLoop::quit);
        settle.exec();
        pauses.push_back(millis(longest));
        problems = model.problems().size();
        if (model.entries().size() != static_cast<std::size_t>(entries)) {
            std::printf("The model loaded %zu entries, not %d.\n", model.entries().size(), entries);
            return 1;
        }
    }
    const double ratio = median(loadTimes) / std::max(median(findTimes), 0.001);
    const double worstPause = *std::max_element(pauses.begin(), pauses.end());
    std::printf("%d entries of %d items, %d rounds (medians; items with a problem: %zu)\n", entries, items,
                rounds, problems);
    std::printf("  find -printf '%%D %%i'   %9.1f ms\n", median(findTimes));
    std::printf("  history page load       %9.1f ms  (%.2f x find, goal <= 3)\n", median(loadTimes), ratio);
    std::printf("  longest GUI-thread pause %8.1f ms  (goal <= 50; median of the rounds %.1f ms)\n",
                worstPause, median(pauses));
    return 0;
}
