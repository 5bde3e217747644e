#include "purge/PurgeTool.h"

#include "platform/EventLoop.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace kestrane {

namespace fs = std::filesystem;
using PurgeRequest::Exit;

namespace {

// Ends the process without unwinding: the control thread may be the caller.
[[noreturn]] void leave(std::FILE* stream, const std::string& line, int code) {
    std::fputs((line + "\n").c_str(), stream);
    std::fflush(stream);
    std::_Exit(code);
}

[[noreturn]] void fail(const std::string& reason, Exit code) {
    leave(stderr, reason, static_cast<int>(code));
}

} // namespace

void runPurgeTool(int argc, char** argv, PurgeBackend& backend, PurgeLimits limits) {
    // First the starter, while it is surely ours; then the signals, before any thread exists, so
    // that only the run's signal descriptor sees them.
    const pid_t parent = EventLoop::parentProcess();
    EventLoop::blockSignals({SIGINT, SIGTERM});

    const std::vector<std::string> arguments(argv, argv + argc);
    const auto amount = PurgeRequest::amount(arguments);
    // An empty volume names nothing; fs::absolute would throw for it.
    if (!amount || arguments[1].empty()) fail("usage: KestranePurge <volume> <bytes>", Exit::wrongArguments);
    std::error_code unresolved;
    const fs::path volume = fs::absolute(arguments[1], unresolved);
    if (unresolved) fail(arguments[1] + " names no free space", Exit::noFreeSpace);

    if (!backend.load()) fail("CSDiskSpaceStartRecovery is missing on this macOS", Exit::callMissing);
    const auto before = backend.available(volume);
    if (!before) fail(volume.string() + " names no free space", Exit::noFreeSpace);
    const auto target = PurgeRequest::target(*before, *amount);
    if (!target) {
        fail(std::to_string(*amount) + " bytes beside " + std::to_string(*before) + " free do not fit",
             Exit::wrongArguments);
    }

    // Lives until the process ends through its finish callback.
    static std::unique_ptr<PurgeRun> run;
    run = std::make_unique<PurgeRun>(
        *before, limits.startGrace, [&backend](const PurgeRun::Token& token) { backend.cancel(token); },
        [](const PurgeRun::Outcome& outcome) {
            if (outcome.freed) leave(stdout, std::to_string(outcome.bytes), 0);
            fail(outcome.reason, outcome.code);
        });
    run->watch({SIGINT, SIGTERM}, parent, limits.timeLimit);
    // An orphan is adopted by init or by a subreaper: either way the parent is no longer ours.
    const pid_t now = EventLoop::parentProcess();
    if (now == 1 || now != parent) fail("the starting process ended", Exit::starterGone);

    std::optional<PurgeRun::Token> token;
    backend.start(volume, *target, token, [](std::int64_t value, std::optional<std::string> error) {
        run->complete(value, std::move(error));
    });
    run->started(token);
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

} // namespace kestrane
