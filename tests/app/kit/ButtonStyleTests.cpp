/*
 * Shows the kit's QML buttons, chips, figures and titles in a real window and checks how they look
 * and react, by their properties and by single pixels of a screenshot. Each window test loads its
 * QML through its own QmlHarness, and only then looks items up by objectName, sends mouse events
 * to their centres and compares what it reads with a table or with the palette. Pixel checks are
 * relative to the window colour, so they hold a glow or line against its surroundings, not against
 * an exact shade. The last test needs no window and measures text widths directly.
 */
#include "app/kit/Palette.h"
#include "app/kit/SystemText.h"
#include "tests/support/gui/QmlHarness.h"

#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

using kestrane::testing::QmlHarness;
using kestrane::ui::Palette;
using kestrane::ui::SystemText;

namespace {

// Gives null, with a failure that carries the name, both when no object has that name and when the
// object is not a visual item. Callers use the result unchecked, so the name must occur in the QML
// they have shown. EXPECT is used because ASSERT cannot stand in a function that returns a value.
QQuickItem* item(QmlHarness& harness, const char* name) {
    auto* found = qobject_cast<QQuickItem*>(harness.find(QString::fromLatin1(name)));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Scene coordinates are what the mouse events expect. An item of 100 by 40 at scene position 30,
// 24 gives 80, 44.
QPoint centre(QQuickItem* item) {
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// How far a colour is from the window's near-black.
int brightness(const QColor& colour) {
    // The sum runs from 0 to 765, so a margin of 40 in the tests is only about 13 for each
    // channel.
    return colour.red() + colour.green() + colour.blue();
}

} // namespace

TEST(ButtonStyles, DrawEachStateAndDimAsDesigned) {
    QmlHarness harness;
    // The 26 points between the two rows leave bare window below the primary buttons, where the
    // glow is sampled later.
    ASSERT_NE(harness.show(QStringLiteral(R"QML(
import Kestrane.Kit
import QtQuick
Rectangle {
    color: Palette.window
    Column {
        x: 30; y: 24
        spacing: 26
        Row {
            spacing: 24
            PrimaryActionStyle { objectName: "primary"; text: qsTr("Scan starten") }
            PrimaryActionStyle { objectName: "primaryDisabled"; text: qsTr("Scan starten"); enabled: false }
            PrimaryActionStyle { objectName: "compact"; text: qsTr("In den Papierkorb (1,2 GB)"); compact: true }
            PrimaryActionStyle { objectName: "compactDisabled"; text: qsTr("Aufräumen"); compact: true; enabled: false }
        }
        Row {
            spacing: 16
            QuietActionStyle { objectName: "quiet"; text: qsTr("Erneut scannen") }
            QuietActionStyle { objectName: "quietDisabled"; text: qsTr("Abbrechen"); enabled: false }
            AccentLinkButtonStyle { objectName: "link"; text: qsTr("Anleitung"); font.pixelSize: 13 }
            AccentLinkButtonStyle { objectName: "linkDisabled"; text: qsTr("Anleitung"); font.pixelSize: 13; enabled: false }
            AccentLinkButtonStyle { objectName: "linkSymbol"; text: qsTr("Was genau?"); font.pixelSize: 13; trailingSymbol: "exclamationmark.triangle.fill" }
        }
    }
})QML"),
                           {}, QSize(760, 150)),
              nullptr);

    // Opacity of the whole button: idle, and while the mouse is held on it.
    const struct {
        // The objectName in the QML, which also labels a failure.
        const char* name;
        double idle;
        double pressed;
    } cases[] = {
        {"primary", 1, 0.8}, {"primaryDisabled", 0.4, 0.4},
        {"compact", 1, 0.8}, {"compactDisabled", 0.4, 0.4},
        {"quiet", 1, 1},     {"quietDisabled", 0.4, 0.4},
        {"link", 1, 0.6},    {"linkDisabled", 1, 1},
    };
    // Each case releases the button and takes the pointer away again, so that no pressed or
    // hovered state reaches the next case or the screenshot.
    for (const auto& c : cases) {
        QQuickItem* button = item(harness, c.name);
        EXPECT_DOUBLE_EQ(button->opacity(), c.idle) << c.name;
        QTest::mousePress(harness.window(), Qt::LeftButton, {}, centre(button));
        // Read straight after the press with no wait, so the dimming has to come at once and not
        // as an animation. A disabled button must keep its idle value. The disabled link stays at
        // 1 because it shows its state by the text colour instead.
        EXPECT_DOUBLE_EQ(button->opacity(), c.pressed) << c.name << " pressed";
        QTest::mouseRelease(harness.window(), Qt::LeftButton, {}, centre(button));
        QTest::mouseMove(harness.window(), QPoint(740, 140));
    }

    // Pressing a quiet button brightens its fill instead of dimming it.
    QObject* quietFill = harness.find(QStringLiteral("quietActionBackground"));
    QQuickItem* quiet = item(harness, "quiet");
    // This is the alpha of the fill colour, not the item's opacity, which the table above expects
    // to stay 1. The tolerance takes up rounding to 8 bits: 0.08 of 255 is 20.4, and 20 / 255 is
    // 0.078. It is still far smaller than the step to 0.14.
    EXPECT_NEAR(quietFill->property("color").value<QColor>().alphaF(), 0.08, 0.01);
    QTest::mousePress(harness.window(), Qt::LeftButton, {}, centre(quiet));
    EXPECT_NEAR(quietFill->property("color").value<QColor>().alphaF(), 0.14, 0.01);
    // Released before the screenshot, which has to show the idle state.
    QTest::mouseRelease(harness.window(), Qt::LeftButton, {}, centre(quiet));

    // The pixel checks below use item positions as image positions, so they need one image pixel
    // for each scene point.
    const QImage shot = harness.screenshot(QStringLiteral("kit-buttons"));

    // The violet glow falls below an enabled primary button and is gone when it is disabled; the
    // compact one is smaller all round.
    auto below = [&](const char* name, int distance) {
        // Samples under the middle of the lower edge. For a button 40 high at scene y 24, a
        // distance of 6 reads the pixel at y 70.
        QQuickItem* button = item(harness, name);
        return shot.pixelColor(
            button->mapToScene(QPointF(button->width() / 2, button->height() + distance)).toPoint());
    };
    EXPECT_GT(brightness(below("primary", 6)), brightness(Palette::windowColor()) + 40);
    // The 3 allows for rounding only, while an enabled glow has to clear 40, so a faint leftover
    // glow fails here.
    EXPECT_LE(brightness(below("primaryDisabled", 6)), brightness(Palette::windowColor()) + 3);
    // The compact button's glow is sampled closer, at 2 points, and has to clear only half the
    // margin.
    EXPECT_GT(brightness(below("compact", 2)), brightness(Palette::windowColor()) + 20);
    EXPECT_LE(brightness(below("compactDisabled", 2)), brightness(Palette::windowColor()) + 3);
    EXPECT_LT(item(harness, "compact")->height(), item(harness, "primary")->height() - 10);

    // The action gradient runs from the lighter violet at the top to the deeper one at the bottom.
    QQuickItem* primary = item(harness, "primary");
    // Both samples lie 12 points from the left edge and just inside the top and bottom, so only
    // the height differs between them.
    const QColor top = shot.pixelColor(primary->mapToScene(QPointF(12, 3)).toPoint());
    const QColor bottom = shot.pixelColor(primary->mapToScene(QPointF(12, primary->height() - 4)).toPoint());
    EXPECT_GT(top.green(), bottom.green());
    // Green tells the lighter end from the deeper one. This blue limit makes sure the sample lies
    // on the violet and not on the dark window.
    EXPECT_GT(top.blue(), 200);
}

TEST(ButtonStyles, MenuChipsStandOutWhenSelectedAndDimWhenPressedOrDisabled) {
    QmlHarness harness;
    ASSERT_NE(harness.show(QStringLiteral(R"QML(
import Kestrane.Kit
import QtQuick
Rectangle {
    color: Palette.window
    Column {
        x: 20; y: 20
        spacing: 16
        Row {
            spacing: 12
            MenuChipStyle { objectName: "plain"; width: 90; text: "1 Std." }
            MenuChipStyle { objectName: "selected"; width: 90; text: "2 Std."; isSelected: true }
            MenuChipStyle { objectName: "plainDisabled"; width: 90; text: "4 Std."; enabled: false }
            MenuChipStyle { objectName: "selectedDisabled"; width: 90; text: "4 Std."; isSelected: true; enabled: false }
        }
        MenuChipStyle { objectName: "wide"; width: 300; text: "Weitere"; trailingSymbol: "xmark" }
    }
})QML"),
                           {}, QSize(460, 120)),
              nullptr);

    // The four cases pair selected or not with enabled or not. A disabled selected chip keeps its
    // glow and is dimmed as a whole, unlike the primary button, whose glow goes when it is
    // disabled.
    const struct {
        const char* name;
        double idle;
        double pressed;
        // True for the selected chips, enabled or not. The loop also picks the label colour by it
        // and leaves out the fill checks where it is set.
        bool glows;
    } cases[] = {
        {"plain", 1, 0.85, false},
        {"selected", 1, 0.85, true},
        {"plainDisabled", 0.4, 0.4, false},
        {"selectedDisabled", 0.4, 0.4, true},
    };
    for (const auto& c : cases) {
        QQuickItem* chip = item(harness, c.name);
        // Looked up below the chip and not in the whole window, since the parts have the same
        // names in each chip.
        const auto* glow = chip->findChild<QQuickItem*>(QStringLiteral("menuChipGlow"));
        const auto* capsule = chip->findChild<QQuickItem*>(QStringLiteral("menuChipCapsule"));
        const auto* text = chip->findChild<QQuickItem*>(QStringLiteral("menuChipText"));
        // The parts are dereferenced below, so a missing one ends the test here.
        ASSERT_TRUE(glow && capsule && text) << c.name;
        EXPECT_EQ(glow->isVisible(), c.glows) << c.name;
        EXPECT_EQ(text->property("color").value<QColor>(), c.glows ? QColor(Qt::white) : Palette::textColor())
            << c.name;
        EXPECT_DOUBLE_EQ(chip->opacity(), c.idle) << c.name;
        QTest::mousePress(harness.window(), Qt::LeftButton, {}, centre(chip));
        EXPECT_DOUBLE_EQ(chip->opacity(), c.pressed) << c.name << " pressed";
        // Only an unselected chip brightens its fill while pressed.
        if (!c.glows && chip->isEnabled()) {
            // Twice the idle alpha of 0.08. The disabled plain chip is left out because a press
            // must not change it.
            EXPECT_NEAR(capsule->property("color").value<QColor>().alphaF(), 0.16, 0.01) << c.name;
        }
        QTest::mouseRelease(harness.window(), Qt::LeftButton, {}, centre(chip));
        if (!c.glows) {
            // Holds for the disabled plain chip too: its dimming is in the item's opacity and
            // leaves the fill colour as it was.
            EXPECT_NEAR(capsule->property("color").value<QColor>().alphaF(), 0.08, 0.01) << c.name;
        }
    }

    // The label sits in the middle of the whole width it is given, the symbol after the text.
    QQuickItem* wide = item(harness, "wide");
    const auto* wideText = wide->findChild<QQuickItem*>(QStringLiteral("menuChipText"));
    const QPointF textLeft = wideText->mapToItem(wide, QPointF(0, 0));
    // The 13 points are the part of the row that follows the text. With a text 50 wide in the chip
    // of 300, the row is 63 wide and the text has to start at 118.5, give or take 1.5. Text
    // centred without its symbol would start at 125 and fail.
    const double rowWidth = wideText->width() + 4 + 9;
    EXPECT_NEAR(textLeft.x() + rowWidth / 2, wide->width() / 2, 1.5);

    const QImage shot = harness.screenshot(QStringLiteral("kit-menu-chips"));
    // Below a selected chip its violet glow lights the window; below a plain one it stays dark.
    auto below = [&](const char* name) {
        QQuickItem* chip = item(harness, name);
        // Two points down is well within the 16 points between the rows, so the wide chip below is
        // not hit.
        return shot.pixelColor(chip->mapToScene(QPointF(chip->width() / 2, chip->height() + 2)).toPoint());
    };
    EXPECT_GT(brightness(below("selected")), brightness(Palette::windowColor()) + 20);
    EXPECT_LE(brightness(below("plain")), brightness(Palette::windowColor()) + 3);
}

TEST(ButtonStyles, LinkUnderlinesUnderThePointerOnlyWhenEnabled) {
    QmlHarness harness;
    ASSERT_NE(harness.show(QStringLiteral(R"QML(
import Kestrane.Kit
import QtQuick
Rectangle {
    color: Palette.window
    property bool linkEnabled: true
    AccentLinkButtonStyle { objectName: "link"; x: 20; y: 20; text: "Anleitung"; enabled: parent.linkEnabled }
})QML"),
                           {}, QSize(200, 80)),
              nullptr);
    QQuickItem* link = item(harness, "link");
    QObject* text = harness.find(QStringLiteral("accentLinkText"));
    // The order matters for the third case: the pointer is already on the link when it is
    // disabled, so the underline has to go without the pointer leaving.
    const struct {
        bool enabled;
        bool hovering;
        bool underlined;
        // Depends on enabled alone. Hovering changes the underline, not the colour.
        QColor colour;
    } cases[] = {
        {true, false, false, Palette::softVioletColor()},
        {true, true, true, Palette::softVioletColor()},
        {false, true, false, Palette::secondaryTextColor()},
        {false, false, false, Palette::secondaryTextColor()},
    };
    for (const auto& c : cases) {
        // The link's enabled is bound to this property of the root, so setting it here switches
        // the link.
        harness.root()->setProperty("linkEnabled", c.enabled);
        QTest::mouseMove(harness.window(), c.hovering ? centre(link) : QPoint(190, 70));
        // Hover arrives through the event loop, so it gets up to half a second. A disabled link
        // must not report hover even under the pointer. The result of the wait is not checked
        // here, as the expectations below decide.
        QmlHarness::waitFor([&] { return link->property("hovered").toBool() == (c.hovering && c.enabled); },
                            std::chrono::milliseconds(500));
        EXPECT_EQ(text->property("font").value<QFont>().underline(), c.underlined)
            << c.enabled << " hovering " << c.hovering;
        EXPECT_EQ(text->property("color").value<QColor>(), c.colour)
            << c.enabled << " hovering " << c.hovering;
    }
}

TEST(Figures, ShowPlaceholdersUntilDoneAndWarnInOrange) {
    QmlHarness harness;
    ASSERT_NE(harness.show(QStringLiteral(R"QML(
import Kestrane.Kit
import QtQuick
Rectangle {
    color: Palette.window
    Row {
        Figure { objectName: "waiting"; width: 190; label: "Systemmüll"; value: "1,2 GB"; detail: "12 Objekte" }
        Figure { objectName: "done"; width: 190; label: "Systemmüll"; value: "1,2 GB"; detail: "12 Objekte"; isDone: true }
        Figure { objectName: "warning"; width: 190; label: "Schutz"; value: "3"; detail: "Bedrohungen gefunden, bitte prüfen und entfernen"; warns: true; valueWarns: true; isDone: true }
        Figure { objectName: "long"; width: 120; label: "Speicher"; value: "1.234.567.890 Bytes frei"; detail: "Startvolume"; isDone: true }
    }
})QML"),
                           {}, QSize(700, 120)),
              nullptr);

    // The waiting figure is given the same label, value and detail as the done one, so its dash
    // and blank come from isDone alone.
    const struct {
        const char* figure;
        const char* value;
        const char* detail;
        // The colour of the value only. The detail's colour is not compared.
        QColor colour;
    } cases[] = {
        {"waiting", "-", " ", Palette::textColor()},
        {"done", "1,2 GB", "12 Objekte", Palette::textColor()},
        {"warning", "3", "Bedrohungen gefunden, bitte prüfen und entfernen", Palette::warningColor()},
    };
    for (const auto& c : cases) {
        QQuickItem* figure = item(harness, c.figure);
        QObject* value = figure->findChild<QObject*>(QStringLiteral("figureValue"));
        QObject* detail = figure->findChild<QObject*>(QStringLiteral("figureDetail"));
        // The literals hold umlauts, which are two bytes each in UTF-8, so reading them as Latin-1
        // would give two wrong characters for each.
        EXPECT_EQ(value->property("text").toString(), QString::fromUtf8(c.value)) << c.figure;
        EXPECT_EQ(value->property("color").value<QColor>(), c.colour) << c.figure;
        EXPECT_EQ(detail->property("text").toString(), QString::fromUtf8(c.detail)) << c.figure;
    }
    // Every figure is as high as one with a two-line detail, so values line up side by side.
    EXPECT_EQ(item(harness, "waiting")->implicitHeight(), item(harness, "warning")->implicitHeight());
    EXPECT_EQ(item(harness, "done")->implicitHeight(), item(harness, "warning")->implicitHeight());
    // The sign is there in both states: full strength when done, and faint, not hidden, while
    // waiting.
    EXPECT_EQ(item(harness, "done")
                  ->findChild<QObject*>(QStringLiteral("figureSign"))
                  ->property("opacity")
                  .toDouble(),
              1.0);
    EXPECT_EQ(item(harness, "waiting")
                  ->findChild<QObject*>(QStringLiteral("figureSign"))
                  ->property("opacity")
                  .toDouble(),
              0.3);

    // Too long for its column: shrunk to no less than 60 % of its size, then cut off.
    QObject* longValue = item(harness, "long")->findChild<QObject*>(QStringLiteral("figureValue"));
    // The fontInfo property tells the size really used after fitting, where font would give the
    // size asked for.
    const int shownSize = longValue->property("fontInfo").toMap().value(QStringLiteral("pixelSize")).toInt();
    EXPECT_LT(shownSize, 28);
    // 60 % of 28 is 16.8, so a limit of 16 accepts the smallest size rounded either way.
    EXPECT_GE(shownSize, 16);
    // Together with the size checks this shows that shrinking stopped at its limit and the rest
    // was cut off.
    EXPECT_TRUE(longValue->property("truncated").toBool());

    // A value that changes rolls in from below and settles in place.
    QQuickItem* changed =
        qobject_cast<QQuickItem*>(item(harness, "done")->findChild<QObject*>(QStringLiteral("figureValue")));
    QObject* rollIn = item(harness, "done")->findChild<QObject*>(QStringLiteral("figureRollIn"));
    // The first value must not roll in, or the check after the change would prove nothing.
    EXPECT_FALSE(rollIn->property("running").toBool());
    item(harness, "done")->setProperty("value", QStringLiteral("2,4 GB"));
    // No events are processed between the change and these checks, so they see the animation at
    // its start, with the text still below its place.
    EXPECT_TRUE(rollIn->property("running").toBool());
    EXPECT_GT(changed->y(), 0);
    // Fails if the animation does not end in the time the harness allows. Only after that are the
    // resting position and opacity exact.
    EXPECT_TRUE(QmlHarness::waitFor([&] { return !rollIn->property("running").toBool(); }));
    EXPECT_EQ(changed->y(), 0);
    EXPECT_EQ(changed->opacity(), 1);

    // Taken after the roll-in, so the picture shows the done figure with its new value. No pixel
    // of it is checked.
    harness.screenshot(QStringLiteral("kit-figures"));
}

TEST(Titles, ShowGroupAndListTitlesInCapitals) {
    QmlHarness harness;
    ASSERT_NE(harness.show(QStringLiteral(R"QML(
import Kestrane.Kit
import QtQuick
Rectangle {
    color: Palette.window
    Column {
        x: 22
        width: 300
        GroupTitle { objectName: "lower"; title: "bereinigung" }
        GroupTitle { objectName: "upper"; title: "BEREINIGUNG" }
        ListGroupTitle { objectName: "list"; width: parent.width; title: "Dateien im Papierkorb" }
    }
})QML"),
                           {}, QSize(340, 110)),
              nullptr);
    // A lower-case title takes exactly the room of its capitals.
    EXPECT_GT(item(harness, "lower")->implicitWidth(), 0);
    // Equal widths show that the lower-case title is laid out in capitals and not only drawn so.
    // The check above rules out two empty titles that would be equal at 0.
    EXPECT_EQ(item(harness, "lower")->implicitWidth(), item(harness, "upper")->implicitWidth());
    QQuickItem* list = item(harness, "list");

    const QImage shot = harness.screenshot(QStringLiteral("kit-titles"));
    // The list title's hairline runs across its width, 22 points below its top.
    const QPointF rule = list->mapToScene(QPointF(list->width() - 5, 22));
    // The sample lies 5 points from the right end: in a title 300 wide at x 22 that is scene x
    // 317. A line that stopped short of the full width would fail here.
    EXPECT_GT(brightness(shot.pixelColor(rule.toPoint())), brightness(Palette::windowColor()) + 40);
}

TEST(SystemText, WidestOfSomeStringsWhateverTheirOrder) {
    // No strings give a width of 0, so an empty list needs no special care from callers.
    EXPECT_EQ(SystemText::systemTextWidth({}), 0);
    const qreal longOne = SystemText::systemTextWidth({QStringLiteral("Dokumente und Programme")});
    const qreal shortOne = SystemText::systemTextWidth({QStringLiteral("Bild")});
    EXPECT_GT(shortOne, 0);
    EXPECT_GT(longOne, shortOne);
    // The result has to equal the longer string's width exactly, so widths are neither added up
    // nor padded. Here the widest comes last.
    EXPECT_EQ(
        SystemText::systemTextWidth({QStringLiteral("Bild"), QStringLiteral("Dokumente und Programme")}),
        longOne);
    // Here the widest comes first, so taking simply the first or the last string would fail one of
    // the two checks.
    EXPECT_EQ(
        SystemText::systemTextWidth({QStringLiteral("Dokumente und Programme"), QStringLiteral("Bild")}),
        longOne);
}
