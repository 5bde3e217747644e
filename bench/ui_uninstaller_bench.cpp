// Times the uninstaller's app list from the start of a load until the last app's total (bundle
// plus preselected leftovers) has arrived, next to `du -sB1` over the same bundles and leftovers
// in the same run, and reports the GUI thread's longest stall meanwhile.
//
//   ui_uninstaller_bench [--root DIR] [--apps N] [--entries N] [--rounds N]
//
// The apps (300 by default) and their Library are generated once and reused. Runs under
// QApplication on the offscreen platform without a display. Goal: at most 1.5 times `du`, and no
// stall over 50 ms. Run it in a release build without sanitizers.
#include "app/uninstaller/UninstallerModel.h"
#include "bench/support/ChildRun.h"
#include "bench/support/CommandLine.h"
#include "bench/support/GeneratedApps.h"
#include "bench/support/ScanContexts.h"
#include "engine/cleanup/Cleaner.h"
#include "engine/cleanup/ScanContext.h"
#include "engine/foundation/SafetyPolicy.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <time.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The CPU time this thread has used; a wide gap between two timer firings in which the GUI thread
// used little CPU was the scheduler's doing (a loaded machine), not work of the model.
double threadSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

kestrane::ScanContext contextOver(const fs::path& root) {
    kestrane::ScanContext context =
        kestrane::bench::scanContextOver(root / "home", root / "system", {root / "Applications"});
    context.spotlightTool = root / "no-spotlight";
    return context;
}

// The bundles and every leftover the generator wrote for them, for `du`.
std::string duCommand(const fs::path& root) {
    std::string command = "du -sB1 -c";
    for (const auto& entry : fs::directory_iterator(root / "Applications"))
        command += " " + kestrane::bench::shellQuoted(entry.path().string());
    for (const char* place : {"Caches", "Application Support", "Preferences"})
        for (const auto& entry : fs::directory_iterator(root / "home/Library" / place))
            if (entry.path().filename().string().starts_with("com.vendor"))
                command += " " + kestrane::bench::shellQuoted(entry.path().string());
    return command + " > /dev/null";
}

} // namespace

int main(int argc, char** argv) {
    fs::path root = fs::temp_directory_path() / "kestrane-uninstaller-bench";
    int apps = 300;
    int entries = 20000;
    int rounds = 7;
    kestrane::bench::CommandLine("ui_uninstaller_bench [--root DIR] [--apps N] [--entries N] [--rounds N]")
        .path("--root", root)
        .number("--apps", apps, 1)
        .number("--entries", entries, 0)
        .number("--rounds", rounds, 1)
        .parse(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    if (!fs::exists(root / "home/Library")) {
        std::printf("Generating %d apps in %s ...\n", apps, root.c_str());
        kestrane::bench::GeneratedApps::generate(root, apps, entries);
        fs::create_directories(root / "system");
    }
    const kestrane::ScanContext context = contextOver(root);
    const std::string du = duCommand(root);
    // A warm-up pass so both sides read from the page cache.
    if (std::system(du.c_str()) != 0) std::fprintf(stderr, "du failed\n");

    const std::string loadBefore = kestrane::bench::loadAverage();
    std::vector<double> model, plain;
    double longestStall = 0;
    double longestBusy = 0;
    for (int r = 0; r < rounds; ++r) {
        kestrane::ui::UninstallerModel uninstaller(context, nullptr, std::nullopt, {}, nullptr);
        QEventLoop loop;
        // A timer that should fire every millisecond: the widest gap between two firings is the
        // longest time the GUI thread was kept from its events.
        QElapsedTimer sinceTick;
        double stall = 0;
        double busy = 0;
        double cpuAtTick = threadSeconds();
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            stall = std::max(stall, static_cast<double>(sinceTick.nsecsElapsed()) / 1e9);
            sinceTick.restart();
            const double cpu = threadSeconds();
            busy = std::max(busy, cpu - cpuAtTick);
            cpuAtTick = cpu;
            if (uninstaller.hasLoaded() && !uninstaller.isRunning() &&
                uninstaller.totalSizes().size() == uninstaller.apps().size())
                loop.quit();
        });
        tick.start(1);
        sinceTick.start();
        cpuAtTick = threadSeconds();
        const auto start = Clock::now();
        uninstaller.load();
        loop.exec();
        model.push_back(seconds(Clock::now() - start));
        longestStall = std::max(longestStall, stall);
        longestBusy = std::max(longestBusy, busy);

        const auto duStart = Clock::now();
        if (std::system(du.c_str()) != 0) std::fprintf(stderr, "du failed\n");
        plain.push_back(seconds(Clock::now() - duStart));
        if (uninstaller.totalSizes().size() != static_cast<std::size_t>(apps))
            std::fprintf(stderr, "only %zu of %d totals arrived\n", uninstaller.totalSizes().size(), apps);
    }
    // Each round's ratio is taken within the round, so a load that comes and goes weighs on both.
    std::vector<double> ratios;
    for (std::size_t r = 0; r < model.size(); ++r)
        ratios.push_back(model[r] / plain[r]);
    std::printf("apps: %d in %s (Library entries %d)\n", apps, root.c_str(), entries);
    std::printf("load until the last total: %.3f s (median of %d)\n", kestrane::bench::median(model), rounds);
    std::printf("du -sB1 over bundles and leftovers: %.3f s\n", kestrane::bench::median(plain));
    std::printf("ratio: %.2f [%.2f - %.2f] (median of the rounds' own; goal: at most 1.5)\n",
                kestrane::bench::median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
    std::printf("load average before: %s, after: %s\n", loadBefore.c_str(),
                kestrane::bench::loadAverage().c_str());
    std::printf("longest GUI-thread stall: %.1f ms (goal: at most 50 ms)\n", longestStall * 1000);
    std::printf("  of which the GUI thread's own CPU time: %.1f ms at most\n", longestBusy * 1000);
    return 0;
}
