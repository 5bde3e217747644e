// The "Verlauf" page in a real window over a fixture home with a freedesktop Trash: an entry
// expanded, one item put back through the confirmation, and the record erased. A screenshot of
// each step lands in the build folder.
#include "app/history/HistoryModel.h"
#include "tests/app/history/HistoryFixture.h"
#include "tests/fixtures/FileText.h"
#include "tests/support/gui/HostileNames.h"
#include "tests/support/gui/QmlHarness.h"

#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <utility>

namespace kestrane::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using historytest::HistoryWorld;
using testing::QmlHarness;
using testing::readText;

// Members are destroyed in reverse order, so the window in `harness` goes first, before the model
// it shows through a raw pointer, and the model goes before the world whose context it was built
// from. Keep `harness` last and `world` first.
struct Screen {
    HistoryWorld world;
    std::unique_ptr<HistoryModel> model;
    // The areas the model reported after a restore, in call order. Comparing the whole vector also
    // catches a callback that ran twice.
    std::vector<AppArea> refreshed;
    QmlHarness harness;

    Screen() {
        model = std::make_unique<HistoryModel>(world.context);
        // The callback keeps `this`, so a Screen has to stay at the address where it was built.
        model->setOnRestored([this](AppArea area) { refreshed.push_back(area); });
    }

    // Returns once the view exists, not once the history is read, so the tests wait for the model
    // or for a row afterwards. It has to come before `item()` and `visibleItems()`, which go
    // through the harness window.
    bool show() {
        return harness.show(QStringLiteral("import Kestrane.History\nHistoryView {}"),
                            {{QStringLiteral("model"), QVariant::fromValue(model.get())}},
                            QSize(1000, 640)) != nullptr;
    }
    // Searches the tree anew on each call. The result is null while no such item has been built,
    // and it can be a hidden item, which is why the tests check for null and for visibility
    // separately.
    QQuickItem* item(const QString& name) const {
        return QmlHarness::itemBelow(harness.window()->contentItem(), name);
    }
    // Leaves hidden items out, so its size can serve as the number of rows or buttons a person
    // would see.
    QList<QQuickItem*> visibleItems(const QString& name) const {
        return QmlHarness::visibleItemsBelow(harness.window()->contentItem(), name);
    }
    // Presses the sheet's confirming button, whichever kind it shows.
    void confirm() const {
        // A failed ASSERT only leaves this function, not the test. That is why callers wrap the
        // call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(QmlHarness::waitFor([this] { return harness.confirmationSheetOpen(); }));
        QQuickItem* destroy = harness.inConfirmationSheet(QStringLiteral("destroyButton"));
        QQuickItem* plain = harness.inConfirmationSheet(QStringLiteral("confirmButton"));
        // A destroy button that exists but is hidden does not count; the click then goes to the
        // plain one.
        harness.click(destroy && destroy->isVisible() ? destroy : plain);
        ASSERT_TRUE(QmlHarness::waitFor([this] { return !harness.confirmationSheetOpen(); }));
    }
};

TEST(HistoryScreen, ExpandsPutsOneItemBackAndErasesTheRecord) {
    Screen screen;
    // The explicit length is needed because the text starts with a zero byte, at which a plain
    // literal would end, leaving an empty string. It counts 2 leading bytes, the 6 letters and 1
    // trailing byte: 9.
    const std::string bytes("\x00\x02report\xfe", 9);
    const fs::path cache = screen.world.home.file("Library/Caches/com.example.editor/report.bin", bytes);
    const fs::path log = screen.world.home.file("Library/Logs/Editor/run.log", "line one\n");
    // The order given here matters below: `items[0]` is the cache file and `items[1]` the log.
    const HistoryEntry entry = screen.world.removeAndRecord({cache, log});
    ASSERT_TRUE(screen.show());
    // The model finishing its load and the view building its rows are two moments, so each gets
    // its own wait.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.model->hasLoaded(); }, 20s));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.item("historyEntry") != nullptr; }));
    EXPECT_TRUE(screen.item("history.freedSpace")->isVisible());
    EXPECT_TRUE(screen.item("historyRestoreAll")->isVisible());
    screen.harness.screenshot(QStringLiteral("history-1-list"));

    screen.harness.click(screen.item("historyDisclosure"));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.visibleItems("historyItemRestore").size() == 2; }));
    screen.harness.screenshot(QStringLiteral("history-2-expanded"));

    // The first button belongs to the cache file, whose bytes are compared after the restore.
    screen.harness.click(screen.visibleItems("historyItemRestore").first());
    ASSERT_NO_FATAL_FAILURE(screen.confirm());
    // Both conditions are needed: the message shows that there is a result, and not being busy
    // shows that the work behind it is over.
    ASSERT_TRUE(
        QmlHarness::waitFor([&] { return screen.model->hasMessage() && !screen.model->isBusy(); }, 20s));
    // Only the button of the restored item goes away. Its row stays, so further down there is one
    // button left but still two rows.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.visibleItems("historyItemRestore").size() == 1; }));
    EXPECT_EQ(screen.item("historyMessageText")->property("text").toString(),
              "1 Objekt an den Originalort zurückgelegt.");
    EXPECT_EQ(readText(cache), bytes);
    // A freedesktop Trash keeps an info file for each trashed item; putting the item back has to
    // remove that too.
    EXPECT_FALSE(fs::exists(HistoryWorld::infoOf(entry.items[0])));
    EXPECT_EQ(screen.refreshed, std::vector<AppArea>{AppArea::systemJunk});
    // The entry stays open across the reload.
    EXPECT_EQ(screen.visibleItems("historyItem").size(), 2);
    screen.harness.screenshot(QStringLiteral("history-3-restored"));

    screen.harness.click(screen.item("historyClear"));
    ASSERT_NO_FATAL_FAILURE(screen.confirm());
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.model->isEmpty() && !screen.model->isBusy(); }, 20s));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.item("historyEmpty")->isVisible(); }));
    // Erasing hides the summary but leaves it in the tree, so the lookup still finds an item to
    // ask.
    EXPECT_FALSE(screen.item("history.freedSpace")->isVisible());
    EXPECT_FALSE(screen.item("historyClear")->isEnabled());
    // Erasing moves no file: the other item still lies in the Trash.
    EXPECT_EQ(readText(*entry.items[1].trashPath), "line one\n");
    screen.harness.screenshot(QStringLiteral("history-4-erased"));
}

// The day groups stand in the summary card's column, not 8 points beyond its edges, and a gap
// parts one day from the next.
TEST(HistoryScreen, DayGroupsLineUpWithTheSummaryCardAndStandApart) {
    Screen screen;
    // The two records get different days, the 3rd and the 5th, so that the list has to form two
    // day groups.
    screen.world.removeAndRecord({screen.world.home.file("Library/Caches/com.example.a/one.bin", "one")},
                                 AppArea::systemJunk, historytest::march(3));
    screen.world.removeAndRecord({screen.world.home.file("Library/Caches/com.example.b/two.bin", "two")},
                                 AppArea::systemJunk, historytest::march(5));
    ASSERT_TRUE(screen.show());
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.visibleItems("historyEntry").size() == 2; }, 20s));
    // Keeps the event loop running for 200 ms so that the layout can settle before positions are
    // measured.
    QTest::qWait(200);
    // Scene coordinates make items with different parents comparable.
    const auto rect = [](const QQuickItem* item) {
        return QRectF(item->mapToScene(QPointF(0, 0)), item->size());
    };
    // The card is the first child of the named item, and its edges are the ones measured.
    const QRectF card = rect(screen.item("history.freedSpace")->childItems().first());
    const QList<QQuickItem*> days = screen.visibleItems("historyDay");
    ASSERT_EQ(days.size(), 2);
    // The named item lies inside its group, so the group's edges come from the parent. They must
    // equal the card's edges exactly, without a tolerance.
    for (QQuickItem* day : days) {
        const QRectF group = rect(day->parentItem());
        EXPECT_EQ(group.left(), card.left());
        EXPECT_EQ(group.right(), card.right());
    }
    const QRectF first = rect(days[0]->parentItem());
    const QRectF second = rect(days[1]->parentItem());
    // If the first group ends at 300, the second has to start at 312 or lower down. Groups in the
    // wrong order give a negative gap and fail as well.
    EXPECT_GE(second.top() - first.bottom(), 12) << "the days stack without a gap";
    screen.harness.screenshot(QStringLiteral("history-days-aligned"));
}

// The disclosure arrow shows the keyboard's focus; the last result's banner belongs to the visit it
// came from and is gone when the area is shown again.
TEST(HistoryScreen, TheArrowShowsFocusAndTheBannerEndsWithTheVisit) {
    Screen screen;
    screen.world.removeAndRecord({screen.world.home.file("Library/Caches/com.example.editor/a.bin", "a")});
    // The Loader lets the test destroy and rebuild the view while window and model live on.
    ASSERT_NE(screen.harness.show(
                  QStringLiteral("import Kestrane.History\nimport QtQuick\n"
                                 "Loader { id: host; required property QtObject model; "
                                 "sourceComponent: Component { HistoryView { model: host.model } } }"),
                  {{QStringLiteral("model"), QVariant::fromValue(screen.model.get())}}, QSize(1000, 640)),
              nullptr);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.model->hasLoaded(); }, 20s));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.item("historyEntry") != nullptr; }));
    // Qt Quick gives an item active focus only in an active window, so activation comes first.
    screen.harness.window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen.harness.window()));
    QQuickItem* arrow = screen.item("historyDisclosure");
    // The Tab reason marks this focus as coming from the keyboard rather than from a click.
    arrow->forceActiveFocus(Qt::TabFocusReason);
    const QList<QQuickItem*> rings = QmlHarness::visibleItemsBelow(arrow, QStringLiteral("focusRing"));
    EXPECT_FALSE(rings.isEmpty());
    screen.harness.screenshot(QStringLiteral("history-disclosure-focus"));

    // Sets the message directly, so this test needs no restore to get a banner.
    screen.model->setMessage(QStringLiteral("1 Objekt an den Originalort zurückgelegt."), false);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.item("historyMessage")->isVisible(); }));
    auto* loader = qobject_cast<QQuickItem*>(screen.harness.root());
    // Switching `active` off drops the view, and switching it on builds a new one from the same
    // component, like leaving the area and coming back. The model is the same throughout, so the
    // message has to be cleared by the change of view.
    loader->setProperty("active", false);
    loader->setProperty("active", true);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.item("historyEntry") != nullptr; }));
    EXPECT_FALSE(screen.model->hasMessage());
    EXPECT_FALSE(screen.item("historyMessage")->isVisible());
}

// Removed files named by strangers: each row shows its path as written, a right-to-left override
// turns only its own name, and nothing is fetched.
TEST(HistoryScreen, NamesWithMarkupAndOverridesAreShownAsWritten) {
    // Declared before the screen and so destroyed after it, which keeps it in place for the whole
    // life of the window.
    testing::HostileNames names;
    Screen screen;
    // Each name becomes a folder in the middle of a path, so text follows it that it could
    // disturb.
    std::vector<fs::path> files;
    for (const QString& name : testing::HostileNames::fileNames())
        files.push_back(
            screen.world.home.file("Library/Caches/" + name.toStdString() + "/report.bin", "data\n"));
    screen.world.removeAndRecord(files);
    ASSERT_TRUE(screen.show());
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.model->hasLoaded(); }, 20s));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.item("historyEntry") != nullptr; }));
    screen.harness.click(screen.item("historyDisclosure"));
    // One side is signed and the other unsigned; `cmp_equal` compares them by value.
    ASSERT_TRUE(QmlHarness::waitFor(
        [&] { return std::cmp_equal(screen.visibleItems("historyItemPath").size(), files.size()); }));
    screen.harness.screenshot(QStringLiteral("history-hostile-names"));
    // Comparing with an empty list makes a failure print the texts concerned.
    EXPECT_EQ(names.guessedTexts(screen.harness.window()->contentItem()), QStringList());
    // Starts as false, so the test also fails when no row shows the turning name at all.
    bool turnedSetApart = false;
    for (QQuickItem* path : screen.visibleItems("historyItemPath")) {
        const QString shown = path->property("text").toString();
        // U+2068 opens a directional isolate and U+2069 closes it. With the name between the two,
        // its override ends there and the rest of the path keeps its direction.
        if (shown.contains(testing::HostileNames::turning()))
            turnedSetApart = shown.contains(QChar(0x2068) + testing::HostileNames::turning() + QChar(0x2069));
    }
    EXPECT_TRUE(turnedSetApart);
    EXPECT_FALSE(names.fetched());
}

// A newer version's history is shown read-only: its notice, the list, no restore button, and an
// erase button that is disabled (the screenshot shows its tooltip under the pointer).
TEST(HistoryScreen, ANewerVersionsHistoryIsShownReadOnly) {
    Screen screen;
    const fs::path log = screen.world.home.file("Library/Logs/Editor/run.log", "line one\n");
    const HistoryEntry entry = screen.world.removeAndRecord({log});
    // Replaces the record just written with the same entry, one format version ahead. Counting
    // from `formatVersion` keeps it ahead when that constant is raised.
    testing::writeText(screen.world.historyFile,
                       CleanupHistory::encode(CleanupHistory::formatVersion + 1, {entry}));
    ASSERT_TRUE(screen.show());
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.item("historyEntry") != nullptr; }, 20s));
    EXPECT_TRUE(screen.item("newerVersionNotice")->isVisible());
    EXPECT_FALSE(screen.item("historyClear")->isEnabled());
    EXPECT_FALSE(screen.item("historyRestoreAll")->isVisible());
    screen.harness.click(screen.item("historyDisclosure"));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.visibleItems("historyItem").size() == 1; }));
    // Checked only after the item's row is there, so an empty result cannot come from rows not yet
    // built.
    EXPECT_TRUE(screen.visibleItems("historyItemRestore").isEmpty());

    // A disabled item receives no mouse events in Qt Quick, so the pointer aims at the middle of
    // the frame instead of the button.
    QQuickItem* frame = screen.item("historyClearFrame");
    QTest::mouseMove(screen.harness.window(),
                     frame->mapToScene(QPointF(frame->width() / 2, frame->height() / 2)).toPoint());
    screen.harness.screenshot(QStringLiteral("history-5-newer-version"));
    // The freed-space groups stand one under the other, in their order.
    const QList<QQuickItem*> groups = screen.visibleItems("freedGroup");
    ASSERT_EQ(groups.size(), 3);
    // Each group must start at or below the end of the one before: after a group at 0 with height
    // 40, the next needs a `y` of at least 40.
    for (qsizetype k = 1; k < groups.size(); ++k)
        EXPECT_GE(groups[k]->y(), groups[k - 1]->y() + groups[k - 1]->height()) << k;
}

} // namespace
} // namespace kestrane::ui
