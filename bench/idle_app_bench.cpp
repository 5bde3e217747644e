// Measures what the app costs while nobody uses it: the real app (the Kestrane program) is started on a
// display of its own (Xvfb) with its own D-Bus session and a fixture home, and its CPU time is read from
// /proc/<pid>/stat while its main window is active, inactive (the focus on the root window), hidden and
// minimised (unmapped, with the iconic window-manager state, as a window manager does it).
//
//   idle_app_bench --app build-rel/app/Kestrane [--seconds 60] [--settle 5] [--renderer software|opengl]
//
// `--renderer software` is Qt's software renderer (QT_QUICK_BACKEND=software), `opengl` is OpenGL on Mesa's
// llvmpipe. Needs Xvfb, dbus-daemon, xdotool and xprop. The figures are percent of one core: user plus
// system time of the app's process over the wall time of each phase.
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

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "idle_app_bench: %s\n", what.c_str());
    std::exit(1);
}

// Starts `argv` with `env` added to this process's environment; `outFd`, when given, becomes the child's fd
// `targetFd`.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
            int outFd = -1, int targetFd = -1, bool quiet = true) {
    const pid_t pid = fork();
    if (pid < 0) fail("fork failed");
    if (pid == 0) {
        for (const auto& [name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
        if (outFd >= 0 && outFd != targetFd) {
            dup2(outFd, targetFd);
            close(outFd);
        }
        if (quiet) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
            if (targetFd != STDOUT_FILENO) dup2(null, STDOUT_FILENO);
        }
        std::vector<char*> args;
        for (const auto& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

// The first line a child writes to the pipe's read end.
std::string readLine(int fd) {
    std::string line;
    char c = 0;
    while (read(fd, &c, 1) == 1 && c != '\n')
        line.push_back(c);
    return line;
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

// User plus system CPU time of `pid` in seconds.
double cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) fail("cannot read /proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    // After the command: state is field 3; utime and stime are fields 14 and 15.
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14) utime = std::stoull(field);
        if (index == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool alive(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 50 && alive(pid); ++i)
        std::this_thread::sleep_for(100ms);
    if (alive(pid)) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

} // namespace

int main(int argc, char** argv) {
    std::string app;
    double seconds = 60;
    double settle = 5;
    std::string renderer = "software";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--app" && i + 1 < argc)
            app = argv[++i];
        else if (arg == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (arg == "--settle" && i + 1 < argc)
            settle = std::atof(argv[++i]);
        else if (arg == "--renderer" && i + 1 < argc)
            renderer = argv[++i];
        else
            fail("usage: idle_app_bench --app PATH [--seconds N] [--settle N] [--renderer software|opengl]");
    }
    if (app.empty() || !fs::exists(app)) fail("--app must name the built Kestrane program");
    if (renderer != "software" && renderer != "opengl") fail("--renderer is software or opengl");
    app = fs::absolute(app).string();

    char pattern[] = "/tmp/kestrane-idle-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) fail("mkdtemp failed");
    const fs::path base = pattern;
    const fs::path home = base / "home";
    for (const char* sub :
         {"home/.config", "home/.local/share", "home/.local/state", "home/.cache", "runtime"})
        fs::create_directories(base / sub);
    fs::permissions(base / "runtime", fs::perms::owner_all);

    // The display: Xvfb tells its number on a pipe once it accepts clients.
    int displayPipe[2];
    if (pipe(displayPipe) != 0) fail("pipe failed");
    const pid_t xvfb = spawn({"Xvfb", "-displayfd", std::to_string(displayPipe[1]), "-screen", "0",
                              "1920x1200x24", "-nolisten", "tcp"},
                             {}, displayPipe[1], displayPipe[1]);
    close(displayPipe[1]);
    const std::string display = ":" + readLine(displayPipe[0]);
    close(displayPipe[0]);
    if (display == ":") fail("Xvfb did not start");

    // The session bus.
    int busPipe[2];
    if (pipe(busPipe) != 0) fail("pipe failed");
    const pid_t bus =
        spawn({"dbus-daemon", "--session", "--nofork", "--print-address=" + std::to_string(busPipe[1])}, {},
              busPipe[1], busPipe[1]);
    close(busPipe[1]);
    const std::string busAddress = readLine(busPipe[0]);
    close(busPipe[0]);
    if (busAddress.empty()) fail("dbus-daemon did not start");

    std::vector<std::pair<std::string, std::string>> env{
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
    if (renderer == "software")
        env.emplace_back("QT_QUICK_BACKEND", "software");
    else
        env.emplace_back("LIBGL_ALWAYS_SOFTWARE", "1");
    setenv("DISPLAY", display.c_str(), 1);

    const pid_t kestrane = spawn({app}, env);
    std::string window;
    for (int i = 0; i < 300 && window.empty() && alive(kestrane); ++i) {
        std::this_thread::sleep_for(100ms);
        window = output("xdotool search --onlyvisible --pid " + std::to_string(kestrane) +
                        " --name Kestrane 2>/dev/null | head -n 1");
    }
    if (window.empty()) {
        stop(kestrane);
        stop(bus);
        stop(xvfb);
        fail("the app showed no window");
    }
    const std::string root = output("xwininfo -root | sed -n 's/.*Window id: \\(0x[0-9a-f]*\\).*/\\1/p'");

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
    std::printf("renderer %s, %g s per phase after %g s to settle\n", renderer.c_str(), seconds, settle);
    int status = 0;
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
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%-10s %7.2f %% of one core (%.2f s CPU in %.1f s)\n", phase.name, 100 * used / wall,
                    used, wall);
        std::fflush(stdout);
    }

    stop(kestrane);
    stop(bus);
    stop(xvfb);
    std::error_code ignored;
    fs::remove_all(base, ignored);
    return status;
}
