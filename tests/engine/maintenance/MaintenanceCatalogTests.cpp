#include "engine/maintenance/MaintenanceCatalog.h"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

TEST(MaintenanceCatalog, HoldsTheSixTasksInOrderWithTheirCommands) {
    struct Expected {
        const char* id;
        const char* command;
        bool needsAdmin;
        bool isPermanent;
    };
    const Expected expected[] = {
        {"flushDNS", "/usr/bin/dscacheutil -flushcache; /usr/bin/killall -HUP mDNSResponder", true, false},
        {"freeRAM", "/usr/sbin/purge", true, false},
        {"reindexSpotlight", "/usr/bin/mdutil -E /", true, false},
        {"thinSnapshots", "/usr/bin/tmutil thinlocalsnapshots / 999999999999 4", true, true},
        {"eraseLogs", "/usr/bin/printf y | /usr/bin/log erase", true, true},
        {"resetPermissions", "/usr/sbin/diskutil resetUserPermissions / $(/usr/bin/id -u)", false, false},
    };
    const auto& tasks = MaintenanceCatalog::tasks();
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
        EXPECT_EQ(tasks[i].warning.has_value(), tasks[i].id == "eraseLogs");
    }
    EXPECT_EQ(tasks[0].title, "DNS-Cache leeren");
    EXPECT_EQ(tasks[3].title, "Lokale Time-Machine-Schnappschüsse ausdünnen");
    EXPECT_EQ(tasks[4].warning, "Die gelöschten Protokolle fehlen danach, wenn ein Absturz oder eine "
                                "Sicherheitsfrage untersucht werden soll.");
    EXPECT_EQ(tasks[4].detail,
              "Löscht den Hauptbestand des zentralen Systemprotokolls von macOS (Unified Log). "
              "Protokolldateien einzelner Apps, etwa in ~/Library/Logs, bleiben; neue Einträge "
              "schreibt macOS weiter.");
    // Built once: every read sees the same list.
    EXPECT_EQ(&MaintenanceCatalog::tasks(), &tasks);
}

TEST(MaintenanceCatalog, FindsTasksByExactId) {
    ASSERT_NE(MaintenanceCatalog::task("freeRAM"), nullptr);
    EXPECT_EQ(MaintenanceCatalog::task("freeRAM")->command, "/usr/sbin/purge");
    EXPECT_EQ(MaintenanceCatalog::task("freeram"), nullptr);
    EXPECT_EQ(MaintenanceCatalog::task(""), nullptr);
    EXPECT_EQ(MaintenanceCatalog::task("freeRAM "), nullptr);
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
