/*
 * Runs a tool through ToolProcess and reduces the ways it can end to an exit code and a text. The
 * environment is merged anew for each run, so later changes to this process's variables reach the
 * next tool. Runs that never started or were cancelled give -1 with a message in place of output.
 */
#include "engine/updates/ProcessCommandRunner.h"

#include "engine/foundation/ToolProcess.h"

#include <csignal>

extern char** environ;

namespace kestrane {

namespace {

// The shell's convention of 128 plus the signal number: SIGTERM is 15, giving 143, and SIGKILL is
// 9, giving 137.
constexpr int stoppedCode = 128 + SIGTERM;
constexpr int killedCode = 128 + SIGKILL;

// Splits at the first '=', so "A=b=c" sets A to "b=c". The overlay is written last and therefore
// wins over an inherited variable.
std::map<std::string, std::string> mergedEnvironment(const std::map<std::string, std::string>& overlay) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        variables[std::string(text.substr(0, equals))] = std::string(text.substr(equals + 1));
    }
    for (const auto& [name, value] : overlay)
        variables[name] = value;
    return variables;
}

} // namespace

ProcessCommandRunner::ProcessCommandRunner(double timeout, std::map<std::string, std::string> environment)
    : timeout_(timeout), environment_(std::move(environment)) {}

CommandResult ProcessCommandRunner::run(const std::filesystem::path& executable,
                                        const std::vector<std::string>& arguments,
                                        std::stop_token stop) const {
    if (stop.stop_requested()) return {-1, "Abgebrochen"};
    ToolCommand command{.executable = executable,
                        .arguments = arguments,
                        .environment = mergedEnvironment(environment_),
                        .standardInput = "/dev/null"};
    ToolProcess process(std::move(command), false, SIGTERM);
    const ToolProcess::Result result = process.run(ToolProcess::Seconds(timeout_), stop);
    using Kind = ToolProcess::Ending::Kind;
    switch (result.ending.kind) {
    case Kind::notStarted:
        return {-1, result.ending.launchError};
    case Kind::cancelled:
        return {-1, "Abgebrochen"};
    case Kind::timedOut:
        // The output gathered so far is kept; only the code is replaced, so a tool that catches
        // SIGTERM and exits with 0 still gives 143.
        return {result.ending.exitCode == killedCode ? killedCode : stoppedCode, result.text()};
    case Kind::exited:
        break;
    }
    // Stopped on request while it ran: its own status says nothing about a complete run.
    if (stop.stop_requested())
        return {result.ending.exitCode == killedCode ? killedCode : stoppedCode, result.text()};
    return {result.ending.exitCode, result.text()};
}

} // namespace kestrane
