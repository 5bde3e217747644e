// The menu-bar monitor's cost: the processor time the app spends over a minute with the panel's
// model open on the CPU list among 2,000 extra processes, beside `top -b -d 2 -n 30` over the same
// minute, and then a minute with the panel closed. Every change the model reports is worded as the
// panel's bindings would word it, so the figures include the texts.
//
// Run by hand in a release build: menubar_bench [seconds] [processes]

#include "app/menubar/MenuBarModel.h"
#include "app/menubar/MenuBarView.h"
#include "bench/support/CommandLine.h"

#include <QCoreApplication>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

double processSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

pid_t start(const std::vector<const char*>& argv, bool quiet) {
    // A child would otherwise write out what this process has not written yet.
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (quiet) {
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
        }
        ::execv(argv[0], const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }
    return pid;
}

// Runs the event loop for `seconds`, wording every change as the panel would.
void run(QCoreApplication& app, kestrane::ui::MenuBarView& view, int seconds) {
    int words = 0;
    auto word = [&] {
        words += view.load().size() + view.consumers().size() + view.health().size() + view.volumes().size();
    };
    const auto connections = {
        QObject::connect(&view, &kestrane::ui::MenuBarView::snapshotChanged, word),
        QObject::connect(&view, &kestrane::ui::MenuBarView::consumersChanged, word),
        QObject::connect(&view, &kestrane::ui::MenuBarView::healthChanged, word),
    };
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    for (const auto& connection : connections)
        QObject::disconnect(connection);
    std::printf("  (%d figures worded)\n", words);
}

} // namespace

int main(int argc, char** argv) {
    int seconds = 60;
    int extra = 2000;
    kestrane::bench::CommandLine("menubar_bench [SECONDS [PROCESSES]]   (defaults: 60, 2000)")
        .positional(seconds, 1)
        .positional(extra, 0)
        .parse(argc, argv);
    QCoreApplication app(argc, argv);

    std::vector<pid_t> sleepers;
    for (int i = 0; i < extra; ++i)
        sleepers.push_back(start({"/bin/sleep", "100000", nullptr}, true));
    std::printf("%d extra processes running\n", extra);

    kestrane::ui::MenuBarModel model;
    kestrane::ui::MenuBarView view(model, nullptr, {});

    // Open, with the CPU list, beside top.
    const std::string rounds = std::to_string(seconds / 2);
    const pid_t top = start({"/usr/bin/top", "-b", "-d", "2", "-n", rounds.c_str(), nullptr}, true);
    const double before = processSeconds();
    model.setVisible(true);
    model.setExpanded(kestrane::ui::MenuBarModel::Detail::cpu);
    run(app, view, seconds);
    const double open = processSeconds() - before;
    int status = 0;
    rusage topUsage{};
    ::wait4(top, &status, 0, &topUsage);
    const double topSeconds =
        static_cast<double>(topUsage.ru_utime.tv_sec + topUsage.ru_stime.tv_sec) +
        static_cast<double>(topUsage.ru_utime.tv_usec + topUsage.ru_stime.tv_usec) / 1e6;

    // Closed.
    model.setVisible(false);
    const double closedBefore = processSeconds();
    run(app, view, seconds);
    const double closed = processSeconds() - closedBefore;

    std::printf("panel open, CPU list: %.3f s of processor time in %d s\n", open, seconds);
    std::printf("top -b -d 2 -n %s:     %.3f s\n", rounds.c_str(), topSeconds);
    std::printf("panel closed:         %.4f s (%.2f %% of top)\n", closed,
                topSeconds > 0 ? 100 * closed / topSeconds : 0.0);

    for (const pid_t pid : sleepers)
        ::kill(pid, SIGKILL);
    for (const pid_t pid : sleepers)
        ::waitpid(pid, nullptr, 0);
    return 0;
}
