#pragma once

#include "engine/foundation/CommandResult.h"
#include "engine/foundation/ToolCommand.h"
#include "engine/maintenance/MaintenanceTask.h"
#include "platform/Uuid.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

class PrivilegedService;

// Runs maintenance tasks and turns every run into a CommandResult. Plain tasks run under /bin/sh;
// administrator tasks go to the privileged helper and, only when the helper cannot be used, to the
// administrator prompt (pkexec). Several tasks at once run as one batch script. Also the engine's
// general way to run a prepared tool and collect its output. A test process runs nothing.
class MaintenanceRunner {
public:
    // The points where a run reaches the system; the defaults are the live ones. Tests replace
    // them to follow a run's route without starting anything.
    struct Steps {
        std::function<CommandResult(const ToolCommand&, std::stop_token)> execute =
            &MaintenanceRunner::execute;
        std::function<std::shared_ptr<PrivilegedService>()> service = &MaintenanceRunner::liveService;
        std::function<std::string()> newToken = &Uuid::make;
        std::function<bool()> mayRunForReal = &MaintenanceRunner::mayRunForReal;
        // The root the fallback verifies privileged jobs against, as the helper does.
        std::filesystem::path systemRoot = "/";
    };

    // One task. An administrator task with a privileged request goes to the helper, whose answer
    // (a refusal too) is final; only when the helper cannot be used does the verifier's rebuilt
    // text go to the prompt, and a job the verifier refuses answers -1 with the refusal, not started.
    // An administrator task without a request goes to the prompt with its own text.
    static CommandResult run(const MaintenanceTask& task, std::stop_token stop = {});
    static CommandResult run(const MaintenanceTask& task, const Steps& steps, std::stop_token stop = {});

    // Several tasks: the administrator tasks first as one batch, then the plain tasks one by one.
    // One entry per task id.
    static std::map<std::string, CommandResult> run(const std::vector<MaintenanceTask>& tasks,
                                                    std::stop_token stop = {});
    static std::map<std::string, CommandResult> run(const std::vector<MaintenanceTask>& tasks,
                                                    const Steps& steps, std::stop_token stop = {});

    // Runs a prepared tool with standard output and standard error in one pipe, without a time
    // limit: its exit status and output; -1 with the reason when it could not start; -1 and
    // "Abgebrochen" when stopped. Does not consult mayRunForReal (the tool runner's guard still
    // refuses system-changing commands in a test process).
    static CommandResult execute(const ToolCommand& command, std::stop_token stop = {});

    // False inside a test process.
    static bool mayRunForReal();
    // What every run answers inside a test process.
    static const CommandResult& testProcessRefusal();

    // Linux takes at most this much text, terminating NUL included, in one argument of a new
    // program. Longer shell text is handed over through a private temporary file, never shortened.
    static constexpr std::size_t argumentLimit = 128 * 1024;

    // The programs that run shell text, so callers and tests can tell the routes apart.
    static constexpr std::string_view shell = "/bin/sh";
    static constexpr std::string_view administratorPrompt = "/usr/bin/pkexec";

private:
    static std::shared_ptr<PrivilegedService> liveService();
};

} // namespace kestrane
