// How soon the island gives way to another application's window over the notch, and how soon it is
// back once that application quits: the real app on an X server of its own with openbox (1512 × 982,
// as a 14-inch laptop's screen), the island switched on and at rest, and a fixture program that maps a
// 300-wide dock window over the notch's centre. Each round maps the dock, waits until the island's
// window is unmapped ("gone"), ends the program and waits until the island's window is mapped round
// the notch again ("back": a warning that holds on the machine is announced anew before the island
// rests, since the island forgets its warnings while it is away); the medians of the rounds are
// printed with the load average. Goal: both within 3.3 s.
// The first round after the app's start is printed apart.
//
// Run by hand in a release build, under a D-Bus session of its own:
//   dbus-run-session -- build/bench/island_cover_bench [rounds]

#include "app/core/settings/UserDefaults.h"
#include "bench/support/CommandLine.h"
#include "tests/support/gui/OwnAppEnvironment.h"
#include "tests/support/gui/OwnDesktop.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using kestrane::testing::OwnDesktop;
namespace fs = std::filesystem;

const QString panelName = QStringLiteral("Kestrane-Insel");

bool resting() {
    const QRect frame = OwnDesktop::frameOf(panelName);
    return frame == QRect(656, 0, 200, 32) || frame == QRect(646, 0, 220, 42);
}

// The island's window mapped again round the notch (its centre at x 756, from the screen's top),
// whatever it shows first: back at rest, or announcing a warning that holds on this machine.
bool atTheNotch() {
    const QRect frame = OwnDesktop::frameOf(panelName);
    return !frame.isEmpty() && frame.top() == 0 && frame.x() + frame.width() / 2 == 756;
}

// Milliseconds until `done` holds, asking as often as the window tools answer; nothing after `limit`.
std::optional<double> timeUntil(const std::function<bool()>& done, std::chrono::seconds limit,
                                Clock::time_point start = Clock::now()) {
    while (Clock::now() - start < limit) {
        if (done()) return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void printLoad(const char* when) {
    double load[3] = {};
    if (::getloadavg(load, 3) == 3)
        std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    kestrane::bench::CommandLine("island_cover_bench [ROUNDS]   (under dbus-run-session; default 5)")
        .positional(rounds, 1)
        .parse(argc, argv);
    QCoreApplication application(argc, argv);
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
        std::fprintf(stderr, "no D-Bus session: run it under dbus-run-session\n");
        return 2;
    }
    OwnDesktop desktop(QStringLiteral("1512x982"));
    if (!desktop.ready()) {
        std::fprintf(stderr, "no desktop of its own: %s\n", qPrintable(desktop.manager));
        return 1;
    }
    QTemporaryDir home;
    QTemporaryDir runtime;
    const fs::path homePath = home.path().toStdString();
    QProcessEnvironment environment =
        kestrane::testing::ownAppEnvironment(homePath, runtime.path().toStdString());
    kestrane::UserDefaults(homePath / "XDG_CONFIG_HOME" / "Kestrane" / "defaults.json")
        .set(kestrane::PreferenceValue(true), "NotchIsland");

    // The cover runs from inside an app bundle, as an application does.
    const fs::path cover = homePath / "Cover.app" / "Contents" / "MacOS" / "Cover";
    fs::create_directories(cover.parent_path());
    fs::copy_file(KESTRANE_NOTCH_COVER, cover, fs::copy_options::overwrite_existing);

    QProcess app;
    app.setProcessEnvironment(environment);
    app.start(QStringLiteral(KESTRANE_APP_PATH), {});
    if (!app.waitForStarted(10000) || !timeUntil(resting, std::chrono::seconds(120))) {
        std::fprintf(stderr, "the island did not come to rest at the notch\n");
        return 1;
    }
    // One round: the dock mapped, the island gone, the dock's program ended, the island back.
    struct Round {
        double gone;
        double back;
    };
    const auto round = [&]() -> std::optional<Round> {
        QProcess dock;
        dock.start(QString::fromStdString(cover.string()),
                   {QStringLiteral("dock"), QStringLiteral("606"), QStringLiteral("0"), QStringLiteral("300"),
                    QStringLiteral("40")});
        if (!dock.waitForStarted(10000) ||
            !timeUntil([] { return !OwnDesktop::frameOf(QStringLiteral("notch cover")).isEmpty(); },
                       std::chrono::seconds(30))) {
            std::fprintf(stderr, "the dock did not map\n");
            return std::nullopt;
        }
        const auto goneAfter =
            timeUntil([] { return OwnDesktop::frameOf(panelName).isEmpty(); }, std::chrono::seconds(30));
        dock.terminate();
        const Clock::time_point quit = Clock::now();
        dock.waitForFinished(10000);
        const auto backAfter = timeUntil(atTheNotch, std::chrono::seconds(30), quit);
        if (!goneAfter || !backAfter) {
            std::fprintf(stderr, "the island %s\n",
                         goneAfter ? "did not come back" : "stayed under the dock");
            return std::nullopt;
        }
        // The next round starts from the island at rest.
        (void)timeUntil(resting, std::chrono::seconds(30));
        return Round{*goneAfter, *backAfter};
    };
    // The first round runs while the app is still busy with its start (its main window, the first
    // reads); it is shown apart and not counted.
    const auto first = round();
    if (!first) return 1;
    std::printf("first round after the start: gone after %.0f ms, back after %.0f ms (not counted)\n",
                first->gone, first->back);
    printLoad("before");
    std::vector<double> gone;
    std::vector<double> back;
    for (int index = 0; index < rounds; ++index) {
        const auto measured = round();
        if (!measured) return 1;
        std::printf("round %d: gone after %.0f ms, back after %.0f ms\n", index + 1, measured->gone,
                    measured->back);
        gone.push_back(measured->gone);
        back.push_back(measured->back);
    }
    std::printf("median of %d: gone after %.0f ms, back after %.0f ms (goal: 3300 ms each)\n", rounds,
                median(gone), median(back));
    printLoad("after");
    app.terminate();
    app.waitForFinished(20000);
    return 0;
}
