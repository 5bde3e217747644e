/*
 * Checks which way the runner sends maintenance tasks and how it turns the answers into results. A
 * plain task goes to /bin/sh; an administrator task with a request goes to the helper service and,
 * when that gives no answer, to a pkexec prompt. Several administrator tasks travel as one script,
 * whose output is split again by marker lines that carry a token. Most cases replace the runner's
 * steps with those of Route, which records commands instead of starting them. The live steps are
 * tested too, under the guard that refuses system-changing commands in a test process.
 */
#include "engine/foundation/SystemChangeGuard.h"
#include "engine/foundation/TestProcess.h"
#include "engine/maintenance/MaintenanceBatch.h"
#include "engine/maintenance/MaintenanceCatalog.h"
#include "engine/privileged/MaintenanceRunner.h"
#include "engine/privileged/PrivilegedJob.h"
#include "engine/privileged/PrivilegedService.h"
#include "platform/Uuid.h"
#include "tests/engine/maintenance/PrintCommandResult.h"
#include "tests/fixtures/TempDir.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kestrane {
namespace {

// Expected word for word, both when the helper answers with it and when the runner's own check
// refuses a job.
const std::string refusedByVerifier =
    "Nicht ausgeführt: Der Befehl entspricht nicht dem, den die Bestätigung gezeigt hat.";

// Fields not set here keep their defaults. Inside the body the name means the local value, not
// this function.
MaintenanceTask task(std::string id, std::string command, bool needsAdmin,
                     std::optional<PrivilegedRequest> privileged = std::nullopt) {
    MaintenanceTask task;
    task.id = std::move(id);
    task.command = std::move(command);
    task.needsAdmin = needsAdmin;
    task.privileged = std::move(privileged);
    return task;
}

// Throws on an unknown id, so a renamed catalog task shows up as a clear failure instead of a null
// dereference.
const MaintenanceTask& catalogTask(std::string_view id) {
    const MaintenanceTask* task = MaintenanceCatalog::task(id);
    if (task == nullptr) throw std::logic_error("no catalog task");
    return *task;
}

// A file that cannot be opened reads as empty text, so a comparison with the expected script is
// what reveals it.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Stands in for the app's helper client: records every job and answers as told.
class FakeService : public PrivilegedService {
public:
    // An answer of nullopt plays a helper that cannot be reached, which lets the runner fall back
    // to the prompt. Any CommandResult, even a failed one, is a final answer.
    explicit FakeService(std::function<std::optional<CommandResult>(const PrivilegedJob&)> answer)
        : answer_(std::move(answer)) {}
    // The job is recorded before the answer is given, so a helper that stays silent still shows
    // that it was asked.
    std::optional<CommandResult> perform(const PrivilegedJob& job) override {
        jobs.push_back(job);
        return answer_(job);
    }
    std::vector<PrivilegedJob> jobs;

private:
    std::function<std::optional<CommandResult>(const PrivilegedJob&)> answer_;
};

// Steps that follow a run's route without starting anything: each command is recorded together
// with what a script file it names held at that moment.
struct Route {
    // The script's text has to be captured during the call, because the runner deletes its file
    // once the call returns.
    struct Call {
        ToolCommand command;
        std::string scriptText; // contents of a script file the command reads, if any
    };
    std::vector<Call> calls;
    std::function<CommandResult(const ToolCommand&)> answer = [](const ToolCommand&) {
        return CommandResult(0, "ran");
    };
    std::shared_ptr<FakeService> service;
    int serviceReads = 0;
    int tokensMade = 0;

    // The steps point back to this Route, which must outlive them. Answer and service are read
    // when a step runs, so a test may replace them between two runs.
    MaintenanceRunner::Steps steps() {
        MaintenanceRunner::Steps steps;
        // Without this the runner would answer with the test process refusal before choosing a
        // route.
        steps.mayRunForReal = [] { return true; };
        steps.execute = [this](const ToolCommand& command, std::stop_token) {
            Call call{command, {}};
            // A long text reaches the shell in one of two ways: an administrator script through
            // standard input, a plain one as the only argument, a path. A short plain command has
            // two arguments, "-c" and the text, and reads the null device, so neither branch takes
            // it for a file.
            if (command.standardInput != "/dev/null")
                call.scriptText = readFile(command.standardInput);
            else if (command.arguments.size() == 1)
                call.scriptText = readFile(command.arguments.front());
            calls.push_back(call);
            return answer(command);
        };
        // The count shows whether the runner asked for a helper at all, which the recorded jobs
        // alone cannot tell.
        steps.service = [this]() -> std::shared_ptr<PrivilegedService> {
            ++serviceReads;
            return service;
        };
        // Numbered tokens let a test write the marker lines in advance: the first batch of a Route
        // has TOKEN-1.
        steps.newToken = [this] {
            ++tokensMade;
            return std::string("TOKEN-") + std::to_string(tokensMade);
        };
        return steps;
    }
};

// Gives the arguments after pkexec: seven, with the text last. env -i drops the inherited
// environment, so the root shell sees only the two variables named here and a fixed search path.
std::vector<std::string> underPrompt(const std::string& text) {
    return {"/usr/bin/env", "-i", "LANG=en_US.UTF-8", "PATH=/usr/bin:/bin:/usr/sbin:/sbin", "/bin/sh",
            "-c",           text};
}

// The shell gets no input that a command could wait for. The system-changing mark is checked as
// well, because the guard relies on it to refuse the command in a test process.
void expectPlainShell(const ToolCommand& command, const std::string& text) {
    EXPECT_EQ(command.executable, "/bin/sh");
    EXPECT_EQ(command.arguments, (std::vector<std::string>{"-c", text}));
    EXPECT_FALSE(command.environment);
    EXPECT_EQ(command.standardInput, "/dev/null");
    EXPECT_TRUE(command.systemChanging);
}

// Differs from the plain form in the program and its wrapping only: the text is again a single
// argument and input is again the null device.
void expectPrompt(const ToolCommand& command, const std::string& text) {
    EXPECT_EQ(command.executable, "/usr/bin/pkexec");
    EXPECT_EQ(command.arguments, underPrompt(text));
    EXPECT_EQ(command.standardInput, "/dev/null");
    EXPECT_TRUE(command.systemChanging);
}

// --- inside the test process ---------------------------------------------------------------

TEST(MaintenanceRunnerTestProcess, RunsNothingAndAnswersTheRefusal) {
    ASSERT_TRUE(TestProcess::isActive());
    EXPECT_FALSE(MaintenanceRunner::mayRunForReal());
    const CommandResult& refusal = MaintenanceRunner::testProcessRefusal();
    EXPECT_EQ(refusal.exitCode, -1);
    EXPECT_EQ(refusal.output,
              "Nicht ausgeführt: Kestrane läuft als Testprozess und führt keine Befehle aus.");
    EXPECT_EQ(refusal.output, SystemChangeGuard::refusalMessage());
    // This refusal counts as started although nothing ran, unlike the refusals of the verifier
    // further down, where didStart is false.
    EXPECT_TRUE(refusal.didStart);
    EXPECT_FALSE(refusal.isSimulated);

    testing::TempDir dir;
    const fs::path touched = dir / "touched";
    // The command would create a file, so that file's absence at the end shows that nothing ran.
    const std::string touch = "/usr/bin/touch " + touched.string();
    EXPECT_EQ(MaintenanceRunner::run(task("plain", touch, false)), refusal);
    EXPECT_EQ(MaintenanceRunner::run(task("admin", touch, true)), refusal);

    // Two of the three tasks share the id "same", and results are kept by id, so only two entries
    // come back.
    const auto results = MaintenanceRunner::run(
        std::vector{task("same", touch, false), task("same", "other", true), task("admin", touch, true)});
    EXPECT_EQ(results, (std::map<std::string, CommandResult>{{"same", refusal}, {"admin", refusal}}));
    EXPECT_FALSE(fs::exists(touched));
}

// Even a run whose steps claim it may run meets the tool runner's guard: every command the
// runner builds is marked system-changing.
TEST(MaintenanceRunnerTestProcess, LiveExecuteStillRefusesEveryRoute) {
    testing::TempDir dir;
    const fs::path touched = dir / "touched";
    const std::string touch = "/usr/bin/touch " + touched.string();
    // Execute is left as it is, so the live one runs here and meets the guard.
    MaintenanceRunner::Steps steps;
    steps.mayRunForReal = [] { return true; };
    // With no helper, administrator tasks have to take the prompt's route.
    steps.service = [] { return std::shared_ptr<PrivilegedService>(); };
    // A valid script whose comment line pushes it past the limit, so that the routes through a
    // script file are covered too. If it did run, its first line would still create the file.
    const std::string longText = touch + "\n#" + std::string(MaintenanceRunner::argumentLimit, 'x');
    for (const auto& t : {task("plain", touch, false), task("admin", touch, true),
                          task("long", longText, false), task("longAdmin", longText, true)}) {
        SCOPED_TRACE(t.id);
        const CommandResult result = MaintenanceRunner::run(t, steps);
        EXPECT_EQ(result.exitCode, -1);
        EXPECT_EQ(result.output, SystemChangeGuard::refusalMessage());
    }
    EXPECT_FALSE(fs::exists(touched));
}

// --- one task ---------------------------------------------------------------------------------

TEST(MaintenanceRunnerOneTask, PlainTaskRunsUnderShellAndIgnoresARequest) {
    Route route;
    route.service =
        std::make_shared<FakeService>([](const PrivilegedJob&) { return CommandResult(0, "helper"); });
    route.answer = [](const ToolCommand&) { return CommandResult(3, "printed"); };
    // The request names a task for the helper, yet needsAdmin is false and that alone decides: the
    // shell is used and the helper hears nothing.
    const auto request = PrivilegedRequest::maintenance({"flushDNS"}, "T");
    EXPECT_EQ(MaintenanceRunner::run(task("p", "echo hi; exit 3", false, request), route.steps()),
              CommandResult(3, "printed"));
    ASSERT_EQ(route.calls.size(), 1u);
    expectPlainShell(route.calls[0].command, "echo hi; exit 3");
    EXPECT_TRUE(route.service->jobs.empty());
}

TEST(MaintenanceRunnerOneTask, AdministratorTaskWithoutRequestGoesToThePromptEvenWithAHelper) {
    Route route;
    route.service =
        std::make_shared<FakeService>([](const PrivilegedJob&) { return CommandResult(0, "helper"); });
    // Quotes and a backslash would show any extra quoting or unescaping on the way to the root
    // shell.
    const std::string command = R"(echo "quoted \ back"; /usr/bin/id -u)";
    EXPECT_EQ(MaintenanceRunner::run(task("admin", command, true), route.steps()), CommandResult(0, "ran"));
    ASSERT_EQ(route.calls.size(), 1u);
    // The text reaches the root shell as one argument, unchanged.
    expectPrompt(route.calls[0].command, command);
    EXPECT_TRUE(route.service->jobs.empty());
    // Without a request there is nothing the helper could check, so the runner does not even ask
    // for the service.
    EXPECT_EQ(route.serviceReads, 0);
}

TEST(MaintenanceRunnerOneTask, HelperAnswerIsReturnedUnchangedAndNeverFallsBack) {
    // Request and batch share the task and the token "T", so the script is exactly the one the
    // request stands for.
    const MaintenanceBatch batch{{catalogTask("freeRAM")}, "T"};
    const auto request = PrivilegedRequest::maintenance({"freeRAM"}, "T");
    CommandResult refusal(-1, refusedByVerifier);
    refusal.didStart = false;
    // Success, a failing exit code and a refusal are all answers. Falling back after one of them
    // could run the task a second time or get round the refusal.
    for (const CommandResult& answer : {CommandResult(0, "done"), CommandResult(5, "failed"), refusal}) {
        SCOPED_TRACE(answer.output);
        Route route;
        route.service = std::make_shared<FakeService>([&](const PrivilegedJob&) { return answer; });
        EXPECT_EQ(
            MaintenanceRunner::run(task("privilegedRemove", batch.script(), true, request), route.steps()),
            answer);
        ASSERT_EQ(route.service->jobs.size(), 1u);
        // The helper gets the request together with the confirmed text, so it can compare the two
        // itself.
        EXPECT_EQ(route.service->jobs[0], PrivilegedJob(request, batch.script()));
        EXPECT_TRUE(route.calls.empty());
    }
}

TEST(MaintenanceRunnerOneTask, UnavailableHelperFallsBackToTheVerifiedText) {
    // The confirmed text spells the token's é decomposed; the verifier accepts it as canonically
    // equal, and only its own rebuilt (composed) text may run.
    const std::string composed = "T\xC3\xA9";
    const std::string decomposed = "Te\xCC\x81";
    const auto request = PrivilegedRequest::maintenance({"flushDNS", "eraseLogs"}, composed);
    // Both scripts look alike but differ in bytes: the composed é is C3 A9, the decomposed one is
    // the letter e followed by CC 81.
    const std::string rebuilt =
        MaintenanceBatch{{catalogTask("flushDNS"), catalogTask("eraseLogs")}, composed}.script();
    const std::string confirmed =
        MaintenanceBatch{{catalogTask("flushDNS"), catalogTask("eraseLogs")}, decomposed}.script();
    // If both scripts were equal, the test could not tell which of them ran.
    ASSERT_NE(rebuilt, confirmed);

    for (const bool hasService : {false, true}) {
        SCOPED_TRACE(hasService ? "helper gives no answer" : "no helper");
        Route route;
        if (hasService)
            route.service = std::make_shared<FakeService>([](const PrivilegedJob&) { return std::nullopt; });
        EXPECT_EQ(MaintenanceRunner::run(task("job", confirmed, true, request), route.steps()),
                  CommandResult(0, "ran"));
        ASSERT_EQ(route.calls.size(), 1u);
        // The prompt gets the text rebuilt from the request, not the one passed in with the task.
        expectPrompt(route.calls[0].command, rebuilt);
        if (hasService) {
            ASSERT_EQ(route.service->jobs.size(), 1u);
            // The helper, in contrast, is sent the confirmed text as it was.
            EXPECT_EQ(route.service->jobs[0].command, confirmed);
        }
    }
}

TEST(MaintenanceRunnerOneTask, JobTheVerifierRefusesIsFinal) {
    const std::string script = MaintenanceBatch{{catalogTask("flushDNS")}, "T"}.script();
    struct Case {
        const char* name;
        PrivilegedRequest request;
        std::string command;
        std::string text;
    };
    // The first case changes the text by a single trailing space. The other three keep the valid
    // script and change the request, and each expects the message for its own fault in the
    // request.
    const Case cases[] = {
        {"one space more", PrivilegedRequest::maintenance({"flushDNS"}, "T"), script + " ",
         refusedByVerifier},
        {"unknown task", PrivilegedRequest::maintenance({"flushDNS", "rmEverything"}, "T"), script,
         "Der Helfer kennt die Aufgabe rmEverything nicht."},
        {"plain catalog task", PrivilegedRequest::maintenance({"resetPermissions"}, "T"), script,
         "Der Helfer führt nur Schritte aus, die Administratorrechte brauchen."},
        {"empty", PrivilegedRequest::maintenance({}, "T"), script, "Der Auftrag an den Helfer war leer."},
    };
    for (const Case& c : cases) {
        // A silent helper and a missing one must end alike: the check stands before the prompt, so
        // a refused job cannot reach it by way of the fallback.
        for (const bool hasService : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (hasService ? ", helper gives no answer" : ", no helper"));
            Route route;
            if (hasService)
                route.service =
                    std::make_shared<FakeService>([](const PrivilegedJob&) { return std::nullopt; });
            const CommandResult result =
                MaintenanceRunner::run(task("job", c.command, true, c.request), route.steps());
            EXPECT_EQ(result.exitCode, -1);
            EXPECT_EQ(result.output, c.text);
            // Tells the caller that no part of the job ran, which the exit code -1 alone does not
            // say.
            EXPECT_FALSE(result.didStart);
            EXPECT_TRUE(route.calls.empty());
        }
    }
}

TEST(MaintenanceRunnerOneTask, ShellTextBeyondOneArgumentStillRunsWhole) {
    // The line after the padding would be lost if the text were cut at the limit, so comparing the
    // whole text proves it complete.
    const std::string text =
        "echo start\n#" + std::string(MaintenanceRunner::argumentLimit + 10, 'x') + "\necho end";
    // Filled in by the answer during a run and used afterwards, when the file should be gone.
    fs::path scriptFile;

    Route route;
    route.answer = [&](const ToolCommand& command) {
        // Follows the same two ways as Route: a single argument is the script's path, otherwise
        // the script is standard input.
        scriptFile = command.arguments.size() == 1 ? fs::path(command.arguments[0]) : command.standardInput;
        // The short text at the end comes through here with no script file, so there are no
        // permissions to check.
        if (scriptFile == "/dev/null") return CommandResult(0, "ran");
        // Only this user can reach the copy while it exists.
        EXPECT_EQ(fs::status(scriptFile.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
        EXPECT_EQ(fs::status(scriptFile).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        return CommandResult(0, "ran");
    };
    EXPECT_EQ(MaintenanceRunner::run(task("long", text, false), route.steps()), CommandResult(0, "ran"));
    ASSERT_EQ(route.calls.size(), 1u);
    EXPECT_EQ(route.calls[0].command.executable, "/bin/sh");
    EXPECT_EQ(route.calls[0].scriptText, text);
    EXPECT_TRUE(route.calls[0].command.systemChanging);
    // The folder made for the copy has to go as well, not just the file in it.
    EXPECT_FALSE(fs::exists(scriptFile.parent_path()));

    EXPECT_EQ(MaintenanceRunner::run(task("longAdmin", text, true), route.steps()), CommandResult(0, "ran"));
    ASSERT_EQ(route.calls.size(), 2u);
    const ToolCommand& prompt = route.calls[1].command;
    EXPECT_EQ(prompt.executable, "/usr/bin/pkexec");
    ASSERT_EQ(prompt.arguments.size(), 7u);
    const std::vector<std::string> prefix = underPrompt("");
    // The first six arguments match the usual prompt. The seventh is the runner's wrapper instead
    // of the task's text, which arrives through standard input.
    EXPECT_EQ(std::vector(prompt.arguments.begin(), prompt.arguments.begin() + 6),
              std::vector(prefix.begin(), prefix.begin() + 6));
    EXPECT_EQ(route.calls[1].scriptText, text);
    EXPECT_TRUE(prompt.systemChanging);
    EXPECT_FALSE(fs::exists(scriptFile.parent_path()));

    // Just below the limit the text still travels as the argument.
    const std::string fits(MaintenanceRunner::argumentLimit - 1, ':');
    EXPECT_EQ(MaintenanceRunner::run(task("fits", fits, false), route.steps()), CommandResult(0, "ran"));
    expectPlainShell(route.calls.back().command, fits);
}

// The root side of a long administrator text, run here without the prompt: the wrapper copies
// standard input into a file of its own and runs that, with standard input from the null device.
TEST(MaintenanceRunnerOneTask, LongAdministratorTextRunsFromItsCopy) {
    // The first command reads a line from standard input. Were that still the script, the line
    // would hold some of the script's own text; from the null device it stays empty.
    const std::string text = "read line; echo \"stdin:$line\"\n#" +
                             std::string(MaintenanceRunner::argumentLimit + 10, 'x') + "\necho end; exit 4";
    ToolCommand prompt;
    Route route;
    route.answer = [&](const ToolCommand& command) {
        prompt = command;
        // Spawn the wrapper directly (this process's tool runner would refuse it), reading the
        // same script file the prompt would have been given. Like the prompt, it gets nothing of
        // this process beyond that: no environment and no descriptor but the standard three, so
        // nothing of whoever started the tests can reach the script.
        const std::vector<std::string>& args = command.arguments;
        // The arguments begin with env, as pkexec is the command's executable and not among them,
        // so spawning them leaves out just the prompt. The pointers refer to strings owned by the
        // command, which outlives the spawn.
        std::vector<char*> argv;
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        char* noEnvironment[] = {nullptr};
        int pipeFds[2];
        // Both ends close on exec. The copies made by dup2 below lack that flag, so the child
        // keeps only those.
        EXPECT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, command.standardInput.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
        // File actions run in the order they were added. This one must come after both dup2 calls,
        // or the pipe would be closed before it became output and error.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        pid_t pid = 0;
        EXPECT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), noEnvironment), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        // The parent's write end is closed by now. Otherwise the read below would wait for ever,
        // since a pipe ends only when its last writer is gone.
        std::string output;
        char buffer[4096];
        for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
            output.append(buffer, static_cast<std::size_t>(n));
        ::close(pipeFds[0]);
        // Waiting comes after the output has been drained, because a child blocked on a full pipe
        // would never exit.
        int status = 0;
        ::waitpid(pid, &status, 0);
        return CommandResult(WEXITSTATUS(status), output);
    };
    // The empty line read gives "stdin:", the padding is a comment, "end" shows that the script
    // ran to its last line, and 4 is its own exit code passed through the wrapper.
    EXPECT_EQ(MaintenanceRunner::run(task("longAdmin", text, true), route.steps()),
              CommandResult(4, "stdin:\nend\n"));
    EXPECT_EQ(prompt.executable, "/usr/bin/pkexec");
}

// --- several tasks ----------------------------------------------------------------------------

TEST(MaintenanceRunnerSeveralTasks, AdministratorBatchGoesToTheHelperFirstThenPlainTasks) {
    const auto& flush = catalogTask("flushDNS");
    const auto& erase = catalogTask("eraseLogs");
    Route route;
    // Plays the batch script's output: for each task a begin line, what it printed, and an end
    // line with its exit code, all led by the request's token. The newline before an end marker
    // belongs to the marker, so the results are "flushed" with 0 and an empty text with 1.
    route.service = std::make_shared<FakeService>([](const PrivilegedJob& job) {
        const std::string& token = job.request.maintenance()->token;
        return CommandResult(0, token + " begin flushDNS\nflushed\n\n" + token + " end flushDNS 0\n" + token +
                                    " begin eraseLogs\n\n" + token + " end eraseLogs 1\n");
    });
    // The privileged request of a task plays no part in a batch.
    MaintenanceTask eraseWithRequest = erase;
    // A request for a different task and token, so that using it by mistake would show in the job
    // below.
    eraseWithRequest.privileged = PrivilegedRequest::maintenance({"freeRAM"}, "X");
    const auto results = MaintenanceRunner::run(
        std::vector{task("plain", "echo plain", false), flush, eraseWithRequest}, route.steps());

    ASSERT_EQ(route.service->jobs.size(), 1u);
    const PrivilegedJob& job = route.service->jobs[0];
    // One request and one token cover both tasks, in the order of the list.
    EXPECT_EQ(job.request, PrivilegedRequest::maintenance({"flushDNS", "eraseLogs"}, "TOKEN-1"));
    EXPECT_EQ(job.command, (MaintenanceBatch{{flush, erase}, "TOKEN-1"}.script()));
    ASSERT_EQ(route.calls.size(), 1u);
    expectPlainShell(route.calls[0].command, "echo plain");
    EXPECT_EQ(results, (std::map<std::string, CommandResult>{{"flushDNS", CommandResult(0, "flushed")},
                                                             {"eraseLogs", CommandResult(1, "")},
                                                             {"plain", CommandResult(0, "ran")}}));
}

TEST(MaintenanceRunnerSeveralTasks, UnavailableHelperSendsTheSameScriptToThePrompt) {
    const auto& flush = catalogTask("flushDNS");
    const auto& purge = catalogTask("freeRAM");
    for (const bool hasService : {false, true}) {
        SCOPED_TRACE(hasService ? "helper gives no answer" : "no helper");
        Route route;
        if (hasService)
            route.service = std::make_shared<FakeService>([](const PrivilegedJob&) { return std::nullopt; });
        // The output breaks off inside freeRAM, which has a begin line but no end line. It
        // therefore counts as failed with -1 and keeps its raw text "x\n", while flushDNS ended
        // with 0 and printed nothing.
        route.answer = [](const ToolCommand& command) {
            if (command.executable != "/usr/bin/pkexec") return CommandResult(0, "plain");
            return CommandResult(
                0, "TOKEN-1 begin flushDNS\n\nTOKEN-1 end flushDNS 0\nTOKEN-1 begin freeRAM\nx\n");
        };
        const auto results =
            MaintenanceRunner::run(std::vector{flush, task("p", "echo p", false), purge}, route.steps());
        // The two administrator tasks are gathered into one script that runs first, although the
        // plain task stands between them in the list.
        ASSERT_EQ(route.calls.size(), 2u);
        expectPrompt(route.calls[0].command, MaintenanceBatch{{flush, purge}, "TOKEN-1"}.script());
        expectPlainShell(route.calls[1].command, "echo p");
        if (hasService) {
            ASSERT_EQ(route.service->jobs.size(), 1u);
            // The fallback reuses the script and token already offered to the helper instead of
            // making a new batch.
            EXPECT_EQ(route.service->jobs[0].command, route.calls[0].command.arguments.back());
        }
        EXPECT_EQ(results, (std::map<std::string, CommandResult>{{"flushDNS", CommandResult(0, "")},
                                                                 {"freeRAM", CommandResult(-1, "x\n")},
                                                                 {"p", CommandResult(0, "plain")}}));
    }
}

TEST(MaintenanceRunnerSeveralTasks, RefusedBatchReachesEveryAdministratorTaskWithoutFallback) {
    // The helper refuses: its answer is final.
    Route helper;
    // The answer holds no marker lines, so it cannot be split, and each task of the batch receives
    // it whole.
    helper.service = std::make_shared<FakeService>(
        [](const PrivilegedJob&) { return CommandResult(-1, refusedByVerifier); });
    auto results =
        MaintenanceRunner::run(std::vector{catalogTask("flushDNS"), catalogTask("freeRAM")}, helper.steps());
    EXPECT_TRUE(helper.calls.empty());
    EXPECT_EQ(results,
              (std::map<std::string, CommandResult>{{"flushDNS", CommandResult(-1, refusedByVerifier)},
                                                    {"freeRAM", CommandResult(-1, refusedByVerifier)}}));

    // No helper and a task the helper does not know: refused here, nothing goes to the prompt.
    Route none;
    // Run alone, "mine" would go to the prompt, as it has no request. In a batch the whole script
    // must pass the check, so one unknown task also stops flushDNS, while the plain task still
    // runs.
    results = MaintenanceRunner::run(
        std::vector{catalogTask("flushDNS"), task("mine", "echo mine", true), task("p", "echo p", false)},
        none.steps());
    ASSERT_EQ(none.calls.size(), 1u);
    expectPlainShell(none.calls[0].command, "echo p");
    // Both tasks carry the message about "mine", because the refusal is about the batch and not
    // about one of its tasks.
    for (const char* id : {"flushDNS", "mine"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(results.at(id).exitCode, -1);
        EXPECT_EQ(results.at(id).output, "Der Helfer kennt die Aufgabe mine nicht.");
        EXPECT_FALSE(results.at(id).didStart);
    }
    EXPECT_EQ(results.at("p"), CommandResult(0, "ran"));
}

TEST(MaintenanceRunnerSeveralTasks, WithoutAdministratorTasksNoTokenAndNoHelper) {
    // The helper is there and would answer, so the zero counts below come from the runner not
    // asking.
    Route route;
    route.service =
        std::make_shared<FakeService>([](const PrivilegedJob&) { return CommandResult(0, "helper"); });
    EXPECT_TRUE(MaintenanceRunner::run(std::vector<MaintenanceTask>{}, route.steps()).empty());
    EXPECT_TRUE(route.calls.empty());

    int n = 0;
    // Each run gets its own number as exit code and text, which shows whose result is kept: "a"
    // runs first and third and ends up with 3.
    route.answer = [&](const ToolCommand&) {
        ++n;
        return CommandResult(n, "run " + std::to_string(n));
    };
    const auto results = MaintenanceRunner::run(
        std::vector{task("a", "exit 1", false), task("b", "echo b", false), task("a", "echo again", false)},
        route.steps());
    EXPECT_EQ(route.tokensMade, 0);
    EXPECT_EQ(route.serviceReads, 0);
    // Sharing an id does not skip a task: all three run, and only the results are merged.
    ASSERT_EQ(route.calls.size(), 3u);
    expectPlainShell(route.calls[2].command, "echo again");
    // A later task with the same id replaces the earlier result.
    EXPECT_EQ(results, (std::map<std::string, CommandResult>{{"a", CommandResult(3, "run 3")},
                                                             {"b", CommandResult(2, "run 2")}}));
}

// --- execute and tokens -------------------------------------------------------------------------

ToolCommand harmless(std::string script) {
    // Clearing the mark lets the live execute start the command, although this is a test process.
    ToolCommand command{"/bin/sh", {"-c", std::move(script)}};
    command.systemChanging = false;
    return command;
}

TEST(MaintenanceRunnerExecute, JoinsOutputAndMapsEveryEnding) {
    // Output and error are collected apart and joined with output first.
    EXPECT_EQ(MaintenanceRunner::execute(harmless("echo out; echo err >&2; exit 3")),
              CommandResult(3, "out\nerr\n"));
    // The octal escape prints the byte FF, which is not valid UTF-8. It comes back as the
    // replacement character U+FFFD, whose bytes are EF BF BD.
    EXPECT_EQ(MaintenanceRunner::execute(harmless("printf '\\377ok'")), CommandResult(0, "\xEF\xBF\xBDok"));

    // A program that does not exist gives -1 and some text for the user, not an exception. Only
    // the presence of the text is checked, not its wording.
    const CommandResult missing = MaintenanceRunner::execute(ToolCommand{"/nonexistent/tool", {}});
    EXPECT_EQ(missing.exitCode, -1);
    EXPECT_FALSE(missing.output.empty());
    EXPECT_TRUE(missing.didStart);

    ToolCommand marked = harmless("echo never");
    // With the mark set again, the same kind of command is refused, so the mark alone makes the
    // difference.
    marked.systemChanging = true;
    EXPECT_EQ(MaintenanceRunner::execute(marked), CommandResult(-1, SystemChangeGuard::refusalMessage()));
}

TEST(MaintenanceRunnerExecute, StopEndsTheRunAsCancelled) {
    std::stop_source stop;
    // Stops from a second thread, as execute blocks this one. The thread is declared after the
    // stop source and joins on destruction, so the source outlives it.
    std::jthread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(MaintenanceRunner::execute(harmless("sleep 20"), stop.get_token()),
              CommandResult(-1, "Abgebrochen"));
    // Far below the 20 seconds of the sleep, so the run can only have ended through the stop.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

// The live batch token is a fresh random UUID in upper case, as the helper expects it.
TEST(MaintenanceRunnerToken, IsAFreshUpperCaseUuid) {
    // Untouched steps are the live ones, so this calls the real token maker.
    const MaintenanceRunner::Steps steps;
    const std::string a = steps.newToken();
    const std::string b = steps.newToken();
    EXPECT_NE(a, b);
    for (const std::string& token : {a, b}) {
        EXPECT_TRUE(Uuid::isText(token)) << token;
        // Checks the case apart from the UUID's form: a single lower-case hex digit would be found
        // here.
        EXPECT_EQ(token.find_first_not_of("0123456789ABCDEF-"), std::string::npos) << token;
    }
}

} // namespace
} // namespace kestrane
