// Systemmüll and Wartung in the main window at its smallest size (1000 by 640): the category
// descriptions cut to two lines show whole in the app's dark tooltip, which stays in the detail
// column and off the sidebar; Wartung draws the kit's check boxes; the overview's reasons stay in
// their tiles. Screenshots under the build folder show them.
#include "app/protection/ProtectionModel.h"
#include "engine/history/CleanupHistory.h"
#include "platform/Trash.h"
#include "tests/app/shell/ShellWindowFixture.h"
#include "tests/fixtures/FixtureContext.h"
#include "tests/fixtures/MacTree.h"

#include <QColor>
#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#include <chrono>
#include <gtest/gtest.h>

namespace kestrane::testing {
namespace {

using namespace std::chrono_literals;

// Drives the real main window at 1000 by 640 over two made-up file trees, one standing for the
// home folder and one for the system root. SetUp fills the trees, hands the app a callback that
// builds scan contexts over them, shows and shrinks the window, and installs the live workspace
// last. The tests then act through the mouse, the keys or an invoked scan, and poll the models and
// QML items until the result is there. Geometry is compared in scene coordinates, so items from
// different parents can be set against each other. SmallWindowInFont repeats this setup under
// another application font.
class SmallWindow : public ::testing::Test, public ShellWindowFixture {
protected:
    MacTree home{MacTree::Kind::home};
    MacTree system{MacTree::Kind::systemRoot};

    // A fatal assertion here keeps googletest from running the test body, so the tests can use the
    // window and the workspace without checking them again.
    void SetUp() override {
        home.sizedFile("Library/Caches/com.example.Editor/Cache.db", 20'000);
        home.file("Library/Logs/Example/run.log", "started\n");
        home.sizedFile("Downloads/Setup.dmg", 30'000);
        // A category with the longest description, more than two lines at this size.
        home.sizedFile("Library/Application Support/Fastmail/Service Worker/CacheStorage/abc/data", 9'000);
        system.sizedFile("Library/Caches/com.example.daemon/blob", 12'000);
        system.file("Library/Logs/daemon.log", "log\n");
        // The callback captures the fixture and builds a new context at each call, so it sees the
        // trees as they are at that moment and may only be called while the fixture lives.
        app.setLiveContext([this] {
            ScanContext context =
                fixtureContext({.home = home.root(), .systemRoot = system.root()}, neverTrashes());
            // Verlauf, the last area, reads a history of its own.
            context.history = CleanupHistory::at(folder / "history.json", Trash::homeTrash(folder.path()),
                                                 [] { return std::optional<std::filesystem::path>(); });
            return context;
        });
        QQuickWindow* window = showMainWindow();
        ASSERT_NE(window, nullptr);
        window->resize(1000, 640);
        // A window system may apply a resize later, so the size is polled; positions read before
        // that would belong to the larger window.
        ASSERT_TRUE(QmlHarness::waitFor([&] { return window->size() == QSize(1000, 640); }));
        installWorkspace();
        // The tests dereference workspace() directly, so a missing one has to stop them here.
        ASSERT_NE(app.workspace(), nullptr);
    }

    // Takes the area's and the view's names separately because they can differ: "performance"
    // opens "maintenanceView". The view is looked up anew at each poll, since it may not exist
    // until its area is chosen. A failed assertion ends only this helper; the calling test goes
    // on.
    void open(const QString& area, const QString& view) {
        click(QStringLiteral("sidebarItem-") + area);
        ASSERT_TRUE(QmlHarness::waitFor([&] { return item(view) != nullptr && item(view)->isVisible(); }))
            << area.toStdString();
    }
};

TEST_F(SmallWindow, SystemJunkDescriptionsShowWholeInADarkTipBesideTheSidebar) {
    open(QStringLiteral("systemJunk"), QStringLiteral("cleanupView"));
    harness.click(itemBelow(item(QStringLiteral("cleanupView")), QStringLiteral("scanStartButton")));
    ui::CleanupModel& junk = *app.workspace()->junk();
    // Both conditions are needed: before the click takes effect nothing is running either, and
    // only hasScanned() tells that state from a finished scan.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return junk.hasScanned() && !junk.isRunning(); }, 60s));
    ASSERT_GT(junk.categoryCount(), 0);
    QTest::qWait(300);
    harness.screenshot(QStringLiteral("shell-systemjunk-1000x640"));

    const qreal sidebarRight = rectOf(QStringLiteral("sidebar")).right();
    const QList<QQuickItem*> lines =
        QmlHarness::visibleItemsBelow(item(QStringLiteral("cleanupView")), QStringLiteral("categoryLine"));
    ASSERT_FALSE(lines.empty());
    // Counts the descriptions that were really cut. Lines that fit are skipped by the loop, so
    // without the check after it the test could pass without having seen one tooltip.
    int cut = 0;
    for (QQuickItem* line : lines) {
        EXPECT_LE(line->property("lineCount").toInt(), 2);
        if (!line->property("truncated").toBool()) continue;
        ++cut;
        // The point lies 20 right of and 5 below the line's top left corner, so the pointer rests
        // on the text's first row. Scene coordinates are the window's own, which mouseMove
        // expects.
        QTest::mouseMove(harness.window(), line->mapToScene(QPointF(20, 5)).toPoint());
        // A popup is a QObject but no item, so the search through the item tree used elsewhere
        // would not find it; findChild follows object parents instead.
        QObject* tip = line->findChild<QObject*>(QStringLiteral("categoryLineTip"));
        ASSERT_NE(tip, nullptr);
        // A popup counts as opened only after its enter transition has ended, so the rectangle
        // read below is the final one.
        ASSERT_TRUE(QmlHarness::waitFor([&] { return tip->property("opened").toBool(); }));
        EXPECT_EQ(tip->property("text").toString(), line->property("text").toString());
        auto* face = tip->property("background").value<QQuickItem*>();
        ASSERT_NE(face, nullptr);
        // qGray weighs the channels into 0 to 255, and below 64 is the darkest quarter: a face of
        // (32, 32, 32) gives 32 and passes, a middle grey of 128 fails.
        EXPECT_LT(qGray(face->property("color").value<QColor>().rgb()), 64);
        // The background's parent is the popup's own item, whose rectangle is the whole tip.
        QQuickItem* shown = face->parentItem();
        const QRectF tipRect(shown->mapToScene(QPointF(0, 0)), shown->size());
        EXPECT_GE(tipRect.left(), sidebarRight) << line->property("text").toString().toStdString();
        EXPECT_LE(tipRect.right(), harness.window()->width());
        if (cut == 1) harness.screenshot(QStringLiteral("shell-systemjunk-1000x640-tooltip"));
        // Moves the pointer off the line and waits for its tip to close, so the next line is
        // hovered with this tip gone.
        QTest::mouseMove(harness.window(), QPoint(5, 5));
        ASSERT_TRUE(QmlHarness::waitFor([&] { return !tip->property("opened").toBool(); }));
    }

    EXPECT_GT(cut, 0) << "no description long enough to be cut";

    // The lock of a system category explains itself in the same dark tip.
    const QList<QQuickItem*> locks =
        QmlHarness::visibleItemsBelow(item(QStringLiteral("cleanupView")), QStringLiteral("adminLock"));
    QQuickItem* lock = locks.isEmpty() ? nullptr : locks.front();
    if (lock != nullptr) {
        QTest::mouseMove(harness.window(),
                         lock->mapToScene(QPointF(lock->width() / 2, lock->height() / 2)).toPoint());
        // Nothing is asserted about this tip, so there is no condition to poll; the fixed wait
        // gives it time to appear for the screenshot.
        QTest::qWait(1200);
        harness.screenshot(QStringLiteral("shell-systemjunk-1000x640-lock"));
    }
}

TEST_F(SmallWindow, MaintenanceDrawsTheKitsCheckBoxes) {
    open(QStringLiteral("performance"), QStringLiteral("maintenanceView"));
    QTest::qWait(500);
    QQuickItem* view = item(QStringLiteral("maintenanceView"));
    const QList<QQuickItem*> boxes = QmlHarness::itemsBelow(view, [](QQuickItem* child) {
        return child->objectName().startsWith(QStringLiteral("maintenance.check.")) && child->isVisible();
    });
    // QML gives a type's class name a generated suffix, so only its beginning can be compared.
    for (QQuickItem* box : boxes)
        EXPECT_TRUE(QString::fromLatin1(box->metaObject()->className()).startsWith("CheckToggle"))
            << box->metaObject()->className();
    // The loop above passes on an empty list; this makes sure there were boxes to look at.
    EXPECT_GT(boxes.size(), 0);
    harness.screenshot(QStringLiteral("shell-maintenance-1000x640"));
}

TEST_F(SmallWindow, TheSidebarScrollsToItsLastArea) {
    QQuickItem* scroller = item(QStringLiteral("sidebarScroller"));
    ASSERT_NE(scroller, nullptr);
    const QList<QQuickItem*> rows = QmlHarness::itemsBelow(scroller, [](QQuickItem* child) {
        return child->objectName().startsWith(QStringLiteral("sidebarItem-"));
    });
    // The keyboard part starts at the fifth row from the end, so at least five rows must exist.
    ASSERT_GT(rows.size(), 4);
    QQuickItem* last = rows.back();
    const auto bottomInScroller = [&] { return last->mapToItem(scroller, QPointF(0, last->height())).y(); };
    ASSERT_TRUE(QmlHarness::waitFor([&] { return rectOf(QStringLiteral("sidebar")).height() == 640; }));
    ASSERT_GT(bottomInScroller(), scroller->height()) << "the list fits: nothing to scroll";
    harness.screenshot(QStringLiteral("shell-sidebar-1000x640-top"));

    // Looks at both edges of the last row. In a scroller 600 high, a row from 560 to 600 is whole
    // in view; one from 570 to 610 is not, nor is one whose top has gone above 0.
    const auto wholeInView = [&] {
        return bottomInScroller() <= scroller->height() && last->mapToItem(scroller, QPointF(0, 0)).y() >= 0;
    };

    // A scroll bar to take hold of: dragged to its end, it brings the last area whole into view.
    QQuickItem* bar = item(QStringLiteral("sidebarScrollBar"));
    ASSERT_TRUE(bar != nullptr && bar->isVisible() && bar->height() > 0);
    // With the list unscrolled the handle sits at the top of the bar, so a press 20 below the
    // bar's top is meant to take hold of it.
    const QPoint grip = bar->mapToScene(QPointF(bar->width() / 2, 20)).toPoint();
    QTest::mousePress(harness.window(), Qt::LeftButton, {}, grip);
    const QPoint end = bar->mapToScene(QPointF(bar->width() / 2, bar->height() - 1)).toPoint();
    // Moves in ten equal parts as a hand would: over a distance of 600 the pointer advances 60 at
    // a time, and step 10 lands exactly on the end.
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(harness.window(), grip + (end - grip) * step / 10);
    QTest::mouseRelease(harness.window(), Qt::LeftButton, {}, end);
    EXPECT_TRUE(QmlHarness::waitFor(wholeInView));
    harness.screenshot(QStringLiteral("shell-sidebar-1000x640-end"));

    // The arrow keys walk down to the last area and keep it in view.
    scroller->setProperty("contentY", 0);
    // Confirms that the reset moved the last row out of view again; otherwise the final check
    // could pass on what the drag had left.
    ASSERT_FALSE(wholeInView());
    // Four presses of Down lead from here to the last row: with 12 rows, from index 7 to 11.
    QQuickItem* start = rows[rows.size() - 5];
    start->forceActiveFocus();
    for (int step = 0; step < 4; ++step)
        QTest::keyClick(harness.window(), Qt::Key_Down);
    EXPECT_TRUE(last->hasActiveFocus());
    EXPECT_TRUE(QmlHarness::waitFor(wholeInView));
}

TEST_F(SmallWindow, TheDuplicatesIntroEndsAboveTheModePicker) {
    open(QStringLiteral("duplicates"), QStringLiteral("duplicatesView"));
    QQuickItem* view = item(QStringLiteral("duplicatesView"));
    // After a scan the header holds both actions, and the intro beside them is at its narrowest.
    harness.click(itemBelow(view, QStringLiteral("scanStartButton")));
    ui::DuplicatesModel& duplicates = *app.workspace()->duplicates();
    ASSERT_TRUE(
        QmlHarness::waitFor([&] { return duplicates.shownScanned() && !duplicates.isRunning(); }, 60s));
    QQuickItem* intro = itemBelow(view, QStringLiteral("moduleHeaderIntro"));
    QQuickItem* picker = itemBelow(view, QStringLiteral("modePicker"));
    ASSERT_NE(intro, nullptr);
    ASSERT_NE(picker, nullptr);
    // Items not yet laid out have no height, and comparing their edges would prove nothing.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return intro->height() > 0 && picker->height() > 0; }));
    QTest::qWait(200);
    const qreal introBottom = intro->mapToScene(QPointF(0, intro->height())).y();
    // An intro on one line would hardly come near the picker, so the comparison below counts only
    // if the text wraps.
    EXPECT_GT(intro->property("lineCount").toInt(), 1) << "the intro wraps at this width";
    EXPECT_LE(introBottom, picker->mapToScene(QPointF(0, 0)).y());
    harness.screenshot(QStringLiteral("shell-duplicates-1000x640"));
}

// The overview at the smallest size with the longest reasons the protection check gives: its rules
// changeable by others, and the rule compiler's own lines. Under the harness's font and fonts whose
// lines are taller and wider, every reason stays inside its tile in at most two lines (elided, whole in
// its tooltip), and each tile is as high as what it shows. CTest runs it again at the scales 1.5 and 2.
class SmallWindowInFont : public SmallWindow, public ::testing::WithParamInterface<const char*> {
protected:
    // Taken at construction, before SetUp changes the application's font.
    const QFont saved = QGuiApplication::font();

    // The font is set before the base creates the window, so the items are built and laid out with
    // it. An empty parameter keeps the harness's font.
    void SetUp() override {
        if (*GetParam() != '\0') {
            QFont font = saved;
            font.setFamily(QString::fromLatin1(GetParam()));
            QGuiApplication::setFont(font);
        }
        SmallWindow::SetUp();
    }
    // The font is shared by the whole process, so it must go back for the tests that follow. This
    // also happens when SetUp fails.
    ~SmallWindowInFont() override { QGuiApplication::setFont(saved); }
};

TEST_P(SmallWindowInFont, TheProtectionReasonStaysInsideItsTile) {
    const std::filesystem::path rules = system.file(
        "Library/Apple/System/Library/CoreServices/XProtect.bundle/Contents/Resources/XProtect.yara",
        "rule Marker { condition: false }");
    QQuickItem* view = item(QStringLiteral("vezodEdavView"));
    ASSERT_NE(view, nullptr);
    ui::ProtectionModel& protection = *app.workspace()->protection();
    struct Case {
        const char* name;
        std::function<void()> lay;
        QString reasonStart;
    };
    // The order matters: the second case starts from the file the first one left behind and undoes
    // its permission change.
    const std::vector<Case> cases{
        {"rules changeable by others",
         [&] {
             std::filesystem::permissions(rules, std::filesystem::perms::group_write,
                                          std::filesystem::perm_options::add);
         },
         QStringLiteral("Die Regeln ließen sich nicht laden: Die Datei „XProtect.yara“ wird nicht verwendet: "
                        "Sie oder ein Ordner darüber gehört nicht dem System")},
        {"compiler lines",
         [&] {
             // With group write still set, the file would be refused for its permissions before
             // its content mattered, and the first case's reason would come again.
             std::filesystem::permissions(rules, std::filesystem::perms::group_write,
                                          std::filesystem::perm_options::remove);
             // The condition names a string the rule never declares, so the text is read but
             // cannot be compiled.
             system.file("Library/Apple/System/Library/CoreServices/XProtect.bundle/Contents/Resources/"
                         "XProtect.yara",
                         "rule Broken { strings: $a = \"x\" condition: $a and $undefined_string_name }");
         },
         QStringLiteral("Die Regeln ließen sich nicht laden: Die Schutzregeln ließen sich nicht übersetzen. "
                        "Die YARA-Bibliothek meldet:\n")},
    };
    const QString font = QString::fromLatin1(*GetParam() != '\0' ? GetParam() : "harness")
                             .replace(QLatin1Char(' '), QLatin1Char('-'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.lay();
        QMetaObject::invokeMethod(view, "startScan");
        ASSERT_TRUE(QmlHarness::waitFor(
            [&] {
                // The start of the reason is part of the condition because the view can be idle
                // before the scan begins, with the previous case's failure still in place.
                return !view->property("running").toBool() && !protection.isBusy() &&
                       protection.failure().value_or(QString()).startsWith(c.reasonStart);
            },
            60s))
            << protection.failure().value_or(QString()).toStdString();
        QTest::qWait(300);

        const QList<QQuickItem*> details =
            QmlHarness::visibleItemsBelow(item(QStringLiteral("figureRow")), QStringLiteral("figureDetail"));
        ASSERT_FALSE(details.empty());
        for (QQuickItem* detail : details) {
            // These steps up follow the nesting of the tile's QML; the name check below fails if
            // that nesting changes.
            QQuickItem* figure = detail->parentItem()->parentItem()->parentItem();
            QQuickItem* tile = figure->parentItem();
            ASSERT_TRUE(tile->objectName().startsWith(QStringLiteral("figure-")));
            SCOPED_TRACE(tile->objectName().toStdString());
            const QString text = detail->property("text").toString();
            if (*GetParam() != '\0') {
                // Not silently another face: fontconfig names the family with its foundry ("Nimbus Sans
                // [urw]").
                EXPECT_TRUE(QFontInfo(detail->property("font").value<QFont>())
                                .family()
                                .startsWith(QString::fromLatin1(GetParam())));
            }
            const QRectF tileRect(tile->mapToScene(QPointF(0, 0)), tile->size());
            // Built from the size the text needs rather than the size its item was given, so text
            // spilling out of its item shows up here.
            const QRectF shown(detail->mapToScene(QPointF(0, 0)),
                               QSizeF(detail->property("contentWidth").toReal(), detail->implicitHeight()));
            EXPECT_LE(detail->property("lineCount").toInt(), 2) << text.toStdString();
            EXPECT_LE(shown.width(), detail->width()) << text.toStdString();
            EXPECT_TRUE(tileRect.contains(shown))
                << text.toStdString() << ": reason " << shown.top() << "-" << shown.bottom() << ", tile "
                << tileRect.top() << "-" << tileRect.bottom();
            EXPECT_GE(tile->height(), figure->implicitHeight());
            // Other tiles only have to hold their text; this one must show the expected reason,
            // and show it elided.
            if (tile->objectName() == QStringLiteral("figure-protection")) {
                EXPECT_TRUE(text.startsWith(c.reasonStart));
                EXPECT_TRUE(detail->property("truncated").toBool()) << "a reason longer than two lines";
            }
        }
        // Case, font and scale are all in the name, so runs do not overwrite each other's
        // pictures: "compiler lines" in Nimbus Sans at 1.5 ends in
        // "compiler-lines-Nimbus-Sans-scale-1.5".
        harness.screenshot(QStringLiteral("shell-overview-protection-reason-1000x640-") +
                           QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-')) +
                           QLatin1Char('-') + font + QStringLiteral("-scale-") +
                           QString::number(harness.window()->devicePixelRatio()));
    }
}

// The harness's font (DejaVu Sans), a Helvetica-like face with taller lines and a serif face taller still.
INSTANTIATE_TEST_SUITE_P(Fonts, SmallWindowInFont, ::testing::Values("", "Nimbus Sans", "C059"));

} // namespace
} // namespace kestrane::testing
