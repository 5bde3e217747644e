/*
 * Checks the German wording of counts, the texts built from stop commands and launch items, and
 * the bookkeeping of running ids. The count and text tests hand fixed input to free functions and
 * compare the whole result, so a changed space or full stop fails them. The run test takes one
 * CommandRuns object through a sequence in which each step relies on the ids left by the steps
 * before it, while a signal spy adds up the notifications.
 */
#include "app/kit/CommandNotes.h"
#include "app/kit/CommandRuns.h"
#include "app/kit/Counts.h"

#include <QLocale>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <optional>
#include <utility>
#include <vector>

using kestrane::LaunchItem;
using kestrane::PromisedStop;
using kestrane::ShownStop;
using kestrane::ui::CommandRuns;

namespace {

LaunchItem labelled(const std::string& label) {
    LaunchItem item;
    item.url = "/Library/LaunchDaemons/" + label + ".plist";
    item.label = label;
    return item;
}

// The item is "x" for each stop, so the expected text can only come from the command.
ShownStop stop(const std::string& command) {
    return {PromisedStop{labelled("x"), std::nullopt}, command};
}

} // namespace

TEST(Counts, WordsCountsAsPlainGermanPhrases) {
    struct Case {
        qint64 count;
        const char* objects;
        const char* files;
    };
    // Only exactly 1 takes the singular: 0 and -1 are plural, and large counts get no thousands
    // separator here.
    const Case cases[] = {
        {1, "1 Objekt", "1 Datei"},       {0, "0 Objekte", "0 Dateien"},
        {2, "2 Objekte", "2 Dateien"},    {1000, "1000 Objekte", "1000 Dateien"},
        {-1, "-1 Objekte", "-1 Dateien"}, {5'000'000'000, "5000000000 Objekte", "5000000000 Dateien"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kestrane::ui::objects(c.count), QString::fromUtf8(c.objects));
        EXPECT_EQ(kestrane::ui::fileCount(c.count), QString::fromUtf8(c.files));
    }
}

// Progress lines group their counts the German way even on a desktop in another language.
TEST(Counts, ProgressCountsAreGroupedInThousandsTheGermanWay) {
    // Holds the default locale so that the last line can put it back for later tests. The checks
    // between are EXPECT, which carry on after a failure, so the restore is still reached.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const std::pair<qint64, const char*> cases[] = {
        {0, "0"},           {999, "999"}, {10'400, "10.400"}, {84'011, "84.011"}, {1'234'567, "1.234.567"},
        {-2'500, "-2.500"},
    };
    for (const auto& [count, text] : cases)
        EXPECT_EQ(kestrane::ui::progressCount(count), QString::fromUtf8(text)) << count;
    QLocale::setDefault(before);
}

TEST(CommandNotes, JoinStopCommandsAndNameTheStoppedItems) {
    EXPECT_EQ(kestrane::ui::stopCommands({}), std::nullopt);
    // The commands keep their order, and a repeated one is not merged.
    EXPECT_EQ(kestrane::ui::stopCommands({stop("A"), stop("B"), stop("A")}), QStringLiteral("A\nB\nA"));

    EXPECT_EQ(kestrane::ui::launchItemStopNote({}), std::nullopt);
    EXPECT_EQ(kestrane::ui::launchItemStopNote({labelled("X")}),
              QStringLiteral(
                  "Das Startobjekt X wird danach gestoppt, sofern launchd es aus dieser Datei ausführt."));
    EXPECT_EQ(
        kestrane::ui::launchItemStopNote({labelled("X"), labelled("Y")}),
        QStringLiteral("Die Startobjekte X, Y werden danach gestoppt, sofern launchd sie aus diesen Dateien "
                       "ausführt."));
    // The number of items decides, not the number of distinct labels.
    EXPECT_EQ(
        kestrane::ui::launchItemStopNote({labelled("X"), labelled("X")}),
        QStringLiteral("Die Startobjekte X, X werden danach gestoppt, sofern launchd sie aus diesen Dateien "
                       "ausführt."));
}

TEST(CommandRuns, LetsOneRunOfAnIdAtATime) {
    CommandRuns runs;
    QSignalSpy changes(&runs, &CommandRuns::idsChanged);
    EXPECT_TRUE(runs.begin(QStringLiteral("X")));
    EXPECT_FALSE(runs.begin(QStringLiteral("X")));
    EXPECT_EQ(runs.idList(), QStringList{QStringLiteral("X")});
    runs.end(QStringLiteral("Y"));
    EXPECT_EQ(runs.idList(), QStringList{QStringLiteral("X")});
    runs.end(QStringLiteral("X"));
    EXPECT_TRUE(runs.begin(QStringLiteral("X")));
    // The five are begin X, the refused begin X, end Y for an id that was not running, end X and
    // the second begin X.
    EXPECT_EQ(changes.count(), 5) << "begin and end notify on every call";

    runs.setIds({QStringLiteral("X")});
    EXPECT_EQ(changes.count(), 5) << "an equal set is no change";
    runs.setIds({});
    EXPECT_EQ(changes.count(), 6);
}
