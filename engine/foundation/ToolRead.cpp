/*
 * Runs a tool once through ToolProcess and folds its four endings into three outcomes: answered,
 * timed out, or no value.
 */
#include "engine/foundation/ToolRead.h"

#include "engine/foundation/ToolCommand.h"

#include <csignal>

namespace kestrane {

namespace fs = std::filesystem;

std::optional<ToolRead> ToolRead::run(const fs::path& tool, const std::vector<std::string>& arguments,
                                      ToolProcess::Seconds timeout, std::stop_token stop) {
    // With SIGKILL as the ending signal an overrun tool gets no two-second grace; errors are not
    // merged, so the output is standard output alone.
    ToolProcess process(ToolCommand{.executable = tool, .arguments = arguments}, false, SIGKILL);
    const ToolProcess::Result result = process.run(timeout, stop);
    switch (result.ending.kind) {
    case ToolProcess::Ending::Kind::exited:
        return ToolRead::answered(result.ending.exitCode, result.text());
    case ToolProcess::Ending::Kind::timedOut:
        return ToolRead::timedOut();
    case ToolProcess::Ending::Kind::notStarted:
    case ToolProcess::Ending::Kind::cancelled:
        break;
    }
    return std::nullopt;
}

} // namespace kestrane
