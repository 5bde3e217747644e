// Measures how long the app takes from its start to its first frame on the screen: the real app (the
// Kestrane program) is started again and again on one display of its own (Xvfb) with one D-Bus session,
// each time in a new, empty home, and timed from the moment before it is started until the scene graph
// reports the first frame it rendered and handed to the window system. The report is Qt's own (the
// render loop's timing category, switched on through QT_LOGGING_RULES), so the app is measured as it
// ships: nothing in it waits for or prints a marker.
//
//   app_start_bench --app build/app/Kestrane [--runs 7] [--renderer software|auto|opengl|both|all] [--cold]
//
// `--renderer software` is Qt's software renderer (QT_QUICK_BACKEND=software), `opengl` is OpenGL on
// Mesa's llvmpipe (QSG_RHI_BACKEND=opengl), `auto` the app's own choice on a display whose OpenGL is
// Mesa's llvmpipe; `both` (software and opengl) and `all` alternate them run by run, so they share the
// machine's load. `--cold`
// also drops the page cache before each run (root only), so libraries and resources come from the
// disk. Each run prints the wall time to the first frame and the CPU time the app used until then;
// the summary gives the median and the spread, with the load average beside them, and with more
// than one renderer each round's ratio to the software start and the median and spread of those.
#include "bench/support/ChildRun.h"
#include "bench/support/CommandLine.h"
#include "bench/support/Spawned.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace kestrane::bench;
using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "app_start_bench: %s\n", what.c_str());
    std::exit(1);
}

bool dropCaches() {
    sync();
    std::ofstream drop("/proc/sys/vm/drop_caches");
    drop << "3\n";
    drop.flush();
    return static_cast<bool>(drop);
}

struct Start {
    double wall = 0; // seconds from the start to the first frame
    double cpu = 0;  // the app's user plus system time until then
};

// Reads the app's standard error until the render loop reports a frame, at most `limit`.
std::optional<Start> firstFrame(const std::string& app, const fs::path& base, int run,
                                const std::vector<std::pair<std::string, std::string>>& shared,
                                const std::string& renderer, double limit) {
    const fs::path home = base / ("home-" + std::to_string(run));
    for (const char* sub : {".config", ".local/share", ".local/state", ".cache"})
        fs::create_directories(home / sub);
    auto env = shared;
    env.insert(env.end(), {
                              {"HOME", home.string()},
                              {"XDG_CONFIG_HOME", (home / ".config").string()},
                              {"XDG_DATA_HOME", (home / ".local/share").string()},
                              {"XDG_STATE_HOME", (home / ".local/state").string()},
                              {"XDG_CACHE_HOME", (home / ".cache").string()},
                          });
    addRenderer(env, renderer);

    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) fail("pipe failed");
    const auto started = Clock::now();
    const pid_t pid = spawn({app}, env, ends[1], STDERR_FILENO, false);
    close(ends[1]);

    std::optional<Start> result;
    std::string pending;
    char buffer[4096];
    while (!result) {
        const double left = limit - std::chrono::duration<double>(Clock::now() - started).count();
        if (left <= 0) break;
        pollfd ready{ends[0], POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(left * 1000) + 1) <= 0) break;
        const ssize_t got = read(ends[0], buffer, sizeof buffer);
        if (got <= 0) break; // the app ended
        pending.append(buffer, static_cast<size_t>(got));
        // The software and basic loops write "Frame rendered", the threaded one "frame rendered".
        if (pending.find("rame rendered") != std::string::npos) {
            const double wall = std::chrono::duration<double>(Clock::now() - started).count();
            result = Start{wall, cpuSeconds(pid)};
        }
        // Only the unfinished last line is kept for the next read.
        if (const auto end = pending.rfind('\n'); end != std::string::npos) pending.erase(0, end + 1);
    }
    close(ends[0]);
    stop(pid);
    std::error_code ignored;
    fs::remove_all(home, ignored);
    return result;
}

struct Summary {
    double median = 0;
    double low = 0;
    double high = 0;
};

Summary summarise(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    const double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

} // namespace

int main(int argc, char** argv) {
    std::string app;
    int runs = 7;
    std::string renderer = "both";
    bool cold = false;
    double limit = 60;
    kestrane::bench::CommandLine(
        "app_start_bench --app PATH [--runs N] [--renderer software|auto|opengl|both|all] [--cold] "
        "[--limit SECONDS]")
        .text("--app", app)
        .number("--runs", runs, 1)
        .text("--renderer", renderer)
        .flag("--cold", cold)
        .number("--limit", limit, 0.0)
        .parse(argc, argv);
    if (app.empty() || !fs::exists(app)) fail("--app must name the built Kestrane program");
    if (renderer != "software" && renderer != "opengl" && renderer != "auto" && renderer != "both" &&
        renderer != "all")
        fail("--renderer is software, auto, opengl, both or all");
    if (runs < 1) fail("--runs must be at least 1");
    if (cold && geteuid() != 0) fail("--cold drops the page cache, which needs root");
    app = fs::absolute(app).string();

    char pattern[] = "/tmp/kestrane-start-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) fail("mkdtemp failed");
    const fs::path base = pattern;
    fs::create_directories(base / "runtime");
    fs::permissions(base / "runtime", fs::perms::owner_all);

    // One display and one bus serve every run: starting them is not the app's start.
    const auto xvfb =
        spawnAnnouncing({"Xvfb", "-displayfd", "{fd}", "-screen", "0", "1920x1200x24", "-nolisten", "tcp"});
    const auto bus = spawnAnnouncing({"dbus-daemon", "--session", "--nofork", "--print-address={fd}"});
    const std::vector<std::pair<std::string, std::string>> shared{
        {"DISPLAY", ":" + xvfb.line},
        {"DBUS_SESSION_BUS_ADDRESS", bus.line},
        {"XDG_RUNTIME_DIR", (base / "runtime").string()},
        {"QT_QPA_PLATFORM", "xcb"},
        {"QT_QPA_PLATFORMTHEME", ""},
        {"QT_LOGGING_RULES", "qt.scenegraph.time.renderloop.debug=true"},
    };

    const std::vector<std::string> renderers =
        renderer == "both"  ? std::vector<std::string>{"software", "opengl"}
        : renderer == "all" ? std::vector<std::string>{"software", "auto", "opengl"}
                            : std::vector<std::string>{renderer};
    std::printf("app start to first frame, %s, %d runs per renderer, load average before: %s\n",
                cold ? "cold (page cache dropped before each run)" : "warm", runs, loadAverage().c_str());
    std::fflush(stdout);
    // One unmeasured start per renderer brings libraries, resources and shader caches into memory.
    if (!cold)
        for (const auto& name : renderers)
            if (!firstFrame(app, base, -1, shared, name, limit)) fail("the app drew nothing (" + name + ")");

    std::map<std::string, std::vector<double>> walls;
    std::map<std::string, std::vector<double>> cpus;
    // Each round's own ratio of a renderer's start to the software start, taken within the round:
    // cold starts here come in two bands of times, and a ratio of medians would mix them.
    std::map<std::string, std::vector<double>> ratios;
    int status = 0;
    for (int run = 0; run < runs; ++run) {
        std::map<std::string, double> thisRound;
        for (const auto& name : renderers) {
            if (cold && !dropCaches()) fail("dropping the page cache failed");
            const auto start = firstFrame(app, base, run, shared, name, limit);
            if (!start) {
                std::fprintf(stderr, "run %d (%s): no frame within %g s\n", run + 1, name.c_str(), limit);
                status = 1;
                continue;
            }
            walls[name].push_back(start->wall);
            cpus[name].push_back(start->cpu);
            thisRound[name] = start->wall;
            std::printf("run %d %-8s %6.3f s to the first frame, %6.3f s CPU\n", run + 1, name.c_str(),
                        start->wall, start->cpu);
            std::fflush(stdout);
        }
        for (const char* name : {"auto", "opengl"})
            if (thisRound.contains("software") && thisRound.contains(name)) {
                const double ratio = thisRound[name] / thisRound["software"];
                ratios[name].push_back(ratio);
                std::printf("run %d %s / software: %.2fx\n", run + 1, name, ratio);
            }
    }
    for (const auto& name : renderers) {
        if (walls[name].empty()) continue;
        const auto wall = summarise(walls[name]);
        const auto cpu = summarise(cpus[name]);
        std::printf("%-8s median %.3f s (%.3f–%.3f), CPU median %.3f s\n", name.c_str(), wall.median,
                    wall.low, wall.high, cpu.median);
    }
    for (const char* name : {"auto", "opengl"})
        if (!ratios[name].empty()) {
            const auto ratio = summarise(ratios[name]);
            std::printf("%s / software: median of the rounds' ratios %.2fx (%.2f–%.2f)\n", name, ratio.median,
                        ratio.low, ratio.high);
        }
    std::printf("load average after: %s\n", loadAverage().c_str());

    stop(bus.pid);
    stop(xvfb.pid);
    std::error_code ignored;
    fs::remove_all(base, ignored);
    return status;
}
