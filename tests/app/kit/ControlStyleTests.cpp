// The app's one control style: every standard control of the kit drawn dark in each of its states,
// keyboard focus shown by a ring, sheets dimming the window, and the screenshot rule itself.
#include "app/kit/Palette.h"
#include "tests/support/gui/ControlFaces.h"
#include "tests/support/gui/QmlHarness.h"

#include <QFont>
#include <QPainter>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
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
            ComboBox { model: ["Beliebig", "1 MB", "10 MB"] }
            SelectionControl { objectName: "selection"; list: "gallery"; selectionState: "some" }
        }
        ListView {
            width: 320; height: 110; clip: true; model: 40
            delegate: Text { text: "Zeile " + index; color: Palette.text }
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
        }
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
         {QStringLiteral("boxOff"), QStringLiteral("primary"), QStringLiteral("quiet")}) {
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

    // A sheet dims the window, takes the focus, and answers Return and Escape.
    QObject* sheet = harness.find(QStringLiteral("sheet"));
    QMetaObject::invokeMethod(sheet, "open");
    ASSERT_TRUE(QmlHarness::waitFor([&] { return sheet->property("opened").toBool(); }));
    auto* content = sheet->property("contentItem").value<QQuickItem*>();
    EXPECT_TRUE(content->hasActiveFocus());
    const QImage dimmed = harness.screenshot(QStringLiteral("kit-controls-sheet"));
    // The window's corner behind the scrim is darker than the window colour.
    EXPECT_LT(qGray(dimmed.pixel(dimmed.width() - 4, dimmed.height() - 4)), 8);
    QTest::keyClick(harness.window(), Qt::Key_Return);
    EXPECT_EQ(harness.root()->property("acceptCount").toInt(), 1);
    QTest::keyClick(harness.window(), Qt::Key_Escape);
    EXPECT_EQ(harness.root()->property("rejectCount").toInt(), 1);
    EXPECT_TRUE(QmlHarness::waitFor([&] { return !sheet->property("visible").toBool(); }));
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
