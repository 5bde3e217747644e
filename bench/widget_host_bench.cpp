// Measures what the desktop widgets cost on the desktop: the widget program shows all four widgets on
// a display of its own (Xvfb) with its own D-Bus session and data folder, once idle and once with a
// keep-awake session counting down, and its CPU time is read from /proc/<pid>/stat. `xclock -digital
// -update 1` runs beside it on the same display in the same phases, as the yardstick of a program
// that redraws once a second.
//
//   widget_host_bench [--widget build-rel/widgets/KestraneWidget] [--seconds 60] [--idle-seconds 300]
//                     [--settle 5]
//
// The idle phase runs longer by default: idle, both programs use a few clock ticks (10 ms) a
// minute, too few to compare over one minute.
//
// Needs Xvfb, dbus-daemon and xclock (x11-apps). Figures are percent of one core (user plus system
// time over the phase's wall time) and the ratio to xclock's.
#include "bench/support/CommandLine.h"
#include "bench/support/Spawned.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using namespace kestrane::bench;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "widget_host_bench: %s\n", what.c_str());
    std::exit(1);
}

// An ISO date `offset` from now, whole seconds, UTC.
std::string isoIn(std::chrono::seconds offset) {
    const std::time_t when = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + offset);
    std::tm parts{};
    gmtime_r(&when, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

struct Phase {
    double widget = 0; // percent of a core
    double clock = 0;
};

Phase measure(const std::string& widget, const std::vector<std::pair<std::string, std::string>>& env,
              double settle, double seconds) {
    const pid_t host = spawn({widget}, env);
    const pid_t clock = spawn({"xclock", "-digital", "-update", "1"}, env);
    std::this_thread::sleep_for(std::chrono::duration<double>(settle));
    const double hostStart = cpuSeconds(host);
    const double clockStart = cpuSeconds(clock);
    const auto wallStart = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    Phase phase{100 * (cpuSeconds(host) - hostStart) / wall, 100 * (cpuSeconds(clock) - clockStart) / wall};
    stop(host);
    stop(clock);
    return phase;
}

} // namespace

int main(int argc, char** argv) {
#ifdef KESTRANE_WIDGET_PATH
    std::string widget = KESTRANE_WIDGET_PATH;
#else
    std::string widget;
#endif
    double seconds = 60;
    double idleSeconds = 300;
    double settle = 5;
    kestrane::bench::CommandLine(
        "widget_host_bench [--widget PATH] [--seconds N] [--idle-seconds N] [--settle N]")
        .text("--widget", widget)
        .number("--seconds", seconds, 0.0)
        .number("--idle-seconds", idleSeconds, 0.0)
        .number("--settle", settle, 0.0)
        .parse(argc, argv);
    if (widget.empty() || !fs::exists(widget)) fail("--widget must name the built KestraneWidget program");

    char pattern[] = "/tmp/kestrane-widget-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) fail("mkdtemp failed");
    const fs::path base = pattern;
    const fs::path data = base / "data";
    fs::create_directories(data / "Kestrane");
    fs::create_directories(base / "runtime");
    fs::permissions(base / "runtime", fs::perms::owner_all);
    std::ofstream(data / "Kestrane" / "widget.json")
        << R"({"lastCleanup":")" << isoIn(-3600s) << R"(","lastFreed":4200000000})";

    const auto xvfb =
        spawnAnnouncing({"Xvfb", "-displayfd", "{fd}", "-screen", "0", "1920x1200x24", "-nolisten", "tcp"});
    const std::string display = ":" + xvfb.line;
    const auto bus = spawnAnnouncing({"dbus-daemon", "--session", "--nofork", "--print-address={fd}"});
    const std::string& busAddress = bus.line;
    const std::vector<std::pair<std::string, std::string>> env{
        {"DISPLAY", display},
        {"QT_QPA_PLATFORM", "xcb"},
        {"HOME", base.string()},
        {"XDG_DATA_HOME", data.string()},
        {"XDG_CONFIG_HOME", (base / "config").string()},
        {"XDG_CACHE_HOME", (base / "cache").string()},
        {"XDG_RUNTIME_DIR", (base / "runtime").string()},
        {"DBUS_SESSION_BUS_ADDRESS", busAddress}};

    std::ofstream(data / "Kestrane" / "keep-awake.json") << "{}";
    const Phase idle = measure(widget, env, settle, idleSeconds);
    std::ofstream(data / "Kestrane" / "keep-awake.json")
        << R"({"session":{"started":")" << isoIn(-60s) << R"(","end":")" << isoIn(7200s)
        << R"(","frontmostOnly":false,"keepsDisplayAwake":false,"isHolding":true}})";
    const Phase counting = measure(widget, env, settle, seconds);

    stop(bus.pid);
    stop(xvfb.pid);
    fs::remove_all(base);

    std::printf("phase        widget %%core  xclock %%core  ratio   goal\n");
    std::printf("idle %4.0fs   %11.3f  %12.3f  %5.2f   < 0.25\n", idleSeconds, idle.widget, idle.clock,
                idle.clock > 0 ? idle.widget / idle.clock : 0.0);
    std::printf("counting %3.0fs %10.3f  %12.3f  %5.2f   <= 12\n", seconds, counting.widget, counting.clock,
                counting.clock > 0 ? counting.widget / counting.clock : 0.0);
    return 0;
}
