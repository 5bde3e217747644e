/*
 * Pins the German wording around freeing purgeable space: amounts, the forms of the task and the
 * sentence for each exit code of the helper program. Apart from estimate("/"), which asks the
 * running system, the checks compare plain return values.
 */
#include "engine/maintenance/PurgeableSpace.h"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

TEST(PurgeableSpaceTests, UpToInDecimalUnits) {
    EXPECT_EQ(PurgeableSpace::upTo(1500000000), "1,5 GB");
    // 999.96 KB would round to 1000 KB, so the amount moves up to the next unit.
    EXPECT_EQ(PurgeableSpace::upTo(999960), "1 MB");
    EXPECT_EQ(PurgeableSpace::upTo(250000000000), "250 GB");
    EXPECT_EQ(PurgeableSpace::upTo(1000), "1 KB");
    EXPECT_EQ(PurgeableSpace::upTo(0), "0 Byte");
    // PB is the largest unit here, so the number grows past 999 and gets the German thousands dot.
    EXPECT_EQ(PurgeableSpace::upTo(2500000000000000000), "2.500 PB");
}

TEST(PurgeableSpaceTests, FormsOfTheTask) {
    const MaintenanceTask runnable = PurgeableSpace::task("/opt/Kestrane/KestranePurge", 1500000000);
    EXPECT_EQ(runnable.command, "exec /opt/Kestrane/KestranePurge / 1500000000");
    EXPECT_EQ(runnable.detail, "Bis zu 1,5 GB. " + PurgeableSpace::explanation());
    EXPECT_FALSE(runnable.needsAdmin);
    EXPECT_EQ(runnable.unavailableReason, std::nullopt);
    // A path with a space is quoted to stay one shell word; the plain path above stays bare.
    EXPECT_EQ(PurgeableSpace::task("/opt/My Apps/KestranePurge", 5).command,
              "exec '/opt/My Apps/KestranePurge' / 5");
    EXPECT_EQ(PurgeableSpace::unreadable().unavailableReason,
              "Das Startvolume nennt seinen löschbaren Platz gerade nicht.");
    EXPECT_TRUE(PurgeableSpace::nothingPurgeable().command.empty());
    // This system names no capacity for important usage.
    EXPECT_EQ(PurgeableSpace::estimate("/"), std::nullopt);
}

TEST(PurgeableSpaceTests, EveryExitCodeIsWorded) {
    struct Case {
        CommandResult result;
        std::string text;
    };
    CommandResult simulated(6, "x", true);
    // With code 0 the output counts only if it is a number that fits: the 20-digit one exceeds 64
    // bits and leaves a bare "Erledigt." With code 1 the message is trimmed, and a blank one gets
    // a general sentence. Codes 2 and -1 use summary(""), as does a simulated result, even with
    // code 6.
    const std::vector<Case> cases = {
        {CommandResult(0, "123\n"), "Erledigt, 123 Byte frei geworden."},
        {CommandResult(0, ""), "Erledigt."},
        {CommandResult(0, "99999999999999999999"), "Erledigt."},
        {CommandResult(1, "disk busy\n"), "macOS meldet: disk busy"},
        {CommandResult(1, "  \n"), "macOS hat einen Fehler gemeldet."},
        {CommandResult(2, "usage"), CommandResult(2, "usage").summary("")},
        {CommandResult(3, ""), "Diese macOS-Version bietet das Freigeben nicht an."},
        {CommandResult(4, ""), "Das Startvolume nennt keinen freien Platz."},
        {CommandResult(5, "cancelled"), "Abgebrochen."},
        {CommandResult(6, ""), "macOS hat nicht rechtzeitig geantwortet; das Freigeben wurde abgebrochen."},
        {CommandResult(7, ""), "Abgebrochen."},
        {CommandResult(-1, "x"), CommandResult(-1, "x").summary("")},
        {simulated, simulated.summary("")},
    };
    for (const Case& each : cases)
        EXPECT_EQ(PurgeableSpace::resultText(each.result), each.text) << each.result.exitCode;
}

} // namespace
} // namespace kestrane
