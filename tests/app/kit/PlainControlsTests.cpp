// The kit's controls show outside names as written: menu entries and submenu titles, buttons, tabs,
// list rows, check boxes, tooltips, pickers and their open lists, paths and coloured sentences.
// Markup comes out as its characters and fetches nothing, a right-to-left override turns only the
// name that carries it; and the check that keeps the views on these controls finds what it must.
#include "app/kit/IsolatedText.h"
#include "engine/foundation/UnicodeText.h"
#include "tests/fixtures/TempDir.h"
#include "tests/support/gui/HostileNames.h"
#include "tests/support/gui/QmlHarness.h"

#include <QProcess>
#include <QQuickItem>
#include <QTest>
#include <fstream>
#include <gtest/gtest.h>

namespace {

using kestrane::testing::HostileNames;
using kestrane::testing::QmlHarness;
using kestrane::ui::IsolatedText;

const char* const gallery = R"(
import Kestrane.Kit
import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: window
    width: 900; height: 640; visible: true; color: Palette.window
    required property var names

    menuBar: MenuBar {
        FittedMenu {
            objectName: "menu"
            title: "Kestrane"
            Repeater {
                model: window.names
                PlainMenuItem { required property string modelData; text: modelData; checkable: true; checked: true }
            }
            FittedMenu {
                objectName: "submenu"
                title: window.names[0]
                PlainMenuItem { text: window.names[1] }
            }
        }
    }

    Column {
        x: 24; y: 24; spacing: 8; width: 400
        Repeater {
            model: window.names
            Column {
                required property string modelData
                width: parent.width
                PlainButton { text: modelData; width: 200 }
                CheckToggle { text: modelData; width: 200 }
                PlainItemDelegate { text: modelData; width: 200 }
                TabBar { width: 200; PlainTabButton { text: modelData } }
                ShownPath { width: 200; path: "/Users/Jan/Applications/" + modelData + "/Contents/MacOS/App" }
                ColouredSentence { parts: [{ text: modelData, color: "#ff0000" }, { text: modelData, bold: true }] }
                Item {
                    width: 20; height: 20
                    PlainToolTip { objectName: "tip"; visible: true; text: modelData }
                }
            }
        }
        FittedComboBox { objectName: "picker"; model: window.names }
    }
}
)";

// In a menu that holds a check mark, plain and checkable entries start their texts in one column;
// a menu without one leaves no room for it.
TEST(PlainControls, MenuTextsStartInOneColumn) {
    for (const bool withCheck : {true, false}) {
        SCOPED_TRACE(withCheck);
        QmlHarness harness;
        ASSERT_NE(harness.show(QStringLiteral(R"QML(
import Kestrane.Kit
import QtQuick
Item {
    property bool withCheck
    FittedMenu {
        objectName: "menu"
        PlainMenuItem { objectName: "plain"; text: "Einstellungen" }
        PlainMenuItem { objectName: "check"; text: "Monitor"; checkable: true; visible: withCheck }
        PlainMenuItem { objectName: "last"; text: "Beenden" }
    }
})QML"),
                               {{QStringLiteral("withCheck"), withCheck}}, QSize(400, 300)),
                  nullptr);
        QObject* menu = harness.root()->findChild<QObject*>(QStringLiteral("menu"));
        ASSERT_NE(menu, nullptr);
        QMetaObject::invokeMethod(menu, "open");
        ASSERT_TRUE(QmlHarness::waitFor([&] { return menu->property("opened").toBool(); }));
        const auto textStart = [&](const char* entry) {
            auto* item = harness.root()->findChild<QQuickItem*>(QString::fromLatin1(entry));
            QQuickItem* text =
                item ? QmlHarness::itemBelow(item, QStringLiteral("plainMenuItemText")) : nullptr;
            return text ? text->mapToScene(QPointF(0, 0)).x() : -1.0;
        };
        QTest::qWait(100);
        EXPECT_GT(textStart("plain"), 0);
        if (withCheck) {
            EXPECT_EQ(textStart("plain"), textStart("check"));
            harness.screenshot(QStringLiteral("kit-menu-check-column"));
        }
        EXPECT_EQ(textStart("plain"), textStart("last"));
        if (!withCheck) {
            auto* plain = harness.root()->findChild<QQuickItem*>(QStringLiteral("plain"));
            EXPECT_LT(textStart("plain") - plain->mapToScene(QPointF(0, 0)).x(), 16) << "room for no mark";
        }
    }
}

TEST(PlainControls, NamesWithMarkupAreShownAsWrittenAndFetchNothing) {
    HostileNames names;
    QmlHarness harness;
    ASSERT_NE(harness.show(QString::fromUtf8(gallery), {{QStringLiteral("names"), names.all()}}), nullptr);
    QObject* menu = harness.find(QStringLiteral("menu"));
    QMetaObject::invokeMethod(menu, "open");
    ASSERT_TRUE(QmlHarness::waitFor([&] { return menu->property("opened").toBool(); }));
    QObject* submenu = harness.find(QStringLiteral("submenu"));
    QMetaObject::invokeMethod(submenu, "open");
    ASSERT_TRUE(QmlHarness::waitFor([&] { return submenu->property("opened").toBool(); }));
    harness.screenshot(QStringLiteral("kit-plain-menu"));
    EXPECT_EQ(names.guessedTexts(harness.window()->contentItem()), QStringList());
    QMetaObject::invokeMethod(submenu, "close");
    QMetaObject::invokeMethod(menu, "close");

    QObject* picker = harness.find(QStringLiteral("picker"));
    QObject* list = picker->property("popup").value<QObject*>();
    QMetaObject::invokeMethod(list, "open");
    ASSERT_TRUE(QmlHarness::waitFor([&] { return list->property("opened").toBool(); }));
    harness.screenshot(QStringLiteral("kit-plain-controls"));
    const QStringList guessed = names.guessedTexts(harness.window()->contentItem());
    EXPECT_EQ(guessed, QStringList());

    // Each name is there as its characters, in every kind of control.
    for (const QString& name : names.all()) {
        const QList<QQuickItem*> shown = HostileNames::shownAsWritten(harness.window()->contentItem(), name);
        QStringList kinds;
        for (QQuickItem* text : shown)
            kinds.append(text->objectName());
        for (const char* kind : {"plainButtonText", "plainItemText", "plainTabText", "plainToolTipText"})
            EXPECT_TRUE(kinds.contains(QString::fromLatin1(kind))) << kind << " " << name.toStdString();
    }
    EXPECT_FALSE(names.fetched());
}

TEST(PlainControls, EachNameOfAPathTurnsOnlyItself) {
    const QString fsi(QChar(0x2068)), pdi(QChar(0x2069)), lri(QChar(0x2066));
    struct Case {
        QString path;
        QString shown;
    };
    const Case cases[] = {
        {QStringLiteral("/Users/Jan/Library/Caches"), QStringLiteral("/Users/Jan/Library/Caches")},
        {QStringLiteral("~/Applications/\u202Etxt.exe.app/Contents/MacOS"),
         QStringLiteral("~/Applications/") + fsi + QStringLiteral("\u202Etxt.exe.app") + pdi +
             QStringLiteral("/Contents/MacOS")},
        // A name cannot close its isolation early with a stray end, nor leave one of its own open.
        {QStringLiteral("a/\u2069\u202Eb/c"),
         QStringLiteral("a/") + fsi + lri + QStringLiteral("\u2069\u202Eb") + pdi + QStringLiteral("/c")},
        {QStringLiteral("a/\u2067b/c"),
         QStringLiteral("a/") + fsi + QStringLiteral("\u2067b") + pdi + pdi + QStringLiteral("/c")},
        {QStringLiteral("\u05E9\u05DC\u05D5\u05DD/x"),
         fsi + QStringLiteral("\u05E9\u05DC\u05D5\u05DD") + pdi + QStringLiteral("/x")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsolatedText::path(c.path), c.shown) << c.path.toStdString();
    EXPECT_EQ(IsolatedText::joined({QStringLiteral("\u202EA"), QStringLiteral("B")}, QStringLiteral(", ")),
              fsi + QStringLiteral("\u202EA") + pdi + QStringLiteral(", B"));
    // The engine's sentences set names apart by the same rule, on bytes that need not be UTF-8: an
    // invalid byte is neutral and kept.
    const std::pair<std::string, std::string> bytes[] = {
        {"Notes\xff", "Notes\xff"},
        {"\xff\u202Etxt", "\u2068\xff\u202Etxt\u2069"},
        {"a\u2069b", "\u2068\u2066a\u2069b\u2069"},
    };
    for (const auto& [name, shown] : bytes)
        EXPECT_EQ(kestrane::UnicodeText::isolated(name), shown) << name;

    // Cut to a narrow width, the path keeps each isolation whole: as many ends as starts.
    QmlHarness harness;
    ASSERT_NE(harness.show(
                  QStringLiteral("import Kestrane.Kit\nimport QtQuick\nItem { ShownPath { objectName: "
                                 "\"path\"; width: 140; path: \"/Users/Jan/Applications/\\u202Etxt.exe.app/"
                                 "Contents/MacOS/Programm mit langem Namen\" } }")),
              nullptr);
    const QString shown = harness.find(QStringLiteral("path"))->property("text").toString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_EQ(shown.count(fsi) + shown.count(lri), shown.count(pdi)) << shown.toStdString();
}

// The check over a small tree of views: each line it must refuse, and those it must let pass.
TEST(PlainControls, TheCheckRefusesEveryGuessedTextOutsideTheKit) {
    struct Case {
        const char* qml;
        bool refused;
    };
    const Case cases[] = {
        {"Text { text: app.name }", true},
        {"Text { text: app.name; textFormat: Text.PlainText }", false},
        {"Text {\n    textFormat: Text.StyledText\n    text: app.name\n}", true},
        {"Label { text: qsTr(\"%1 Apps\").arg(count) }", true},
        {"Text { text: qsTr(\"Fertig\") }", false},
        {"Text { text: \"<b>fest</b>\" }", false},
        {"Text {\n    text: \"Teil\"\n        + app.name\n}", true},
        {"MenuItem { text: modelData.name }", true},
        {"Item { MenuItem { text: qsTr(\"Beenden\") } }", false},
        {"Button { text: model.title }", true},
        {"CheckBox { text: name }", true},
        {"TabButton { text: name }", true},
        {"ComboBox { model: apps }", true},
        {"ComboBox { model: [qsTr(\"Aus\")] }", false},
        {"Item { ToolTip.text: entry.key }", true},
        {"Item { ToolTip.text: qsTr(\"Hinweis\") }", false},
        {"PlainMenuItem { text: modelData.name }", false},
        {"Item { property string text: app.name }", false},
        {"Item { function f() { const o = { text: app.name }; return o; } }", false},
        {"Repeater { delegate: MenuItem { text: modelData.name } }", true},
        {"Text { text: { return app.name; } }", true},
        // Texts set from script count as bound ones.
        {"Text { id: label }\nfunction f() { label.text = app.name }", true},
        {"Text { id: label; textFormat: Text.PlainText }\nfunction f() { label.text = app.name }", false},
        {"Text { id: label }\nfunction f() { label.text = qsTr(\"Fertig\") }", false},
        {"Text { onVisibleChanged: { if (visible) text = app.name } }", true},
        {"Text { onVisibleChanged: { const text = app.name } }", false},
        {"Label { id: l; Component.onCompleted: l.text = Qt.binding(() => app.name) }", true},
        {"Button { id: b; onClicked: b.text = name }", true},
        {"PlainButton { id: b; onClicked: b.text = name }", false},
        {"MouseArea { onEntered: ToolTip.text = entry.key }", true},
        {"MouseArea { onClicked: ToolTip.show(app.name, 3000) }", true},
        {"MouseArea { onClicked: ToolTip.show(qsTr(\"Kopiert\"), 3000) }", false},
        {"ToolTip { id: tip }\nfunction f() { tip.show(app.name) }", true},
        {"PlainToolTip { id: tip }\nfunction f() { tip.show(app.name) }", false},
        {"Text { function f() { const o = \"label.text = x\"; return text == o; } }", false},
        {"SpinBox { valueFromText: text => parseInt(text) }", false},
        // A text handed out to whoever uses the view.
        {"property alias title: heading.text\nText { id: heading }", true},
        {"property alias title: heading.text\nText { id: heading; textFormat: Text.PlainText }", false},
        {"property alias title: heading.text\nCheckBox { id: heading }", true},
        {"property alias title: heading.text\nCheckToggle { id: heading }", false},
    };
    for (const Case& c : cases) {
        kestrane::testing::TempDir tree;
        std::filesystem::create_directories(tree / "app" / "screen");
        std::filesystem::create_directories(tree / "app" / "kit");
        std::ofstream(tree / "app" / "screen" / "View.qml")
            << "import QtQuick\nimport QtQuick.Controls\n\nItem {\n"
            << c.qml << "\n}\n";
        // The kit itself shows texts as it must and is not checked.
        std::ofstream(tree / "app" / "kit" / "Control.qml") << "MenuItem { text: modelData.name }\n";
        QProcess check;
        check.start(QStringLiteral(KESTRANE_SOURCE_DIR "/scripts/check-plain-text.sh"),
                    {QString::fromStdString(tree.path().string())});
        ASSERT_TRUE(check.waitForFinished(30000));
        const QString said = QString::fromUtf8(check.readAllStandardOutput() + check.readAllStandardError());
        EXPECT_EQ(check.exitCode() != 0, c.refused) << c.qml << "\n" << said.toStdString();
        EXPECT_EQ(said.contains(QStringLiteral("app/screen/View.qml:")), c.refused) << said.toStdString();
        EXPECT_FALSE(said.contains(QStringLiteral("app/kit"))) << said.toStdString();
    }
}

} // namespace
