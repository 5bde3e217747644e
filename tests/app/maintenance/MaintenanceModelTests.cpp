// The maintenance page's model without a window: the confirmation texts, one run per id at a
// time, measurements of changed definitions, and the finished runs.
#include "app/maintenance/MaintenanceModel.h"
#include "app/maintenance/PendingAction.h"
#include "engine/maintenance/MaintenanceCatalog.h"
#include "tests/app/maintenance/MaintenanceFixture.h"
#include "tests/support/gui/QmlHarness.h"

#include <QStringList>
#include <algorithm>
#include <future>
#include <gtest/gtest.h>

namespace kestrane::ui {
namespace {

using namespace std::chrono_literals;
using maintenancetest::action;
using maintenancetest::ScriptedTools;
using testing::QmlHarness;

// Title and command are built from the id, so expected texts can be read off it: task("d", true)
// is titled "Aufgabe d" and runs "run-d".
MaintenanceTask task(std::string id, bool needsAdmin, bool isPermanent = false,
                     std::optional<std::string> warning = std::nullopt) {
    MaintenanceTask made;
    made.id = id;
    made.title = "Aufgabe " + id;
    made.command = "run-" + id;
    made.needsAdmin = needsAdmin;
    made.isPermanent = isPermanent;
    made.warning = std::move(warning);
    return made;
}

TEST(PendingAction, ConfirmationTexts) {
    // The closing sentence of a task message depends on the count: exactly one task gets the
    // singular, while two, three and also zero tasks get the plural.
    const QString one = QStringLiteral("Der Befehl läuft so, wie er unten steht.");
    const QString many = QStringLiteral("Die Befehle laufen so, wie sie unten stehen, nacheinander.");
    struct Case {
        const char* name;
        PendingAction pending;
        // Passed to message() alone; title, command and the destructive flag do not depend on it.
        bool viaHelper;
        QString title;
        QString message;
        QString command;
        bool destructive;
    };
    // In the case of three tasks the input order is p, d, l. Since d and l need administrator
    // rights, the command lists them first and in their own order, then p: run-d, run-l, run-p.
    // The message keeps the input order when it names the permanent ones, p and l. A single
    // permanent task makes the whole action destructive; administrator rights alone do not, as the
    // helper case shows.
    const std::vector<Case> cases{
        {"plain task",
         {PendingAction::Tasks{{task("a", false)}}},
         false,
         "Aufgabe a ausführen?",
         one,
         "run-a",
         false},
        {"permanent admin task",
         {PendingAction::Tasks{{task("a", true, true, "Vorsicht.")}}},
         false,
         "Aufgabe a ausführen?",
         "Das lässt sich nicht rückgängig machen. Vorsicht. Das System fragt nach dem "
         "Administratorpasswort. " +
             one,
         "run-a",
         true},
        // The runner starts the administrator batch first, so the command shows it first.
        {"three tasks, two permanent",
         {PendingAction::Tasks{{task("p", false, true), task("d", true), task("l", true, true)}}},
         false,
         "3 Wartungsaufgaben ausführen?",
         "Nicht rückgängig zu machen: Aufgabe p und Aufgabe l. Das System fragt einmal nach dem "
         "Administratorpasswort, "
         "für alle Aufgaben mit Schloss zusammen. " +
             many,
         "run-d\nrun-l\nrun-p",
         true},
        {"helper",
         {PendingAction::Tasks{{task("a", true), task("b", true)}}},
         true,
         "2 Wartungsaufgaben ausführen?",
         "Das läuft über den Helfer für Administratorrechte, ohne Passwortabfrage; nur wenn er nicht "
         "antwortet, "
         "fragt das System nach dem Passwort. " +
             many,
         "run-a\nrun-b",
         false},
        {"no tasks", {PendingAction::Tasks{}}, false, "0 Wartungsaufgaben ausführen?", many, "", false},
        {"command",
         {PendingAction::Command{action("x", "Aufräumen")}},
         false,
         "Aufräumen?",
         one,
         "/usr/bin/true",
         false},
    };
    for (const Case& c : cases) {
        // Names the failing row, as all cases share the same four expectations.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.pending.title(), c.title);
        EXPECT_EQ(c.pending.message(c.viaHelper), c.message);
        EXPECT_EQ(c.pending.command(), c.command);
        EXPECT_EQ(c.pending.isDestructive(), c.destructive);
    }
    // Emptying counts as destructive even with an empty list of bins.
    EXPECT_TRUE(
        (PendingAction{PendingAction::EmptyTrash{{}, action("emptyTrash", "Papierkorb endgültig leeren")}})
            .isDestructive());
}

// A model over a fixture home whose runner and tools the test holds.
struct World {
    // The member order matters: the model comes last and so is destroyed first, while the home
    // folder, the tools, the lock and the run record that its callbacks use still exist.
    testing::TempDir home{"home"};
    std::shared_ptr<ScriptedTools> tools = std::make_shared<ScriptedTools>();
    std::mutex lock;
    std::vector<std::vector<std::string>> runs;
    std::unique_ptr<MaintenanceModel> model;

    // `adminUnavailable`: why administrator rights cannot be had; by default they can.
    explicit World(std::shared_future<void> gate = {},
                   std::optional<CommandAction> emptyAction = std::nullopt,
                   std::optional<std::string> adminUnavailable = std::nullopt) {
        // Set before the model is built, so the model can find the emptying action from its first
        // call on.
        tools->emptyAction = std::move(emptyAction);
        ScanContext context = testing::fixtureContext({.home = home.path()}, testing::neverTrashes());
        context.probes = maintenancetest::quietProbes();
        MaintenanceModel::Services sources;
        sources.tools = tools;
        sources.purgeTool = [] { return std::nullopt; };
        sources.mountTable = [] { return std::nullopt; };
        sources.adminUnavailable = [adminUnavailable] { return adminUnavailable; };
        // Replaces the task runner: notes the ids of each batch and reports exit code 0 for each
        // task. The gate is copied into the callback, so the caller need not keep its own future.
        sources.runTasks = [this, gate](const ScanContext&, const std::vector<MaintenanceTask>& tasks) {
            std::vector<std::string> ids;
            std::map<std::string, CommandResult> results;
            for (const auto& t : tasks) {
                ids.push_back(t.id);
                results.emplace(t.id, CommandResult(0, ""));
            }
            {
                // The lock ends with this block, before the wait at the gate. If it were held
                // longer, a second run could not record itself until the first was let through.
                std::lock_guard guard(lock);
                runs.push_back(ids);
            }
            // A default-constructed future has no shared state and must not be waited on; without
            // a gate the runner returns at once.
            if (gate.valid()) gate.wait();
            return results;
        };
        model = std::make_unique<MaintenanceModel>(context, nullptr, std::move(sources));
    }
    // Turns the callback of loadTools into a wait: true once the load has reported back, false if
    // that takes longer than 20 seconds.
    bool load() {
        bool done = false;
        model->loadTools([&] { done = true; });
        return QmlHarness::waitFor([&] { return done; }, 20s);
    }
};

// Holds one run inside the runner while a second one asks for the same task plus another. The
// second must go ahead with the rest instead of repeating the task or being refused as a whole.
TEST(MaintenanceModel, ATaskNeverRunsTwiceAtOnce) {
    std::promise<void> gate;
    // The future is shared because both runs wait on the same gate.
    World world(gate.get_future().share());
    const MaintenanceTask dns = *MaintenanceCatalog::task("flushDNS");
    const MaintenanceTask ram = *MaintenanceCatalog::task("freeRAM");
    world.model->setSelected({"flushDNS", "freeRAM"});
    bool firstDone = false;
    world.model->runConfirmed({dns}, [&] { firstDone = true; });
    // Checked without waiting: the id has to be marked as running before runConfirmed returns, or
    // the next call could start it again.
    EXPECT_TRUE(world.model->running()->isRunning("flushDNS"));
    bool secondDone = false;
    // flushDNS is still held at the gate, so of these two tasks just freeRAM may reach the runner.
    world.model->runConfirmed({dns, ram}, [&] { secondDone = true; });
    // Opened after the second call, so that the two runs really overlap. Both callbacks must then
    // arrive, as a run that drops a task still reports its end.
    gate.set_value();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return firstDone && secondDone; }, 10s));
    // Two runs, in either order: the second left out the task the first was running.
    std::sort(world.runs.begin(), world.runs.end());
    // Had the second run kept the duplicate, its batch would read flushDNS, freeRAM. Both
    // callbacks have arrived by now, so the record is read without the lock.
    EXPECT_EQ(world.runs, (std::vector<std::vector<std::string>>{{"flushDNS"}, {"freeRAM"}}));
    EXPECT_TRUE(world.model->running()->ids().empty());
    EXPECT_TRUE(world.model->selected().empty());
    EXPECT_EQ(world.model->results().at("flushDNS").exitCode, 0);
}

// A result belongs to the definition it was measured for, not merely to the id. Here the id and
// title stay the same and the arguments alone change from --all to --some.
TEST(MaintenanceModel, AMeasurementOfAChangedDefinitionIsDropped) {
    World world;
    const CommandAction first = action("cache", "Cache leeren", {"--all"});
    world.tools->setActions({first});
    ASSERT_TRUE(world.load());

    // The delay gives the reload below time to replace the definition before the measurement
    // reports.
    world.tools->previewDelay = 300ms;
    bool measured = false;
    world.model->measure(first, [&] { measured = true; });
    CommandAction changed = first;
    changed.arguments = {"--some"};
    world.tools->setActions({changed});
    ASSERT_TRUE(world.load());
    // The callback arrives even when the result is thrown away, so a caller waiting for it does
    // not hang.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return measured; }, 10s));
    EXPECT_TRUE(world.model->previews().empty());

    world.tools->previewDelay = 0ms;
    measured = false;
    // Measuring the definition now in the list is the counter-check: the same id is accepted and
    // its summary kept.
    world.model->measure(changed, [&] { measured = true; });
    ASSERT_TRUE(QmlHarness::waitFor([&] { return measured; }, 10s));
    EXPECT_EQ(world.model->previews().at("cache").summary, "12 MB von Cache leeren");
}

// The ids and the order of running are chosen to disagree with the expected order. Only a
// comparison of the titles that reads 9 as smaller than 10 gives z before b; comparing them
// character by character would put "Lauf 10" first.
TEST(MaintenanceModel, FinishedRunsInNameOrderWithoutTheEmptying) {
    const CommandAction empty = action("emptyTrash", "Papierkorb endgültig leeren");
    World world({}, empty);
    const CommandAction ten = action("b", "Lauf 10");
    const CommandAction nine = action("z", "Lauf 9");
    world.tools->setActions({ten, nine});
    ASSERT_TRUE(world.load());
    for (const CommandAction& ran : {ten, nine, empty}) {
        // Each run is awaited before the next starts, which fixes the recorded order as b, z,
        // emptyTrash.
        bool done = false;
        world.model->runConfirmed(ran, [&] { done = true; });
        ASSERT_TRUE(QmlHarness::waitFor([&] { return done; }, 20s));
    }
    EXPECT_EQ(world.tools->ran(), (std::vector<std::string>{"b", "z", "emptyTrash"}));
    EXPECT_TRUE(world.model->showsResult(ten));
    // While both actions are still listed, their results belong to their own entries and nothing
    // is left over.
    EXPECT_TRUE(world.model->finishedRuns().empty());

    // An empty list takes both entries away, so their results move to the finished runs.
    world.tools->setActions({});
    ASSERT_TRUE(world.load());
    std::vector<std::string> ids;
    for (const auto& run : world.model->finishedRuns())
        ids.push_back(run.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"z", "b"}));
    // The emptying keeps its result in the model although it is left out of the finished runs.
    EXPECT_EQ(world.model->results().at("emptyTrash").exitCode, 0);
}

// The reason given by the adminUnavailable source must reach the tasks, the selection and the rows
// for the page alike.
TEST(MaintenanceModel, AdministratorTasksReadAsUnavailableWhereNoRightsCanBeHad) {
    const std::string reason = "Nicht verfügbar: Auf diesem System antwortet kein polkit-Dienst.";
    World world({}, std::nullopt, reason);
    ASSERT_TRUE(world.load());
    const auto selection = world.model->listSelection();
    std::size_t adminTasks = 0;
    for (const MaintenanceTask& task : world.model->tasks()) {
        if (task.needsAdmin) {
            ++adminTasks;
            EXPECT_EQ(task.unavailableReason, reason) << task.id;
            EXPECT_FALSE(selection.selectable.contains(task.id)) << task.id;
        } else if (!task.unavailableReason && !task.command.empty()) {
            EXPECT_TRUE(selection.selectable.contains(task.id)) << task.id;
        }
    }
    EXPECT_GT(adminTasks, 0u);
    // The same facts once more as the page reads them, through the variant maps of the rows.
    for (const QVariant& row : world.model->taskRows()) {
        const QVariantMap map = row.toMap();
        if (!map.value("needsAdmin").toBool()) continue;
        EXPECT_TRUE(map.value("hasUnavailable").toBool());
        EXPECT_EQ(map.value("unavailableReason").toString(), QString::fromStdString(reason));
    }
    // Selecting everything leaves them out, so nothing asks for rights that cannot be had.
    world.model->selectAll();
    // Some tasks must remain, since none_of is also true for an empty list.
    const std::vector<MaintenanceTask> chosen = world.model->chosenTasks();
    EXPECT_FALSE(chosen.empty());
    EXPECT_TRUE(std::none_of(chosen.begin(), chosen.end(),
                             [](const MaintenanceTask& task) { return task.needsAdmin; }));
}

} // namespace
} // namespace kestrane::ui
