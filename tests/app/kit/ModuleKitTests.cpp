/*
 * Tests the parts that the app's module pages share: the header, the scan button, the start card,
 * the empty state, the ignore entry, the proportion bar's arithmetic and the reveal of a file. The
 * visual parts are loaded from short QML snippets, found by object name, clicked and read back
 * through their properties and signals, with screenshots taken along the way. The arithmetic and
 * the reveal run without a page, the reveal on callbacks that record what they were asked.
 */
#include "app/kit/FileReveal.h"
#include "app/kit/ProportionFill.h"
#include "tests/support/gui/QmlHarness.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

using kestrane::testing::QmlHarness;
using kestrane::ui::FileReveal;
using kestrane::ui::ProportionFill;

// The harness hands out plain objects but clicks on items, hence the cast.
void click(QmlHarness& harness, QObject* object) {
    harness.click(qobject_cast<QQuickItem*>(object));
}

TEST(ProportionFill, ClampsTheFractionAndKeepsTheMinimum) {
    struct Case {
        double fraction;
        double minimum;
        double width;
    };
    // The fraction is clamped first and the minimum applied after: on a width of 200, 0.005 gives
    // 1 and is raised to 2, while -0.5 becomes 0 and then takes the minimum. NaN counts as nothing
    // and gets the minimum as well, where infinity fills the whole width.
    const std::vector<Case> cases = {
        {-0.5, 4, 4},
        {-0.5, 0, 0},
        {1.7, 0, 200},
        {0.25, 2, 50},
        {0.005, 2, 2},
        {std::numeric_limits<double>::quiet_NaN(), 3, 3},
        {std::numeric_limits<double>::quiet_NaN(), 0, 0},
        {std::numeric_limits<double>::infinity(), 0, 200},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(ProportionFill::width(200, c.fraction, c.minimum), c.width)
            << c.fraction << " " << c.minimum;
}

TEST(ModuleHeader, ShowsTitleIntroAndActionsWithTheIntroWrappedAt560) {
    QmlHarness harness;
    const QString intro =
        QStringLiteral("Caches, Logs, Entwickler-Reste und alte Installer. Systemordner sind nie "
                       "vorausgewählt. Dieser Satz ist "
                       "absichtlich so lang, dass er in der Kopfzeile umbricht und zwei Zeilen belegt.");
    ASSERT_NE(harness.show(
                  QStringLiteral("import Kestrane.Kit\nimport QtQuick\n"
                                 "Rectangle { color: Palette.window; property alias header: header\n"
                                 "  ModuleHeader { id: header; width: parent.width; title: \"Systemmüll\"\n"
                                 "    intro: \"%1\"\n"
                                 "    QuietActionStyle { text: \"Ignorierliste\" }\n"
                                 "    ScanButton { title: \"Erneut scannen\" } } }")
                      .arg(intro),
                  {}, QSize(1000, 160)),
              nullptr);
    // The page is 1000 wide, so it is the intro's own limit of 560 that makes it wrap. More than
    // one line shows that the text was broken rather than cut off at the limit.
    QObject* introText = harness.find(QStringLiteral("moduleHeaderIntro"));
    ASSERT_NE(introText, nullptr);
    EXPECT_LE(introText->property("width").toDouble(), 560);
    EXPECT_GT(introText->property("lineCount").toInt(), 1);
    auto* actions = qobject_cast<QQuickItem*>(harness.find(QStringLiteral("moduleHeaderActions")));
    ASSERT_NE(actions, nullptr);
    // The actions sit inside the header, so their corners are mapped to the scene before they are
    // compared with the page: the right edge is due at 978, the top at 18, each within one pixel.
    EXPECT_NEAR(actions->mapToScene(QPointF(actions->width(), 0)).x(), 1000 - 22, 1);
    EXPECT_NEAR(actions->mapToScene(QPointF(0, 0)).y(), 14 + 4, 1);
    harness.screenshot(QStringLiteral("kit-module-header"));
}

TEST(ScanButton, CancelsWhileScanningAndWaitsForTheJobOtherwise) {
    struct Case {
        bool scanning;
        bool acting;
        bool blocked;
        bool enabled;
        const char* text;
    };
    // The first case sets all three flags: a running scan wins over the other two, since its
    // button has to stay usable for cancelling. Without a scan, either flag alone is enough to
    // disable the button.
    const std::vector<Case> cases = {
        {true, true, true, true, "Abbrechen"},
        {false, false, false, true, "Scannen"},
        {false, true, false, false, "Scannen"},
        {false, false, true, false, "Scannen"},
    };
    for (const auto& c : cases) {
        // A fresh page for each case, so that no flag or signal count carries over from the one
        // before.
        QmlHarness harness;
        ASSERT_NE(harness.show(QStringLiteral("import Kestrane.Kit\nScanButton { title: \"Scannen\" }"),
                               {{QStringLiteral("isScanning"), c.scanning},
                                {QStringLiteral("isActing"), c.acting},
                                {QStringLiteral("isBlocked"), c.blocked}},
                               QSize(200, 40)),
                  nullptr);
        QObject* button = harness.root();
        EXPECT_EQ(button->property("enabled").toBool(), c.enabled);
        EXPECT_EQ(button->property("text").toString(), QString::fromUtf8(c.text));
        QSignalSpy scan(button, SIGNAL(scanRequested()));
        QSignalSpy cancel(button, SIGNAL(cancelRequested()));
        // The click is sent to disabled buttons too, where neither signal may come. While scanning
        // it must ask for the cancel alone, otherwise for the scan alone.
        click(harness, button);
        EXPECT_EQ(cancel.count(), c.scanning ? 1 : 0);
        EXPECT_EQ(scan.count(), !c.scanning && c.enabled ? 1 : 0);
    }
    // The acting job ends: the same button becomes usable again without any other change.
    QmlHarness harness;
    ASSERT_NE(
        harness.show(QStringLiteral("import Kestrane.Kit\nScanButton { title: \"Scannen\"; isActing: true }"),
                     {}, QSize(200, 40)),
        nullptr);
    // The enabled state has to be a live binding on the flag: if it were worked out once at
    // loading, it would stay false after the change below.
    EXPECT_FALSE(harness.root()->property("enabled").toBool());
    harness.root()->setProperty("isActing", false);
    EXPECT_TRUE(harness.root()->property("enabled").toBool());
}

TEST(ScanStart, ShowsTheCardWithItsButtons) {
    QmlHarness harness;
    ASSERT_NE(harness.show(
                  QStringLiteral(
                      "import Kestrane.Kit\nimport QtQuick\n"
                      "Rectangle { color: Palette.window\n"
                      "  ScanStart { objectName: \"card\"; anchors.fill: parent; symbol: \"trash.circle\"\n"
                      "    title: \"Systemmüll finden\"; buttonTitle: \"Scannen\"\n"
                      "    text: \"Sucht Caches und Logs, die 100 % sicher entfernt werden können: %1 %@ "
                      "<b>fett</b>\" } }"),
                  {}, QSize(760, 560)),
              nullptr);
    QObject* card = harness.find(QStringLiteral("card"));
    // The percent sign, the placeholders and the tags must reach the label as they were typed, so
    // the card may not run its text through any formatting on the way.
    EXPECT_EQ(
        harness.find(QStringLiteral("scanStartText"))->property("text").toString(),
        QStringLiteral("Sucht Caches und Logs, die 100 % sicher entfernt werden können: %1 %@ <b>fett</b>"));
    // Without a secondary title there is no second button to see; setting one further down brings
    // it up on the same card.
    EXPECT_FALSE(harness.find(QStringLiteral("scanStartSecondaryButton"))->property("visible").toBool());
    QSignalSpy started(card, SIGNAL(triggered()));
    click(harness, harness.find(QStringLiteral("scanStartButton")));
    EXPECT_EQ(started.count(), 1);
    harness.screenshot(QStringLiteral("kit-scan-start"));

    card->setProperty("secondaryTitle", QStringLiteral("Ordner wählen ..."));
    card->setProperty("isDisabled", true);
    auto* main = qobject_cast<QQuickItem*>(harness.find(QStringLiteral("scanStartButton")));
    auto* second = qobject_cast<QQuickItem*>(harness.find(QStringLiteral("scanStartSecondaryButton")));
    // The button can turn visible before the layout has placed it, so the wait also asks for a
    // position to the right of the main one. Measured earlier, the gap of 18 below could still
    // come from the old layout.
    ASSERT_TRUE(
        QmlHarness::waitFor([&] { return second->isVisible() && second->x() > main->x() + main->width(); }));
    // One flag on the card disables both buttons.
    EXPECT_FALSE(main->isEnabled());
    EXPECT_FALSE(second->isEnabled());
    EXPECT_NEAR(second->x() - (main->x() + main->width()), 18, 0.5);
    harness.screenshot(QStringLiteral("kit-scan-start-disabled-with-second-button"));
}

TEST(EmptyStateView, ShowsSymbolTextAndTheSmallButtons) {
    QmlHarness harness;
    ASSERT_NE(
        harness.show(
            QStringLiteral(
                "import Kestrane.Kit\nimport QtQuick\n"
                "Rectangle { color: Palette.window\n"
                "  EmptyStateView { anchors.fill: parent; anchors.bottomMargin: 60; symbol: \"sparkles\"\n"
                "    text: \"Nichts gefunden. Alles sauber.\" }\n"
                "  Row { anchors.bottom: parent.bottom; anchors.margins: 16; x: 16; spacing: 12\n"
                "    RevealInFinderButton { url: \"file:///tmp\" }\n"
                "    ProportionBar { width: 200; fraction: 0.25; minimumWidth: 2 }\n"
                "    ProportionBar { width: 200; fraction: NaN; minimumWidth: 3; tint: Palette.cyan } } }"),
            {}, QSize(520, 340)),
        nullptr);
    // Only the text is checked by value. The reveal button and the two bars are there for the
    // screenshot, where the first bar fills 50 of its 200 and the NaN one falls back to its
    // minimum of 3.
    EXPECT_EQ(harness.find(QStringLiteral("emptyStateText"))->property("text").toString(),
              QStringLiteral("Nichts gefunden. Alles sauber."));
    harness.screenshot(QStringLiteral("kit-empty-state"));
}

TEST(IgnoreButton, RunsItsActionOnlyWhenChosenAndEnabled) {
    QmlHarness harness;
    ASSERT_NE(harness.show(
                  QStringLiteral("import Kestrane.Kit\nimport QtQuick\n"
                                 "Rectangle { id: root; color: Palette.window; property int calls: 0\n"
                                 "  property alias menu: menu\n"
                                 "  FittedMenu { id: menu; x: 20; y: 20\n"
                                 "    IgnoreButton { objectName: \"ignore\"; perform: () => root.calls++ }\n"
                                 "    IgnoreButton { objectName: \"off\"; enabled: false\n"
                                 "      perform: () => root.calls += 100 } } }"),
                  {}, QSize(360, 160)),
              nullptr);
    QObject* menu = harness.root()->property("menu").value<QObject*>();
    ASSERT_NE(menu, nullptr);
    QMetaObject::invokeMethod(menu, "open");
    auto* entry = qobject_cast<QQuickItem*>(harness.find(QStringLiteral("ignore")));
    ASSERT_NE(entry, nullptr);
    // An entry of a menu that is still opening may have no size yet, and a click needs a spot to
    // land on, so both visibility and width are awaited.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return entry->isVisible() && entry->width() > 0; }));
    EXPECT_EQ(entry->property("text").toString(), QStringLiteral("Zur Ignorierliste hinzufügen"));
    harness.screenshot(QStringLiteral("kit-ignore-button"));

    auto* off = qobject_cast<QQuickItem*>(harness.find(QStringLiteral("off")));
    ASSERT_NE(off, nullptr);
    // The disabled entry goes first, while the menu is still open. Its action would add 100 and
    // the other adds 1, so the total tells which of them ran: the final 1 also rules out a late
    // run of the disabled one, which would make it 101.
    harness.click(off);
    EXPECT_EQ(harness.root()->property("calls").toInt(), 0);
    harness.click(entry);
    EXPECT_TRUE(QmlHarness::waitFor([&] { return harness.root()->property("calls").toInt() == 1; }));
}

TEST(FileReveal, FallsBackToTheFolderWhenNoFileManagerAnswers) {
    std::vector<QUrl> shown;
    std::vector<QUrl> opened;
    bool answers = false;
    // Both callbacks record their address. The first returns the flag by reference, so the test
    // can let the file manager start answering between two calls on the same object; the second
    // always fails.
    FileReveal reveal({.showItems =
                           [&](const QUrl& url) {
                               shown.push_back(url);
                               return answers;
                           },
                       .openFolder =
                           [&](const QUrl& url) {
                               opened.push_back(url);
                               return false;
                           }});
    // Neither a file manager nor an opener: the caller learns that nothing was shown.
    EXPECT_FALSE(reveal.reveal(QUrl::fromLocalFile(QStringLiteral("/no/such/folder/report.pdf"))));
    // The file manager is asked for the file itself, the opener for the folder around it.
    EXPECT_EQ(shown, std::vector<QUrl>{QUrl::fromLocalFile(QStringLiteral("/no/such/folder/report.pdf"))});
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl::fromLocalFile(QStringLiteral("/no/such/folder"))});
    answers = true;
    EXPECT_TRUE(reveal.reveal(QUrl::fromLocalFile(QStringLiteral("/tmp/x"))));
    // Still the one entry from the first call: once the file manager has answered, the folder is
    // not opened as well.
    EXPECT_EQ(opened.size(), 1u);
    // The test's own session bus has no file manager.
    EXPECT_FALSE(FileReveal::liveShowItems(QUrl::fromLocalFile(QStringLiteral("/tmp"))));
}

} // namespace
