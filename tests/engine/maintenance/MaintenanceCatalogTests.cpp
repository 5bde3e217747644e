/*
 * Pins the fixed task list, the lookup by id and the sentence that explains why a task cannot run
 * here. The availability test swaps functions in a MaintenanceProbes value for lambdas, so
 * unavailability() answers for an invented machine instead of the one running the tests. The
 * process table reader behind such a probe is then tried on a temporary folder, and the last test
 * covers the wording of a reading.
 */
#include "engine/maintenance/MaintenanceCatalog.h"
#include "engine/maintenance/MaintenanceProbes.h"
#include "tests/fixtures/FixtureProcess.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>
#include <map>
#include <set>

namespace kestrane {
namespace {

TEST(MaintenanceCatalog, HoldsTheSixTasksInOrderWithTheirCommands) {
    struct Expected {
        const char* id;
        const char* command;
        bool needsAdmin;
        bool isPermanent;
    };
    // The commands are shell text, since && and $(...) mean nothing without a shell.
    // resetPermissions is the one row without admin rights: its $(/usr/bin/id -u) must give the
    // user's own id, and as root it would give 0.
    const Expected expected[] = {
        {"flushDNS", "/usr/bin/resolvectl flush-caches", true, false},
        {"freeRAM", "/usr/bin/sync && /usr/sbin/sysctl -q -w vm.drop_caches=1", true, false},
        {"reindexSpotlight", "/usr/bin/mdutil -E /", true, false},
        {"thinSnapshots", "/usr/bin/tmutil thinlocalsnapshots / 999999999999 4", true, true},
        {"eraseLogs", "/usr/bin/journalctl --rotate --vacuum-size=1", true, true},
        {"resetPermissions", "/usr/sbin/diskutil resetUserPermissions / $(/usr/bin/id -u)", false, false},
    };
    // Bound as a reference because the address is compared at the end; a copy would have an
    // address of its own.
    const auto& tasks = MaintenanceCatalog::tasks();
    // Must stop the test on a mismatch, as the loop runs to tasks.size() and would read past the
    // end of expected if the catalog were longer.
    ASSERT_EQ(tasks.size(), std::size(expected));
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(tasks[i].id, expected[i].id);
        EXPECT_EQ(tasks[i].command, expected[i].command);
        EXPECT_EQ(tasks[i].needsAdmin, expected[i].needsAdmin);
        EXPECT_EQ(tasks[i].isPermanent, expected[i].isPermanent);
        EXPECT_FALSE(tasks[i].title.empty());
        EXPECT_FALSE(tasks[i].detail.empty());
        // Catalog tasks never carry what callers add per run.
        EXPECT_FALSE(tasks[i].unavailableReason);
        EXPECT_FALSE(tasks[i].needsFullDiskAccess);
        EXPECT_FALSE(tasks[i].privileged);
        EXPECT_FALSE(tasks[i].reading);
        // Comparing the two truth values checks both directions: eraseLogs must have a warning and
        // the other tasks must have none.
        EXPECT_EQ(tasks[i].warning.has_value(), tasks[i].id == "eraseLogs");
    }
    EXPECT_EQ(tasks[0].title, "DNS-Cache leeren");
    EXPECT_EQ(tasks[3].title, "Lokale Time-Machine-Schnappschüsse ausdünnen");
    EXPECT_EQ(tasks[4].warning, "Die gelöschten Protokolle fehlen danach, wenn ein Absturz oder eine "
                                "Sicherheitsfrage untersucht werden soll.");
    EXPECT_EQ(tasks[4].detail,
              "Löscht den Hauptbestand des zentralen Systemprotokolls (systemd-Journal). "
              "Protokolldateien einzelner Apps, etwa in ~/Library/Logs, bleiben; neue Einträge "
              "schreibt das System weiter.");
    // Built once: every read sees the same list.
    EXPECT_EQ(&MaintenanceCatalog::tasks(), &tasks);
}

TEST(MaintenanceCatalog, FindsTasksByExactId) {
    // ASSERT, because the next check dereferences the pointer.
    ASSERT_NE(MaintenanceCatalog::task("freeRAM"), nullptr);
    EXPECT_EQ(MaintenanceCatalog::task("freeRAM")->command,
              "/usr/bin/sync && /usr/sbin/sysctl -q -w vm.drop_caches=1");
    EXPECT_EQ(MaintenanceCatalog::task("freeram"), nullptr);
    EXPECT_EQ(MaintenanceCatalog::task(""), nullptr);
    EXPECT_EQ(MaintenanceCatalog::task("freeRAM "), nullptr);
}

TEST(MaintenanceCatalog, ATaskWhoseProgramOrServiceIsMissingSaysSo) {
    // A machine with the Linux tools but none of the Mac's, where only the journal runs.
    const std::set<std::string> installed{"/usr/bin/resolvectl", "/usr/bin/sync", "/usr/sbin/sysctl",
                                          "/usr/bin/journalctl", "/usr/bin/id"};
    MaintenanceProbes probes = MaintenanceProbes::demo();
    // Captures installed by reference, so the set has to outlive every use of probes.
    probes.hasTool = [&](const std::filesystem::path& tool) { return installed.contains(tool.string()); };
    // Linux cuts a process's command name to 15 characters, so the probe is asked for
    // "systemd-journal" while the message names the service systemd-journald in full.
    probes.serviceRuns = [](const std::string& name) -> std::optional<bool> {
        return name == "systemd-journal";
    };
    // flushDNS shows that a present tool is not enough: resolvectl is installed, but its service
    // does not run. For resetPermissions the missing diskutil is named, although /usr/bin/id, used
    // in the same command, is there.
    const std::map<std::string, std::optional<std::string>> expected{
        {"flushDNS", "Nicht verfügbar: Der Dienst systemd-resolved läuft auf diesem System nicht."},
        {"freeRAM", std::nullopt},
        {"reindexSpotlight", "Nicht verfügbar: /usr/bin/mdutil gibt es auf diesem System nicht."},
        {"thinSnapshots", "Nicht verfügbar: /usr/bin/tmutil gibt es auf diesem System nicht."},
        {"eraseLogs", std::nullopt},
        {"resetPermissions", "Nicht verfügbar: /usr/sbin/diskutil gibt es auf diesem System nicht."},
    };
    for (const MaintenanceTask& task : MaintenanceCatalog::tasks())
        EXPECT_EQ(MaintenanceCatalog::unavailability(task.id, probes), expected.at(task.id)) << task.id;
    // A process list that cannot be read leaves the service's state unknown, which is said too.
    probes.serviceRuns = [](const std::string&) -> std::optional<bool> { return std::nullopt; };
    EXPECT_EQ(MaintenanceCatalog::unavailability("eraseLogs", probes),
              "Nicht verfügbar: Ob der Dienst systemd-journald läuft, lässt sich gerade nicht feststellen.");
    // An id outside the catalog gives no reason, even while the service state is unknown.
    EXPECT_FALSE(MaintenanceCatalog::unavailability("freePurgeable", probes));

    // The live probe reads the command names of a process table.
    const testing::TempDir proc("proc");
    testing::addOwnProcess(proc.path(), 40,
                           {.program = "/usr/lib/systemd/systemd-resolved", .name = "systemd-resolve"});
    EXPECT_EQ(MaintenanceProbes::serviceRunsIn(proc.path(), "systemd-resolve"), true);
    EXPECT_EQ(MaintenanceProbes::serviceRunsIn(proc.path(), "systemd-journal"), false);
    // An unreadable process table gives nullopt, not false, so that "unknown" is not reported as
    // "not running".
    EXPECT_EQ(MaintenanceProbes::serviceRunsIn(proc / "missing", "systemd-journal"), std::nullopt);
}

TEST(MaintenanceReading, OnlyNotNeededGetsItsPrefix) {
    using Kind = MaintenanceReading::Kind;
    EXPECT_EQ((MaintenanceReading{Kind::notNeeded, "Spotlight ist aus."}.line()),
              "Nicht nötig: Spotlight ist aus.");
    EXPECT_EQ((MaintenanceReading{Kind::state, "Läuft."}.line()), "Läuft.");
    EXPECT_EQ((MaintenanceReading{Kind::caution, "Dauert."}.line()), "Dauert.");
}

} // namespace
} // namespace kestrane
