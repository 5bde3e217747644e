// The app's one control style: every standard control of the kit drawn dark in each of its states,
// keyboard focus shown by a ring, sheets dimming the window, and the screenshot rule itself.
#include "app/kit/Palette.h"
#include "tests/support/gui/ControlFaces.h"
#include "tests/support/gui/QmlHarness.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace {

using kestrane::testing::ControlFaces;
using kestrane::testing::QmlHarness;

const char* const gallery = R"(
import Kestrane.Kit
import QtQuick
import QtQuick.Controls

ApplicationWindow {
    width: 900; height: 640; visible: true; color: Palette.window
    property int acceptCount: 0
    property int rejectCount: 0

    menuBar: MenuBar {
        FittedMenu {
            objectName: "galleryMenu"
            title: "Kestrane"
            MenuItem { text: "Nach Updates suchen ..." }
            MenuItem { objectName: "longEntry"; text: "Im Hintergrund ohne Dock-Symbol"; checkable: true; checked: true }
            MenuSeparator {}
            MenuItem { text: "Beenden"; enabled: false }
        }
    }

    Column {
        x: 24; y: 24; spacing: 16
        Row {
            spacing: 18
            CheckToggle { objectName: "boxOff"; text: "Aus" }
            CheckToggle { objectName: "boxOn"; text: "Ein"; checked: true }
            CheckToggle { text: "Teilweise"; tristate: true; checkState: Qt.PartiallyChecked }
            CheckToggle { text: "Gesperrt"; enabled: false; checked: true }
            SwitchToggle { objectName: "switchOff" }
            SwitchToggle { objectName: "switchOn"; checked: true }
        }
        Row {
            spacing: 16
            PrimaryActionStyle { objectName: "primary"; text: "Scannen" }
            PrimaryActionStyle { objectName: "busy"; text: "Aufräumen"; busy: true; enabled: false }
            QuietActionStyle { objectName: "quiet"; text: "Erneut scannen" }
            Spinner { objectName: "spinner"; running: true }
        }
        Row {
            spacing: 16
            SearchField { objectName: "search"; prompt: "Suchen" }
            FittedComboBox { objectName: "picker"; model: ["Beliebig", "1 MB", "10 MB"] }
            StepperField { objectName: "stepper"; from: 0; to: 55; stepSize: 5; value: 30 }
            SelectionControl { objectName: "selection"; list: "gallery"; selectionState: "some" }
        }
        ListView {
            width: 320; height: 110; clip: true; model: 40
            delegate: Text { text: "Zeile " + index; color: Palette.text }
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
        }
        Rectangle { objectName: "lightSurface"; width: 120; height: 24; color: Palette.softViolet }
        QuietActionStyle {
            objectName: "tipped"; text: "Mit Hinweis"
            ToolTip.text: "Ein Hinweis in den Farben der App"
        }
    }

    Sheet {
        objectName: "sheet"
        onAccepted: acceptCount++
        onRejected: { rejectCount++; close() }
        contentItem: Column {
            padding: 24
            spacing: 12
            Text { text: "Ein Sheet über dem abgedunkelten Fenster"; color: Palette.text }
            QuietActionStyle { objectName: "sheetButton"; text: "Abbrechen" }
        }
    }
}
)";

TEST(ControlStyle, EveryKitControlIsDarkInEachStateAndShowsKeyboardFocus) {
    QmlHarness harness;
    ASSERT_NE(harness.show(QString::fromUtf8(gallery)), nullptr);
    harness.window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(harness.window()));
    QObject* tipped = harness.find(QStringLiteral("tipped"));
    QQmlProperty(tipped, QStringLiteral("ToolTip.visible"), qmlContext(tipped)).write(true);
    harness.screenshot(QStringLiteral("kit-controls"));
    QQmlProperty(tipped, QStringLiteral("ToolTip.visible"), qmlContext(tipped)).write(false);

    // The menu fits its longest entry and is drawn dark.
    QObject* menu = harness.find(QStringLiteral("galleryMenu"));
    QMetaObject::invokeMethod(menu, "open");
    ASSERT_TRUE(QmlHarness::waitFor([&] { return menu->property("opened").toBool(); }));
    auto* entry = qobject_cast<QQuickItem*>(harness.find(QStringLiteral("longEntry")));
    EXPECT_GE(entry->width(), entry->implicitWidth());
    harness.screenshot(QStringLiteral("kit-controls-menu"));
    QMetaObject::invokeMethod(menu, "close");
    ASSERT_TRUE(QmlHarness::waitFor([&] { return !menu->property("visible").toBool(); }));

    // Tab reaches the controls one by one, each with its ring.
    const auto ringShown = [&](const QString& name) {
        auto* control = qobject_cast<QQuickItem*>(harness.find(name));
        if (control == nullptr || !control->hasActiveFocus()) return false;
        for (QQuickItem* ring : control->findChildren<QQuickItem*>(QStringLiteral("focusRing")))
            if (ring->isVisible()) return true;
        return false;
    };
    for (const QString& name :
         {QStringLiteral("boxOff"), QStringLiteral("switchOff"), QStringLiteral("primary"),
          QStringLiteral("quiet"), QStringLiteral("picker"), QStringLiteral("stepper")}) {
        for (int i = 0; i < 8 && !ringShown(name); ++i)
            QTest::keyClick(harness.window(), Qt::Key_Tab);
        EXPECT_TRUE(ringShown(name)) << name.toStdString();
        harness.screenshot(QStringLiteral("kit-controls-focus-") + name);
    }
    // Space on the focused check box toggles it.
    QObject* box = harness.find(QStringLiteral("boxOff"));
    box->setProperty("focus", true);
    qobject_cast<QQuickItem*>(box)->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(harness.window(), Qt::Key_Space);
    EXPECT_TRUE(box->property("checked").toBool());
    // The arrow keys step the focused number picker.
    auto* stepper = qobject_cast<QQuickItem*>(harness.find(QStringLiteral("stepper")));
    stepper->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(harness.window(), Qt::Key_Up);
    EXPECT_EQ(stepper->property("value").toInt(), 35);

    // A sheet dims the window, takes the focus, and answers Return and Escape.
    QObject* sheet = harness.find(QStringLiteral("sheet"));
    QMetaObject::invokeMethod(sheet, "open");
    ASSERT_TRUE(QmlHarness::waitFor([&] { return sheet->property("opened").toBool(); }));
    auto* content = sheet->property("contentItem").value<QQuickItem*>();
    EXPECT_TRUE(content->hasActiveFocus());
    const QImage dimmed = harness.screenshot(QStringLiteral("kit-controls-sheet"));
    // The window's corner behind the scrim is darker than the window colour.
    EXPECT_LT(qGray(dimmed.pixel(dimmed.width() - 4, dimmed.height() - 4)), 8);
    // A light surface behind it is set well back, not just shaded.
    auto* light = qobject_cast<QQuickItem*>(harness.find(QStringLiteral("lightSurface")));
    const QPointF middle = light->mapToScene(QPointF(light->width() / 2, light->height() / 2));
    const qreal ratio = harness.window()->devicePixelRatio();
    EXPECT_LT(qGray(dimmed.pixel(int(middle.x() * ratio), int(middle.y() * ratio))), 64);
    QTest::keyClick(harness.window(), Qt::Key_Return);
    EXPECT_EQ(harness.root()->property("acceptCount").toInt(), 1);
    QTest::keyClick(harness.window(), Qt::Key_Escape);
    EXPECT_EQ(harness.root()->property("rejectCount").toInt(), 1);
    EXPECT_TRUE(QmlHarness::waitFor([&] { return !sheet->property("visible").toBool(); }));
}

// A switch tells its state by colour as the design has it: a violet track with the white knob on
// the trailing side when on, a grey track with the knob on the leading side when off, whatever
// the palette roles the toolkit's own switch reads.
TEST(ControlStyle, ASwitchIsVioletWhenOnAndGreyWhenOff) {
    QmlHarness harness;
    ASSERT_NE(harness.show(QStringLiteral(R"QML(
import Kestrane.Kit
import QtQuick
Rectangle {
    color: Palette.window
    Row {
        x: 20; y: 20; spacing: 20
        SwitchToggle { objectName: "off" }
        SwitchToggle { objectName: "on"; checked: true }
        SwitchToggle { objectName: "titled"; text: "Bei der Anmeldung öffnen"; width: 260 }
    }
})QML"),
                           {}, QSize(480, 80)),
              nullptr);
    const QImage shot = harness.screenshot(QStringLiteral("kit-switches"));
    const auto at = [&](const char* name, const char* part, double across) {
        auto* control = qobject_cast<QQuickItem*>(harness.find(QString::fromLatin1(name)));
        auto* item = control->findChild<QQuickItem*>(QString::fromLatin1(part));
        if (item == nullptr) item = QmlHarness::itemBelow(control, QString::fromLatin1(part));
        const QPointF point = item->mapToScene(QPointF(item->width() * across, item->height() / 2));
        const qreal ratio = harness.window()->devicePixelRatio();
        return QColor(shot.pixel(int(point.x() * ratio), int(point.y() * ratio)));
    };
    const auto violet = [](const QColor& c) { return c.blue() > 200 && c.blue() - c.green() > 80; };
    const auto grey = [](const QColor& c) {
        return std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) < 16 &&
               c.value() > 20 && c.value() < 120;
    };
    const auto white = [](const QColor& c) { return qGray(c.rgb()) > 240; };
    // The track beside the knob, and the knob's middle.
    const QColor onTrack = at("on", "switchTrack", 0.2);
    const QColor offTrack = at("off", "switchTrack", 0.8);
    EXPECT_TRUE(violet(onTrack)) << onTrack.name().toStdString();
    EXPECT_TRUE(grey(offTrack)) << offTrack.name().toStdString();
    EXPECT_TRUE(white(at("on", "switchKnob", 0.5)));
    EXPECT_TRUE(white(at("off", "switchKnob", 0.5)));
    auto* onKnob = QmlHarness::itemBelow(qobject_cast<QQuickItem*>(harness.find(QStringLiteral("on"))),
                                         QStringLiteral("switchKnob"));
    auto* offKnob = QmlHarness::itemBelow(qobject_cast<QQuickItem*>(harness.find(QStringLiteral("off"))),
                                          QStringLiteral("switchKnob"));
    EXPECT_GT(onKnob->x(), offKnob->x());
    // A titled switch stands on the trailing side of its title, which is shown whole.
    auto* titled = qobject_cast<QQuickItem*>(harness.find(QStringLiteral("titled")));
    auto* track = QmlHarness::itemBelow(titled, QStringLiteral("switchTrack"));
    EXPECT_DOUBLE_EQ(track->x() + track->width(), titled->width());
    EXPECT_FALSE(titled->property("contentItem").value<QQuickItem*>()->property("truncated").toBool());
    // A click turns it on; the colour follows.
    harness.click(titled);
    EXPECT_TRUE(titled->property("checked").toBool());
    const QImage after = harness.screenshot(QStringLiteral("kit-switches-clicked"));
    const QPointF point = track->mapToScene(QPointF(track->width() * 0.2, track->height() / 2));
    const qreal ratio = harness.window()->devicePixelRatio();
    EXPECT_TRUE(violet(QColor(after.pixel(int(point.x() * ratio), int(point.y() * ratio)))));
}

// Chips are as wide as their text from the first frame, also those made while hidden and shown
// later, and those with a trailing symbol: no empty pill, no sliver.
TEST(ControlStyle, EveryChipFitsItsText) {
    QmlHarness harness;
    ASSERT_NE(harness.show(QStringLiteral(R"QML(
import Kestrane.Kit
import QtQuick
import QtQuick.Layouts
Rectangle {
    color: Palette.window
    property bool later: false
    RowLayout {
        x: 12; y: 12; spacing: 6
        Repeater {
            model: ["1 Std.", "2 Std.", "4 Std."]
            MenuChipStyle { required property string modelData; text: modelData; isSelected: modelData === "2 Std." }
        }
        MenuChipStyle { text: "Weitere"; trailingSymbol: "chevron.down"; visible: later }
        MenuChipStyle { text: "Verlängern"; trailingSymbol: "plus" }
        MenuChipStyle { text: "Wachhalten beenden"; visible: later }
    }
})QML"),
                           {}, QSize(640, 60)),
              nullptr);
    harness.root()->setProperty("later", true);
    harness.screenshot(QStringLiteral("kit-chips"));
    const QList<QQuickItem*> labels =
        QmlHarness::visibleItemsBelow(harness.window()->contentItem(), QStringLiteral("menuChipText"));
    ASSERT_EQ(labels.size(), 6);
    for (QQuickItem* label : labels) {
        const QString text = label->property("text").toString();
        QFontMetricsF metrics(label->property("font").value<QFont>());
        EXPECT_GE(label->width() + 0.5, metrics.horizontalAdvance(text)) << text.toStdString();
        EXPECT_FALSE(label->property("truncated").toBool()) << text.toStdString();
    }
}

// The style file the app carries: the plain style, faces dark, text and focus in the kit's colours.
TEST(ControlStyle, TheStyleFileIsThePlainStyleInTheKitsColours) {
    QSettings style(QStringLiteral(":/qtquickcontrols2.conf"), QSettings::IniFormat);
    EXPECT_EQ(style.value(QStringLiteral("Controls/Style")).toString(), QStringLiteral("Basic"));
    const auto colour = [&](const char* role) {
        return QColor(style.value(QStringLiteral("Basic/Palette/") + QString::fromLatin1(role)).toString());
    };
    for (const char* role : {"Window", "Base", "Button", "ToolTipBase", "AlternateBase", "Dark", "Light"})
        EXPECT_LT(qGray(colour(role).rgb()), 80) << role;
    for (const char* role : {"WindowText", "Text", "ButtonText", "ToolTipText"})
        EXPECT_EQ(colour(role), kestrane::ui::Palette::textColor()) << role;
    EXPECT_EQ(colour("PlaceholderText"), kestrane::ui::Palette::secondaryTextColor());
    EXPECT_EQ(colour("Highlight"), kestrane::ui::Palette::softVioletColor());
}

// The screenshot rule's other half: the toolkit's own switch, spin box and picker are found by
// their type wherever they stand, also inside a kit control; the kit's own controls are not.
TEST(ControlFaces, FindsTheToolkitsOwnSwitchSpinBoxAndPickerButNotTheKits) {
    const struct {
        const char* control;
        bool stock;
    } cases[] = {{"Switch {}", true},
                 {"SpinBox {}", true},
                 {"ComboBox { model: [\"A\"] }", true},
                 {"Item { Item { Switch { visible: true } } }", true},
                 {"Switch { visible: false }", false},
                 {"SwitchToggle {}", false},
                 {"StepperField {}", false},
                 {"FittedComboBox { model: [\"A\"] }", false},
                 {"CheckToggle {}", false}};
    for (const auto& one : cases) {
        QmlHarness harness;
        ASSERT_NE(harness.show(QStringLiteral("import Kestrane.Kit\nimport QtQuick\nimport QtQuick.Controls\n"
                                              "Rectangle { color: Palette.window; ") +
                                   QString::fromLatin1(one.control) + QStringLiteral(" }"),
                               {}, QSize(200, 80)),
                  nullptr)
            << one.control;
        EXPECT_EQ(ControlFaces::findStock(harness.window()->contentItem()).has_value(), one.stock)
            << one.control;
    }
}

// The screenshot rule: a light neutral face the size of a control is found; white text, tinted
// light colours and small light marks are not. Also on a screen of twice the pixels, where the
// text's strokes are twice as thick.
TEST(ControlFaces, FindsALightControlFaceButNotTextOrTintedColour) {
    for (const double ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        QImage image(QSize(400, 200) * ratio, QImage::Format_RGB32);
        image.setDevicePixelRatio(ratio);
        image.fill(QColor(8, 8, 15));
        {
            QPainter painter(&image);
            painter.setPen(Qt::white);
            QFont font = painter.font();
            font.setPixelSize(74);
            font.setWeight(QFont::DemiBold);
            painter.setFont(font);
            painter.drawText(10, 90, QStringLiteral("1,2 GB"));
            painter.fillRect(300, 20, 60, 40, QColor(185, 168, 255));
            painter.fillRect(300, 120, 10, 10, Qt::white);
        }
        EXPECT_EQ(ControlFaces::find(image), std::nullopt);
        {
            QPainter painter(&image);
            // The toolkit's default check box: a white square with a grey rim.
            painter.fillRect(200, 150, 26, 26, Qt::white);
        }
        const auto face = ControlFaces::find(image);
        ASSERT_TRUE(face.has_value());
        EXPECT_TRUE(
            QRectF(QRect(200, 150, 26, 26).topLeft() * ratio, QSizeF(26, 26) * ratio).contains(*face));
    }
}

} // namespace
