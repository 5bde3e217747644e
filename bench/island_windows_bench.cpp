// The island's look at the notch: listing the desktop's windows topmost first with process,
// geometry, opacity and layer, and deciding whether one of them covers the notch, with 50 and with
// 500 windows of this process on the screen, beside `wmctrl -lpG` listing the same windows. Each
// is repeated and the mean per look printed; the running applications are read once beforehand.
//
// Run by hand in a release build, on an X server with a window manager, e.g.
//   xvfb-run -s '-screen 0 1512x982x24' sh -c 'openbox & sleep 2; island_windows_bench [repeats]'

#include "app/notch/NotchIslandLayout.h"
#include "app/notch/NotchOccupancy.h"
#include "app/notch/NotchOccupancyWatch.h"
#include "bench/support/CommandLine.h"

#include <QGuiApplication>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs a program with its output discarded; its exit status.
int runQuietly(const std::vector<const char*>& argv) {
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        ::execv(argv[0], const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Shows `count` small windows spread over the screen and waits until the window manager lists them.
std::vector<std::unique_ptr<QWindow>> showWindows(int count,
                                                  const kestrane::ui::NotchOccupancyWatch::Desktop& desktop) {
    std::vector<std::unique_ptr<QWindow>> windows;
    for (int i = 0; i < count; ++i) {
        auto window = std::make_unique<QWindow>();
        window->setSurfaceType(QSurface::RasterSurface);
        window->setGeometry(20 + (i * 37) % 1300, 60 + (i * 53) % 800, 120, 80);
        window->setTitle(QStringLiteral("bench %1").arg(i));
        window->show();
        windows.push_back(std::move(window));
    }
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < deadline) {
        QCoreApplication::processEvents();
        if (desktop.windows().size() >= static_cast<std::size_t>(count)) break;
    }
    return windows;
}

} // namespace

int main(int argc, char** argv) {
    int repeats = 50;
    kestrane::bench::CommandLine(
        "island_windows_bench [REPEATS]   (on an X server with a window manager; default 50)")
        .positional(repeats, 1)
        .parse(argc, argv);
    QGuiApplication app(argc, argv);
    if (runQuietly({"/usr/bin/wmctrl", "-m", nullptr}) != 0) {
        std::fprintf(stderr, "island_windows_bench: needs an X server with a window manager\n");
        return 1;
    }
    const auto desktop = kestrane::ui::NotchOccupancyWatch::Desktop::live();
    const auto notch = kestrane::ui::NotchIslandLayout::notchOfAnyScreen();
    const auto screens = desktop.screens();
    const auto running = desktop.running();
    const auto own = static_cast<std::int32_t>(::getpid());

    for (const int count : {50, 500}) {
        const auto windows = showWindows(count, desktop);
        std::size_t listed = 0;
        int covered = 0;
        const auto island = Clock::now();
        for (int i = 0; i < repeats; ++i) {
            auto seen = desktop.windows();
            listed = seen.size();
            covered += kestrane::ui::NotchOccupancy::answer(notch, std::move(seen), screens, running, own,
                                                            std::nullopt)
                           ? 1
                           : 0;
        }
        const double islandMs = millisecondsSince(island) / repeats;
        const auto tool = Clock::now();
        for (int i = 0; i < repeats; ++i)
            runQuietly({"/usr/bin/wmctrl", "-lpG", nullptr});
        const double toolMs = millisecondsSince(tool) / repeats;
        std::printf(
            "%3d windows (%zu listed, covered %d times): windows()+answer() %.2f ms, wmctrl -lpG %.2f ms, "
            "ratio %.2f\n",
            count, listed, covered, islandMs, toolMs, islandMs / toolMs);
    }
    return 0;
}
