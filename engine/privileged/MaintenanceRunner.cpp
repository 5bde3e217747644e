#include "engine/privileged/MaintenanceRunner.h"

#include "engine/foundation/PrivilegedRequest.h"
#include "engine/foundation/SystemChangeGuard.h"
#include "engine/foundation/TestProcess.h"
#include "engine/foundation/ToolProcess.h"
#include "engine/maintenance/MaintenanceBatch.h"
#include "engine/privileged/Privileged.h"
#include "engine/privileged/PrivilegedJob.h"
#include "engine/privileged/PrivilegedService.h"
#include "engine/privileged/PrivilegedShell.h"
#include "platform/FullRead.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>
#include <variant>

namespace fs = std::filesystem;

namespace kestrane {

namespace {

enum class Route { plain, administrator };

// A private copy of shell text too long for one argument: a fresh folder only this user can
// enter, holding one file. Both go away with the object.
class ScriptFile {
public:
    explicit ScriptFile(const std::string& text) {
        std::error_code ec;
        const fs::path temporary = fs::temp_directory_path(ec);
        if (ec) {
            error_ = ec.message();
            return;
        }
        std::string pattern = (temporary / "kestrane-script-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            error_ = std::strerror(errno);
            return;
        }
        folder_ = pattern;
        path_ = folder_ / "script.sh";
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            error_ = std::strerror(errno);
            return;
        }
        if (!writeFully(fd, text.data(), text.size())) error_ = std::strerror(errno);
        if (::close(fd) != 0 && error_.empty()) error_ = std::strerror(errno);
    }
    ~ScriptFile() {
        std::error_code ec;
        if (!folder_.empty()) fs::remove_all(folder_, ec);
    }
    ScriptFile(const ScriptFile&) = delete;
    ScriptFile& operator=(const ScriptFile&) = delete;

    const fs::path& path() const { return path_; }
    // Empty when the file holds the whole text.
    const std::string& error() const { return error_; }

private:
    fs::path folder_;
    fs::path path_;
    std::string error_;
};

// Run as root under pkexec: exactly the designed environment for the shell.
std::vector<std::string> rootShellPrefix() {
    std::vector<std::string> arguments{"/usr/bin/env", "-i"};
    for (const auto& [name, value] : PrivilegedShell::environment())
        arguments.push_back(name + "=" + value);
    arguments.emplace_back(MaintenanceRunner::shell);
    return arguments;
}

// Long administrator text arrives on standard input; root copies it into a file only root can read,
// so the text that runs cannot change under the shell after the user confirmed it.
constexpr std::string_view rootCopyScript =
    "umask 077; f=$(/usr/bin/mktemp) || exit 1; /bin/cat >\"$f\" && /bin/sh \"$f\" </dev/null; rc=$?; "
    "/bin/rm -f -- \"$f\"; exit $rc";

ToolCommand commandFor(Route route, const std::string& text, const fs::path& scriptFile) {
    ToolCommand command;
    command.systemChanging = true;
    const bool isLong = !scriptFile.empty();
    if (route == Route::plain) {
        command.executable = MaintenanceRunner::shell;
        command.arguments =
            isLong ? std::vector<std::string>{scriptFile.string()} : std::vector<std::string>{"-c", text};
        return command;
    }
    command.executable = MaintenanceRunner::administratorPrompt;
    command.arguments = rootShellPrefix();
    command.arguments.emplace_back("-c");
    if (isLong) {
        command.arguments.emplace_back(rootCopyScript);
        command.standardInput = scriptFile;
    } else {
        command.arguments.push_back(text);
    }
    return command;
}

CommandResult runText(Route route, const std::string& text, const MaintenanceRunner::Steps& steps,
                      std::stop_token stop) {
    if (text.size() < MaintenanceRunner::argumentLimit)
        return steps.execute(commandFor(route, text, {}), stop);
    const ScriptFile file(text);
    if (!file.error().empty()) return CommandResult(-1, file.error());
    return steps.execute(commandFor(route, text, file.path()), stop);
}

// The client's own check refused the job: nothing was started and nothing may run instead.
CommandResult declined(const PrivilegedJob::Refusal& refusal) {
    CommandResult result(-1, refusal.text());
    result.didStart = false;
    return result;
}

// The helper could not be used. Only the verifier's rebuilt text may go to the administrator
// prompt, never the text as it came; a refusal is final.
PrivilegedJob::Verdict fallbackText(const PrivilegedJob& job, const MaintenanceRunner::Steps& steps) {
    return job.verifiedCommand(steps.systemRoot, {0});
}

} // namespace

bool MaintenanceRunner::mayRunForReal() {
    return !TestProcess::isActive();
}

const CommandResult& MaintenanceRunner::testProcessRefusal() {
    static const CommandResult refusal(-1, SystemChangeGuard::refusalMessage());
    return refusal;
}

std::shared_ptr<PrivilegedService> MaintenanceRunner::liveService() {
    return Privileged::service();
}

CommandResult MaintenanceRunner::execute(const ToolCommand& command, std::stop_token stop) {
    ToolProcess process(command, /*mergeErrors=*/true, SIGTERM);
    const ToolProcess::Result result = process.run(std::nullopt, stop);
    using Kind = ToolProcess::Ending::Kind;
    if (result.ending.kind == Kind::notStarted) return CommandResult(-1, result.ending.launchError);
    // A stopped tool ends through the signal it was sent; that is the user's cancellation, not a
    // failure of the tool. A tool that still finished cleanly keeps its success.
    const bool stopped =
        result.ending.kind == Kind::cancelled || (stop.stop_requested() && !result.succeeded());
    if (stopped) return CommandResult(-1, "Abgebrochen");
    return CommandResult(result.ending.exitCode, result.text());
}

CommandResult MaintenanceRunner::run(const MaintenanceTask& task, std::stop_token stop) {
    return run(task, Steps{}, std::move(stop));
}

CommandResult MaintenanceRunner::run(const MaintenanceTask& task, const Steps& steps, std::stop_token stop) {
    if (!steps.mayRunForReal()) return testProcessRefusal();
    if (!task.needsAdmin) return runText(Route::plain, task.command, steps, stop);
    // Without a request there is nothing for a verifier to rebuild: the task's own text goes to
    // the administrator prompt, where the user confirms it.
    if (!task.privileged) return runText(Route::administrator, task.command, steps, stop);

    const PrivilegedJob job(*task.privileged, task.command);
    if (const auto service = steps.service())
        if (auto answer = service->perform(job)) return std::move(*answer);
    const auto verdict = fallbackText(job, steps);
    if (const auto* refusal = std::get_if<PrivilegedJob::Refusal>(&verdict)) return declined(*refusal);
    return runText(Route::administrator, std::get<std::string>(verdict), steps, stop);
}

std::map<std::string, CommandResult> MaintenanceRunner::run(const std::vector<MaintenanceTask>& tasks,
                                                            std::stop_token stop) {
    return run(tasks, Steps{}, std::move(stop));
}

std::map<std::string, CommandResult> MaintenanceRunner::run(const std::vector<MaintenanceTask>& tasks,
                                                            const Steps& steps, std::stop_token stop) {
    std::map<std::string, CommandResult> results;
    if (tasks.empty()) return results;
    if (!steps.mayRunForReal()) {
        for (const MaintenanceTask& task : tasks)
            results.emplace(task.id, testProcessRefusal());
        return results;
    }

    MaintenanceBatch batch;
    for (const MaintenanceTask& task : tasks)
        if (task.needsAdmin) batch.tasks.push_back(task);

    if (!batch.tasks.empty()) {
        // The tasks' own requests play no part: the helper verifies the batch by its ids.
        batch.token = steps.newToken();
        std::vector<std::string> ids;
        for (const MaintenanceTask& task : batch.tasks)
            ids.push_back(task.id);
        const PrivilegedJob job(PrivilegedRequest::maintenance(std::move(ids), batch.token), batch.script());

        std::optional<CommandResult> answer;
        if (const auto service = steps.service()) answer = service->perform(job);
        if (!answer) {
            const auto verdict = fallbackText(job, steps);
            if (const auto* refusal = std::get_if<PrivilegedJob::Refusal>(&verdict)) {
                for (const MaintenanceTask& task : batch.tasks)
                    results.emplace(task.id, declined(*refusal));
            } else {
                answer = runText(Route::administrator, std::get<std::string>(verdict), steps, stop);
            }
        }
        if (answer) results = batch.results(*answer);
    }

    // One after the other, after the batch; a failure does not stop the next.
    for (const MaintenanceTask& task : tasks)
        if (!task.needsAdmin) results.insert_or_assign(task.id, run(task, steps, stop));
    return results;
}

} // namespace kestrane
