// The history page's model over fixture histories written by the history store in a fixture home
// with a freedesktop Trash: day groups, the confirmation and result texts, putting one item back
// after its confirmation, a restore problem in German, erasing the record, a newer version's
// history, and loads that finish out of order.
#include "app/history/HistoryModel.h"
#include "app/kit/ConfirmationPrompt.h"
#include "engine/history/HistoryId.h"
#include "tests/app/history/HistoryFixture.h"
#include "tests/fixtures/FileText.h"
#include "tests/fixtures/ForeignFolders.h"
#include "tests/fixtures/Unprivileged.h"
#include "tests/support/gui/QmlHarness.h"

#include <QSignalSpy>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace kestrane::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using historytest::HistoryWorld;
using historytest::march;
using testing::QmlHarness;
using testing::readText;
using Outcome = HistoryItem::Outcome;
using Kind = RestoreProblem::Kind;

// The item has no path in the Trash and no file behind it. That is enough for texts and
// comparisons, but not for putting anything back.
HistoryItem trashedItem(const std::string& path) {
    HistoryItem item;
    item.id = HistoryId::make();
    item.originalPath = path;
    item.size = 10;
    item.outcome = Outcome::trashed;
    return item;
}

// Names count from 1, so the number in a name is also its place in the list and shows which items
// a text lists and which it sums up.
std::vector<HistoryItem> trashedItems(int count, const std::string& folder) {
    std::vector<HistoryItem> items;
    for (int index = 1; index <= count; ++index)
        items.push_back(trashedItem(folder + "/file" + std::to_string(index)));
    return items;
}

// Both conditions are needed: hasLoaded stays true from an earlier load, and the busy flag alone
// would also be clear before the first one.
bool loaded(HistoryModel& model) {
    return QmlHarness::waitFor([&] { return model.hasLoaded() && !model.isBusy(); }, 20s);
}

TEST(HistoryModel, ConsecutiveEntriesOfOneDayShareADayGroup) {
    HistoryWorld world;
    // Recorded Monday, Tuesday, Monday: the newest comes first, and only neighbours join.
    for (const int day : {3, 4, 3}) {
        // Day 3 occurs twice, so a new id in the name keeps the second file apart from the first.
        const fs::path file = world.home.file(
            "Library/Logs/day" + std::to_string(day) + "-" + HistoryId::make() + ".log", "log");
        world.removeAndRecord({file}, AppArea::systemJunk, march(day));
    }
    HistoryModel model(world.context);
    model.load();
    ASSERT_TRUE(loaded(model));

    const auto days = model.days();
    ASSERT_EQ(days.size(), 3u);
    // The first and the last group are the same Monday, but Tuesday lies between them. Joining by
    // date alone would give two groups and break the order from newest to oldest.
    EXPECT_EQ(days[0].day, days[2].day);
    EXPECT_NE(days[0].day, days[1].day);
    EXPECT_EQ(model.dayList()->rowCount(), 3);
    EXPECT_FALSE(model.dayList()->days()[0].title.isEmpty());
}

TEST(HistoryModel, ConfirmationTexts) {
    HistoryWorld world;
    HistoryModel model(world.context);
    const std::string logs = (world.home / "Library/Logs").string();
    struct Case {
        const char* name;
        std::optional<AppArea> area;
        std::vector<HistoryItem> items;
        QString title;
        QStringList lines;
        QString button;
        bool destructive;
    };
    // The launch agent is the sixth item and so is hidden behind "und ein weiteres Objekt". The
    // note about the next login must therefore come from a look at all items, not just at the five
    // that are listed.
    auto withAgent = trashedItems(5, logs);
    withAgent.push_back(trashedItem((world.home / "Library/LaunchAgents/com.example.plist").string()));
    const QString folder = QStringLiteral(" nach ~/Library/Logs");
    const QString safe = QStringLiteral(
        "Nichts wird überschrieben: Ist ein Ort inzwischen belegt, bleibt das Objekt im Papierkorb.");
    const QStringList five = {"file1" + folder, "file2" + folder, "file3" + folder, "file4" + folder,
                              "file5" + folder};
    // Five items are named and the rest is counted: of six one remains, of seven two, and the text
    // changes from singular to plural. The line that nothing is overwritten follows the names. For
    // a threat the warning comes first, the button has another text and the action counts as
    // destructive.
    const std::vector<Case> cases = {
        {"six items", AppArea::systemJunk, trashedItems(6, logs), "6 Objekte zurücklegen?",
         five + QStringList{"und ein weiteres Objekt", safe}, "Zurücklegen", false},
        {"seven items", AppArea::systemJunk, trashedItems(7, logs), "7 Objekte zurücklegen?",
         five + QStringList{"und 2 weitere Objekte", safe}, "Zurücklegen", false},
        {"a threat",
         AppArea::protection,
         trashedItems(1, logs),
         "1 Objekt zurücklegen?",
         {"Achtung: Diese Objekte wurden als Bedrohung erkannt. Zurückgelegt können sie wieder laufen, und "
          "ein zurückgelegtes Startobjekt startet sie bei der nächsten Anmeldung erneut. Nur bei einem "
          "Fehlalarm zurücklegen.",
          "file1" + folder, safe},
         "Trotzdem zurücklegen",
         true},
        {"a launch agent sixth", std::nullopt, withAgent, "6 Objekte zurücklegen?",
         five + QStringList{"und ein weiteres Objekt", safe,
                            "Zurückgelegte Startobjekte laufen erst nach der nächsten Anmeldung wieder."},
         "Zurücklegen", false},
        // Names that turn text turn only themselves: the file's, and each of its folder's path.
        {"names that turn",
         AppArea::largeFiles,
         {trashedItem(logs + "/\u202Elog.exe/\u202Egpj.exe")},
         "1 Objekt zurücklegen?",
         {QStringLiteral("\u2068\u202Egpj.exe\u2069 nach ~/Library/Logs/\u2068\u202Elog.exe\u2069"), safe},
         "Zurücklegen",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ConfirmedAction action = model.confirmedRestore({"entry", c.area, c.items});
        EXPECT_EQ(action.confirmation.title(), c.title);
        // Each line is compared by itself, so the order counts as well. In the last case the marks
        // U+2068 and U+2069 enclose one name each, which keeps the effect of U+202E from reaching
        // the arrow of words between file and folder.
        EXPECT_EQ(action.confirmation.message.split('\n'), c.lines);
        EXPECT_EQ(action.confirmation.button(), c.button);
        EXPECT_EQ(action.confirmation.isDestructive, c.destructive);
        // Putting back is done by the app itself, so the prompt has no command to show.
        EXPECT_FALSE(action.confirmation.command.has_value());
    }
}

TEST(HistoryModel, RestoreResultLines) {
    // Makes the given number of items that all failed for the same reason, so the lines differ by
    // the file name alone.
    const auto problems = [](int count) {
        std::vector<RestoreResult::Problem> made;
        for (int index = 1; index <= count; ++index)
            made.push_back(
                {trashedItem("/h/f" + std::to_string(index)), RestoreProblem::of(Kind::notInTrash)});
        return made;
    };
    const QString line = QStringLiteral("f%1: Nicht mehr im Papierkorb");
    struct Case {
        const char* name;
        RestoreResult result;
        QStringList lines;
    };
    // At most three problems get a line of their own: of four one is left over, of five two. A
    // count of zero put back has no line, so the four problems stand without a first sentence. The
    // last number of a result counts ids that the entry does not contain.
    const std::vector<Case> cases = {
        {"one back", {{trashedItem("/h/a")}, {}, 0}, {"1 Objekt an den Originalort zurückgelegt."}},
        {"four problems",
         {{}, problems(4), 0},
         {line.arg(1), line.arg(2), line.arg(3), "und ein weiteres Objekt nicht zurückgelegt"}},
        {"five problems and two back",
         {{trashedItem("/h/a"), trashedItem("/h/b")}, problems(5), 0},
         {"2 Objekte an den Originalort zurückgelegt.", line.arg(1), line.arg(2), line.arg(3),
          "und 2 weitere Objekte nicht zurückgelegt"}},
        {"unknown ids", {{}, {}, 2}, {"2 Objekte nicht in diesem Eintrag, nichts getan."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HistoryModel::restoreMessage(c.result).split('\n'), c.lines);
    }
}

TEST(HistoryModel, PutsOneItemBackAfterItsConfirmation) {
    HistoryWorld world;
    // The length is given because the first byte is zero and would end the string at once: two
    // bytes, five letters and one more byte make 8. The literal is split because the c and a of
    // "cache" would otherwise be read as further hex digits of \x01.
    const std::string bytes("\x00\x01"
                            "cache\xff",
                            8);
    const fs::path cache = world.home.file("Library/Caches/com.example.app/blob.bin", bytes);
    const fs::path log = world.home.file("Library/Logs/app.log", "kept in the Trash");
    const HistoryEntry entry = world.removeAndRecord({cache, log});
    HistoryModel model(world.context);
    std::vector<AppArea> refreshed;
    // Collects the areas the model reports after a restore, so that both the area and the number
    // of reports can be checked.
    model.setOnRestored([&](AppArea area) { refreshed.push_back(area); });
    model.load();
    ASSERT_TRUE(loaded(model));
    ASSERT_EQ(model.entries().size(), 1u);
    EXPECT_EQ(model.restorable(model.entries()[0]).size(), 2u);
    EXPECT_EQ(model.summary(model.entries()[0]), "2 Objekte in den Papierkorb");
    EXPECT_EQ(model.status(entry.items[0]), "Im Papierkorb");

    ConfirmationPrompt prompt;
    // The item's id narrows the request to the first of two files, so the prompt speaks of one
    // object although the entry has two that could go back.
    model.askRestore(&prompt, QString::fromStdString(entry.id), QString::fromStdString(entry.items[0].id));
    ASSERT_TRUE(prompt.isOpen());
    EXPECT_EQ(prompt.prepared()->confirmed.confirmation.title(), "1 Objekt zurücklegen?");
    // Nothing moves before the confirmation.
    QmlHarness::waitFor([] { return false; }, 200ms);
    // The condition of the wait above is always false, so it simply lets 200 ms pass, time in
    // which a restore started too early would show.
    EXPECT_FALSE(fs::exists(cache));

    prompt.accept();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return model.hasMessage(); }, 20s));
    EXPECT_EQ(model.messageText(), "1 Objekt an den Originalort zurückgelegt.");
    EXPECT_FALSE(model.messageIsWarning());
    EXPECT_EQ(readText(cache), bytes);
    EXPECT_FALSE(fs::exists(*entry.items[0].trashPath));
    // A freedesktop Trash keeps a small info file beside each object. Left behind, it would
    // describe something that is no longer there.
    EXPECT_FALSE(fs::exists(HistoryWorld::infoOf(entry.items[0])));
    EXPECT_TRUE(fs::exists(*entry.items[1].trashPath));
    // One report for the area of the entry, so whoever shows that area can read it again.
    EXPECT_EQ(refreshed, std::vector<AppArea>{AppArea::systemJunk});

    // The reload after the restore shows what the engine did.
    ASSERT_TRUE(QmlHarness::waitFor(
        [&] { return model.restorable(model.entries()[0]).size() == 1 && !model.isBusy(); }, 20s));
    // The items keep their places in the entry, so the first is still the cache file that was put
    // back, and its status now carries a date.
    const HistoryItem& back = model.entries()[0].items[0];
    EXPECT_TRUE(model.status(back).startsWith("Zurückgelegt am ")) << model.status(back).toStdString();
    EXPECT_EQ(model.summary(model.entries()[0]), "2 Objekte in den Papierkorb, 1 Objekt zurückgelegt");
}

TEST(HistoryModel, ARestoreProblemIsShownInGerman) {
    HistoryWorld world;
    const fs::path log = world.home.file("Library/Logs/app.log", "removed");
    const HistoryEntry entry = world.removeAndRecord({log});
    // Something new took the original place.
    testing::writeText(log, "new");
    HistoryModel model(world.context);
    model.load();
    ASSERT_TRUE(loaded(model));

    // The problem is known from loading alone, before anybody has tried to put the item back.
    ASSERT_EQ(model.problems().count(entry.items[0].id), 1u);
    EXPECT_EQ(model.status(entry.items[0]), "Am Originalort liegt inzwischen etwas anderes");
    // An item with a known problem does not count as restorable, so the page offers no action that
    // would have to fail.
    EXPECT_TRUE(model.restorable(model.entries()[0]).empty());
    const QVariantList lines = model.itemLines(QString::fromStdString(entry.id));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_FALSE(lines[0].toMap().value("canRestore").toBool());
    EXPECT_EQ(readText(log), "new");
}

// "Alle zurücklegen" over an entry with one place taken meanwhile: the banner counts what came back,
// names what stayed, and is no success.
TEST(HistoryModel, PuttingAllBackNamesWhatStayed) {
    HistoryWorld world;
    const fs::path cache = world.home.file("Library/Caches/com.example.app/blob.bin", "cache");
    const fs::path log = world.home.file("Library/Logs/app.log", "removed");
    const HistoryEntry entry = world.removeAndRecord({cache, log});
    // Takes the place of the second file before the model loads, so the model knows from the start
    // that one of the two cannot go back.
    testing::writeText(log, "new");
    HistoryModel model(world.context);
    model.load();
    ASSERT_TRUE(loaded(model));

    ConfirmationPrompt prompt;
    // Without an item id the request covers the whole entry. The title still says one object,
    // because the blocked one is left out of the count.
    model.askRestore(&prompt, QString::fromStdString(entry.id));
    ASSERT_TRUE(prompt.isOpen());
    EXPECT_EQ(prompt.prepared()->confirmed.confirmation.title(), "1 Objekt zurücklegen?");
    prompt.accept();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return model.hasMessage(); }, 20s));
    // The blocked item is missing from the question but not from the answer, so the user learns
    // why it stayed.
    EXPECT_EQ(model.messageText().split('\n'),
              QStringList({"1 Objekt an den Originalort zurückgelegt.",
                           "app.log: Am Originalort liegt inzwischen etwas anderes"}));
    // One item that stayed is enough to make the message a warning, even though another came back.
    EXPECT_TRUE(model.messageIsWarning());
    EXPECT_EQ(readText(cache), "cache");
    EXPECT_EQ(readText(log), "new");
}

TEST(HistoryModel, ErasesTheRecordAfterItsConfirmation) {
    HistoryWorld world;
    const fs::path log = world.home.file("Library/Logs/app.log", "removed");
    const HistoryEntry entry = world.removeAndRecord({log});
    HistoryModel model(world.context);
    model.load();
    ASSERT_TRUE(loaded(model));
    // True while an entry is there, and false again at the end of the test once the record is
    // gone.
    EXPECT_TRUE(model.showsFreedSpace());

    ConfirmationPrompt prompt;
    model.askClear(&prompt);
    ASSERT_TRUE(prompt.isOpen());
    EXPECT_EQ(prompt.prepared()->confirmed.confirmation.title(), "Verlauf löschen?");
    EXPECT_TRUE(prompt.prepared()->confirmed.confirmation.isDestructive);
    prompt.accept();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return model.isEmpty() && !model.isBusy(); }, 20s));
    EXPECT_EQ(model.messageText(), "Verlauf gelöscht. Keine Datei wurde bewegt.");
    EXPECT_FALSE(model.messageIsWarning());
    // Erasing removes the file itself and does not leave an empty history behind.
    EXPECT_FALSE(fs::exists(world.historyFile));
    // The Trash keeps what it holds.
    EXPECT_EQ(readText(*entry.items[0].trashPath), "removed");
    EXPECT_FALSE(model.showsFreedSpace());
}

TEST(HistoryModel, ANewerVersionsHistoryIsOnlyShown) {
    HistoryWorld world;
    const fs::path log = world.home.file("Library/Logs/app.log", "removed");
    const HistoryEntry entry = world.removeAndRecord({log});
    // The same entry is written again with a version one higher, so whatever the model now refuses
    // is due to the version and not to the item, whose file still lies in the Trash.
    testing::writeText(world.historyFile, CleanupHistory::encode(CleanupHistory::formatVersion + 1, {entry}));
    HistoryModel model(world.context);
    model.load();
    ASSERT_TRUE(loaded(model));

    EXPECT_TRUE(model.isFromNewerVersion());
    ASSERT_EQ(model.entries().size(), 1u);
    EXPECT_TRUE(model.restorable(model.entries()[0]).empty());
    // The reason is kept for the item as a problem, which is also what makes the list of
    // restorable items empty.
    EXPECT_EQ(model.problems().at(entry.items[0].id), RestoreProblem::of(Kind::newerVersion));
    ConfirmationPrompt prompt;
    model.askRestore(&prompt, QString::fromStdString(entry.id));
    // The prompt stays closed, so there is nothing a user could confirm.
    EXPECT_FALSE(prompt.isOpen());
    model.askRestore(&prompt, QString::fromStdString(entry.id), QString::fromStdString(entry.items[0].id));
    EXPECT_FALSE(prompt.isOpen()) << "one item of it is refused before asking too";
    // An erase that got through anyway is refused by the store and keeps the file.
    model.clearConfirmed();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return model.hasMessage() && !model.isBusy(); }, 20s));
    // The call above skips the prompt and goes straight to the erase, so this checks the refusal
    // below the page: a warning appears and the file remains.
    EXPECT_TRUE(model.messageIsWarning());
    EXPECT_TRUE(fs::exists(world.historyFile));
}

// The history's folder given to another account after the page showed it: the page says in German
// which folder it does not use and why, and keeps the history it shows.
TEST(HistoryModel, AFolderOfAnotherAccountIsNamedAndTheHistoryShownStaysAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    HistoryWorld world;
    world.removeAndRecord({world.home.file("Library/Logs/app.log", "removed")});
    HistoryModel model(world.context);
    model.load();
    ASSERT_TRUE(loaded(model));
    ASSERT_EQ(model.entries().size(), 1u);
    const fs::path folder = world.historyFile.parent_path();
    // Done after a first successful load, so the model already shows an entry when the folder
    // changes hands.
    ASSERT_EQ(::chown(folder.c_str(), testing::victimAccount, testing::victimAccount), 0);

    model.load();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return model.hasLoadError() && !model.isBusy(); }, 20s));
    const std::string error = model.loadErrorText().toStdString();
    EXPECT_NE(error.find("„" + folder.string() + "“"), std::string::npos) << error;
    EXPECT_NE(error.find("gehört einem anderen Benutzer"), std::string::npos) << error;
    EXPECT_TRUE(model.loadErrorKeepsHistory());
    // A failed load must not replace what is shown. An empty list here would look like an erased
    // history.
    EXPECT_EQ(model.entries().size(), 1u);
}

// The reader a test holds back: the first read waits until released.
struct HeldReader {
    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
    // Atomic because the test polls it without taking the lock.
    std::atomic<int> reads = 0;

    HistoryModel::Loaded read(std::vector<HistoryEntry> first, std::vector<HistoryEntry> later) {
        std::unique_lock guard(lock);
        if (++reads == 1) {
            // Waiting gives up the lock, so the second read can enter and return while the first
            // is held. The condition also covers a wake-up without a release and a release that
            // came before the wait.
            changed.wait(guard, [this] { return released; });
            return {std::move(first), false, {}, {}, std::nullopt};
        }
        return {std::move(later), false, {}, {}, std::nullopt};
    }
    void release() {
        // The flag is set under the lock, so the change cannot fall between the waiting reader's
        // check and its sleep and be missed.
        std::lock_guard guard(lock);
        released = true;
        changed.notify_all();
    }
};

TEST(HistoryModel, ALoadThatFinishesLateIsDropped) {
    HistoryWorld world;
    const HistoryEntry older{HistoryId::make(), march(3), AppArea::systemJunk, std::nullopt,
                             trashedItems(1, "/h")};
    const HistoryEntry newer{HistoryId::make(), march(4), AppArea::largeFiles, std::nullopt,
                             trashedItems(2, "/h")};
    // Shared with the reader function, so a read that is still waiting keeps the lock and the
    // condition alive on its own.
    auto held = std::make_shared<HeldReader>();
    HistoryModel model(world.context, nullptr,
                       [held, older, newer](const ScanContext&) { return held->read({older}, {newer}); });
    QSignalSpy changes(&model, &HistoryModel::entriesChanged);

    model.load();
    // The first read must be the one that is held. Were the second load started earlier, it could
    // take that place and the test would wait for the wrong one.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return held->reads == 1; }));
    // A load during a load is not ignored but starts a read of its own, and the later load is the
    // one whose result counts.
    model.load();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return model.hasLoaded(); }));
    EXPECT_EQ(model.entries(), std::vector<HistoryEntry>{newer});
    held->release();
    // Gives the late result half a second to arrive, since its being dropped sends nothing that
    // could be awaited.
    QmlHarness::waitFor([] { return false; }, 500ms);
    EXPECT_EQ(model.entries(), std::vector<HistoryEntry>{newer});
    // The one change is the newer history. A late result taken over would have added a second
    // signal, even if it had been replaced again since.
    EXPECT_EQ(changes.count(), 1);

    // Reading the same history again changes nothing and says nothing.
    model.load();
    QmlHarness::waitFor([] { return false; }, 300ms);
    // The third read did take place, so the unchanged signal count below comes from comparing the
    // histories and not from a load that was skipped.
    EXPECT_EQ(held->reads, 3);
    EXPECT_EQ(changes.count(), 1);
}

} // namespace
} // namespace kestrane::ui
