// Measures what the app costs while nobody uses it: the real app (the Kestrane program) is started on a
// display of its own (Xvfb) with its own D-Bus session and a fixture home, and its CPU time is read from
// /proc/<pid>/stat while its main window is active, inactive (the focus on the root window), hidden and
// minimised (unmapped, with the iconic window-manager state, as a window manager does it).
//
//   idle_app_bench --app build-rel/app/Kestrane [--seconds 60] [--settle 5] [--renderer software,auto,opengl]
//
// `--renderer` takes one or more of: `software`, Qt's software renderer (QT_QUICK_BACKEND=software);
// `opengl`, OpenGL on Mesa's llvmpipe (QSG_RHI_BACKEND=opengl); `auto`, the app's own choice on a display
// whose OpenGL is Mesa's llvmpipe. Several are measured one after another in one run, each in a fresh app,
// with their ratios to the first. Needs Xvfb, dbus-daemon, xdotool and xprop. The figures are percent of
// one core: user plus system time of the app's process over the wall time of each phase.
#include "bench/support/ChildRun.h"
#include "bench/support/CommandLine.h"
#include "bench/support/Spawned.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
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
    std::fprintf(stderr, "idle_app_bench: %s\n", what.c_str());
    std::exit(1);
}

// Standard output of a short command.
std::string output(const std::string& command) {
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return text;
    std::array<char, 256> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr)
        text += buffer.data();
    pclose(pipe);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace

int main(int argc, char** argv) {
    std::string app;
    double seconds = 60;
    double settle = 5;
    std::string renderer = "software";
    kestrane::bench::CommandLine(
        "idle_app_bench --app PATH [--seconds N] [--settle N] [--renderer software,auto,opengl]")
        .text("--app", app)
        .number("--seconds", seconds, 0.0)
        .number("--settle", settle, 0.0)
        .text("--renderer", renderer)
        .parse(argc, argv);
    if (app.empty() || !fs::exists(app)) fail("--app must name the built Kestrane program");
    std::vector<std::string> renderers;
    for (std::stringstream list(renderer); std::getline(list, renderer, ',');) {
        if (renderer != "software" && renderer != "opengl" && renderer != "auto")
            fail("--renderer names software, auto or opengl");
        renderers.push_back(renderer);
    }
    if (renderers.empty()) fail("--renderer names software, auto or opengl");
    app = fs::absolute(app).string();

    char pattern[] = "/tmp/kestrane-idle-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) fail("mkdtemp failed");
    const fs::path base = pattern;
    const fs::path home = base / "home";
    for (const char* sub :
         {"home/.config", "home/.local/share", "home/.local/state", "home/.cache", "runtime"})
        fs::create_directories(base / sub);
    fs::permissions(base / "runtime", fs::perms::owner_all);
    // As for a user who has answered the notch island's first question: its card, shown once on
    // the first start, animates for twenty seconds and is not what the app costs while idle.
    fs::create_directories(home / ".config/Kestrane");
    std::ofstream(home / ".config/Kestrane/defaults.json") << "{\"NotchIslandIntroShown\": true}\n";

    // The display: Xvfb tells its number on a pipe once it accepts clients.
    const auto xvfb =
        spawnAnnouncing({"Xvfb", "-displayfd", "{fd}", "-screen", "0", "1920x1200x24", "-nolisten", "tcp"});
    const std::string display = ":" + xvfb.line;

    // The session bus.
    const auto bus = spawnAnnouncing({"dbus-daemon", "--session", "--nofork", "--print-address={fd}"});
    const std::string& busAddress = bus.line;

    const std::vector<std::pair<std::string, std::string>> shared{
        {"DISPLAY", display},
        {"DBUS_SESSION_BUS_ADDRESS", busAddress},
        {"HOME", home.string()},
        {"XDG_CONFIG_HOME", (home / ".config").string()},
        {"XDG_DATA_HOME", (home / ".local/share").string()},
        {"XDG_STATE_HOME", (home / ".local/state").string()},
        {"XDG_CACHE_HOME", (home / ".cache").string()},
        {"XDG_RUNTIME_DIR", (base / "runtime").string()},
        {"QT_QPA_PLATFORM", "xcb"},
        {"QT_QPA_PLATFORMTHEME", ""},
    };
    setenv("DISPLAY", display.c_str(), 1);
    const std::string root = output("xwininfo -root | sed -n 's/.*Window id: \\(0x[0-9a-f]*\\).*/\\1/p'");

    std::printf("%g s per phase after %g s to settle, load average before: %s\n", seconds, settle,
                loadAverage().c_str());
    int status = 0;
    // Each phase's share of one core, by renderer.
    std::map<std::string, std::map<std::string, double>> shares;
    for (const auto& name : renderers) {
        auto env = shared;
        addRenderer(env, name);
        const pid_t kestrane = spawn({app}, env);
        std::string window;
        for (int i = 0; i < 300 && window.empty() && alive(kestrane); ++i) {
            std::this_thread::sleep_for(100ms);
            window = output("xdotool search --onlyvisible --pid " + std::to_string(kestrane) +
                            " --name Kestrane 2>/dev/null | head -n 1");
        }
        if (window.empty()) {
            stop(kestrane);
            stop(bus.pid);
            stop(xvfb.pid);
            fail("the app showed no window (" + name + ")");
        }

        struct Phase {
            const char* name;
            std::string setUp;
        };
        const std::vector<Phase> phases{
            {"active", "xdotool windowmap --sync " + window + " && xdotool windowfocus --sync " + window},
            {"inactive", "xdotool windowfocus " + root},
            {"hidden", "xdotool windowunmap --sync " + window},
            {"minimised", "xdotool windowmap --sync " + window + " && xdotool windowfocus --sync " + window +
                              " && xprop -id " + window +
                              " -f WM_STATE 32c -set WM_STATE 3,0 && xdotool windowunmap --sync " + window},
        };
        std::printf("renderer %s\n", name.c_str());
        for (const auto& phase : phases) {
            if (std::system(phase.setUp.c_str()) != 0)
                std::fprintf(stderr, "%s: setting up failed\n", phase.name);
            std::this_thread::sleep_for(std::chrono::duration<double>(settle));
            if (!alive(kestrane)) {
                status = 1;
                std::fprintf(stderr, "the app ended\n");
                break;
            }
            const double before = cpuSeconds(kestrane);
            const auto start = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            const double used = cpuSeconds(kestrane) - before;
            const double wall =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            shares[name][phase.name] = 100 * used / wall;
            std::printf("%-10s %7.2f %% of one core (%.2f s CPU in %.1f s)\n", phase.name, 100 * used / wall,
                        used, wall);
            std::fflush(stdout);
        }
        stop(kestrane);
    }
    const auto& first = shares[renderers.front()];
    for (std::size_t i = 1; i < renderers.size(); ++i)
        if (first.count("active") && first.at("active") > 0 && shares[renderers[i]].count("active"))
            std::printf("active, %s / %s: %.2fx\n", renderers[i].c_str(), renderers.front().c_str(),
                        shares[renderers[i]].at("active") / first.at("active"));
    std::printf("load average after: %s\n", loadAverage().c_str());

    stop(bus.pid);
    stop(xvfb.pid);
    std::error_code ignored;
    fs::remove_all(base, ignored);
    return status;
}
