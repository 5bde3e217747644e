// The app's folder chooser: the desktop's own through its portal, titled and opened in the folder
// the screen names, its answer handed back; where no portal can open it there, the kit's own
// chooser in the app's look.
#include "app/kit/Theme.h"
#include "tests/fixtures/TempDir.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/gui/FileChooserStandin.h"
#include "tests/support/gui/QmlHarness.h"

#include <QDateTime>
#include <QJsonArray>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kestrane::ui {
namespace {

namespace fs = std::filesystem;
using testing::FileChooserStandin;
using testing::QmlHarness;

struct Chooser {
    testing::TempDir start{"chooser"};
    QmlHarness harness;
    QObject* chooser = nullptr;

    // The start folder holds two folders changed on 27 December 2026 and a file.
    Chooser() {
        for (const char* name : {"Bilder", "Projekte"})
            fs::create_directories(start / name);
        std::ofstream(start / "notizen.txt") << "x";
        const auto changed = QDateTime(QDate(2026, 12, 27), QTime(12, 0)).toSecsSinceEpoch();
        const timespec times[2] = {{changed, 0}, {changed, 0}};
        for (const char* name : {"Bilder", "Projekte"})
            ::utimensat(AT_FDCWD, (start / name).c_str(), times, 0);
    }
    QUrl startUrl() const { return QUrl::fromLocalFile(QString::fromStdString(start.path().string())); }
    QUrl urlOf(const char* name) const {
        return QUrl::fromLocalFile(QString::fromStdString((start / name).string()));
    }
    bool show(const QString& busAddress) {
        if (harness.show(QStringLiteral(R"QML(
import Kestrane.Kit
import QtQuick
import QtQuick.Controls
ApplicationWindow {
    id: window
    width: 760; height: 560; visible: true; color: Palette.window
    property alias chooser: picker
    FolderChooser { id: picker; parentWindow: window }
})QML")) == nullptr)
            return false;
        chooser = harness.root()->property("chooser").value<QObject*>();
        if (chooser == nullptr) return false;
        chooser->setProperty("busAddress", busAddress);
        chooser->setProperty("currentFolder", startUrl());
        return true;
    }
    void open() const { QMetaObject::invokeMethod(chooser, "open"); }
    bool visible() const { return chooser->property("visible").toBool(); }
    QQuickItem* item(const QString& name) const {
        return QmlHarness::itemBelow(harness.window()->contentItem(), name);
    }
};

// Every OpenFile the stand-in was asked, and the Close calls.
QList<QJsonObject> callsOf(const FileChooserStandin& portal, const QString& method) {
    QList<QJsonObject> found;
    for (const QJsonObject& call : portal.calls())
        if (call.value(QStringLiteral("method")).toString() == method) found << call;
    return found;
}

// The desktop's chooser is asked titled and on the start folder (which the toolkit's own portal
// dialog never named), and what the user does there comes back: a choice, a cancel, and the app
// closing it.
TEST(FolderChooser, TheDesktopsChooserOpensTitledOnTheStartFolderAndAnswers) {
    FileChooserStandin portal;
    ASSERT_TRUE(portal.started());
    Chooser c;
    ASSERT_TRUE(c.show(portal.busAddress()));
    QSignalSpy accepted(c.chooser, SIGNAL(accepted()));
    QSignalSpy rejected(c.chooser, SIGNAL(rejected()));

    c.open();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return callsOf(portal, QStringLiteral("OpenFile")).size() == 1; }));
    const QJsonObject call = callsOf(portal, QStringLiteral("OpenFile")).front();
    EXPECT_EQ(call.value(QStringLiteral("title")).toString(), QStringLiteral("Ordner wählen"));
    const QJsonObject options = call.value(QStringLiteral("options")).toObject();
    EXPECT_EQ(options.value(QStringLiteral("current_folder")).toString(),
              QString::fromStdString(c.start.path().string()) + QChar(0));
    EXPECT_TRUE(options.value(QStringLiteral("directory")).toBool());
    EXPECT_FALSE(options.value(QStringLiteral("multiple")).toBool());
    // Over the app's window, which the desktop's chooser then stands over.
    EXPECT_EQ(call.value(QStringLiteral("parent")).toString(),
              QStringLiteral("x11:") + QString::number(c.harness.window()->winId(), 16));
    EXPECT_TRUE(c.visible());
    QQuickItem* own = c.item(QStringLiteral("folderChooserList"));
    EXPECT_TRUE(own == nullptr || !own->isVisible()) << "the kit's chooser showed beside the desktop's";

    portal.respond(0, {c.urlOf("Projekte").toString()});
    ASSERT_TRUE(QmlHarness::waitFor([&] { return accepted.size() == 1; }));
    EXPECT_EQ(c.chooser->property("selectedFolder").toUrl(), c.urlOf("Projekte"));
    EXPECT_FALSE(c.visible());

    // Cancelled there: nothing chosen.
    c.open();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return callsOf(portal, QStringLiteral("OpenFile")).size() == 2; }));
    portal.respond(1);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return rejected.size() == 1; }));
    EXPECT_EQ(accepted.size(), 1);
    EXPECT_FALSE(c.visible());

    // Closed by the app: the request the portal handed out is closed.
    c.open();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return callsOf(portal, QStringLiteral("OpenFile")).size() == 3; }));
    const QString token = callsOf(portal, QStringLiteral("OpenFile"))
                              .back()[QStringLiteral("options")][QStringLiteral("handle_token")]
                              .toString();
    // Once the portal's handle came back.
    QTest::qWait(300);
    QMetaObject::invokeMethod(c.chooser, "reject");
    EXPECT_EQ(rejected.size(), 2);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return callsOf(portal, QStringLiteral("Close")).size() == 1; }));
    EXPECT_TRUE(callsOf(portal, QStringLiteral("Close"))
                    .front()[QStringLiteral("handle")]
                    .toString()
                    .endsWith(QLatin1Char('/') + token));
    EXPECT_FALSE(c.visible());
    EXPECT_EQ(accepted.size(), 1);
}

// A portal older than version 4 of the file chooser drops the start folder of OpenFile before its
// chooser sees it (Debian 12's does), and its chooser opens on the recent files: the kit's own
// chooser, which opens where asked, serves instead, as where no portal answers at all.
TEST(FolderChooser, AnOlderPortalThatDropsTheStartFolderLeavesItToTheKitsChooser) {
    FileChooserStandin portal(3);
    ASSERT_TRUE(portal.started());
    Chooser c;
    ASSERT_TRUE(c.show(portal.busAddress()));
    c.open();
    ASSERT_TRUE(QmlHarness::waitFor([&] {
        QQuickItem* row = c.item(QStringLiteral("folderChooserRow.Projekte"));
        return row != nullptr && row->isVisible();
    })) << "the kit's chooser did not open";
    EXPECT_TRUE(callsOf(portal, QStringLiteral("OpenFile")).isEmpty());
    EXPECT_TRUE(c.item(QStringLiteral("folderChooserPath"))
                    ->property("path")
                    .toString()
                    .endsWith(QString::fromStdString(c.start.path().filename().string())));
    QMetaObject::invokeMethod(c.chooser, "reject");
    EXPECT_TRUE(QmlHarness::waitFor([&] { return !c.visible(); }));
}

// Where no portal answers, the kit's own chooser shows instead, in the app's look: its selected row
// in the theme's accent, its buttons the kit's pills, each folder's day as the app's lists write it,
// and none of the toolkit dialog's violet bands.
TEST(FolderChooser, WithoutAPortalTheKitsOwnChooserShowsInTheAppsLook) {
    testing::PrivateBus empty;
    Chooser c;
    ASSERT_TRUE(c.show(QString::fromStdString(empty.address())));
    QSignalSpy accepted(c.chooser, SIGNAL(accepted()));
    c.open();
    ASSERT_TRUE(QmlHarness::waitFor([&] {
        QQuickItem* row = c.item(QStringLiteral("folderChooserRow.Projekte"));
        return row != nullptr && row->isVisible();
    })) << "the kit's chooser did not open";
    EXPECT_TRUE(c.visible());
    EXPECT_EQ(c.item(QStringLiteral("folderChooserTitle"))->property("text").toString(),
              QStringLiteral("Ordner wählen"));
    EXPECT_EQ(c.item(QStringLiteral("folderChooserRow.notizen.txt")), nullptr) << "a file was offered";

    QQuickItem* row = c.item(QStringLiteral("folderChooserRow.Projekte"));
    QQuickItem* date = QmlHarness::itemBelow(row, QStringLiteral("folderChooserRowDate"));
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->property("text").toString(), QStringLiteral("27. Dez. 2026"));

    c.harness.click(row);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return row->property("highlighted").toBool(); }));
    const auto backgroundOf = [](QQuickItem* of) {
        return QmlHarness::itemBelow(of, QStringLiteral("folderChooserRowBackground"));
    };
    const QColor selected = backgroundOf(row)->property("color").value<QColor>();
    const QColor accent = Theme::current().accent;
    EXPECT_EQ(selected.rgb(), accent.rgb()) << selected.name().toStdString();
    EXPECT_GT(selected.alphaF(), 0);
    EXPECT_LT(selected.alphaF(), 1) << "a selected row hides the sheet's ground";
    EXPECT_EQ(backgroundOf(c.item(QStringLiteral("folderChooserRow.Bilder")))
                  ->property("color")
                  .value<QColor>()
                  .alpha(),
              0);

    // The buttons are the kit's pills: rounded to half their height.
    for (const char* name : {"folderChooserOpen", "folderChooserCancel"}) {
        QQuickItem* button = c.item(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        auto* ground = button->property("background").value<QQuickItem*>();
        ASSERT_NE(ground, nullptr) << name;
        QQuickItem* face = ground->property("radius").isValid() ? ground : ground->childItems().value(1);
        ASSERT_NE(face, nullptr) << name;
        EXPECT_GT(face->height(), 0) << name;
        EXPECT_DOUBLE_EQ(face->property("radius").toDouble(), face->height() / 2) << name;
    }

    const QImage shot = c.harness.screenshot(QStringLiteral("kit-folder-chooser"));
    // The toolkit dialog's header and footer bands.
    int bands = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            bands += shot.pixelColor(x, y).rgb() == QColor(0x46, 0x37, 0x96).rgb() ? 1 : 0;
    EXPECT_EQ(bands, 0);

    // "Öffnen" chooses the selected folder; with none selected, the folder shown.
    c.harness.click(c.item(QStringLiteral("folderChooserOpen")));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return accepted.size() == 1; }));
    EXPECT_EQ(c.chooser->property("selectedFolder").toUrl(), c.urlOf("Projekte"));
    EXPECT_TRUE(QmlHarness::waitFor([&] { return !c.visible(); }));

    // Into "Bilder" by a double click.
    c.open();
    QQuickItem* bilder = nullptr;
    ASSERT_TRUE(QmlHarness::waitFor([&] {
        bilder = c.item(QStringLiteral("folderChooserRow.Bilder"));
        return bilder != nullptr && bilder->isVisible() && c.visible();
    }));
    QTest::mouseDClick(c.harness.window(), Qt::LeftButton, {},
                       bilder->mapToScene(QPointF(bilder->width() / 2, bilder->height() / 2)).toPoint());
    ASSERT_TRUE(QmlHarness::waitFor([&] {
        return c.item(QStringLiteral("folderChooserPath"))
            ->property("path")
            .toString()
            .endsWith(QStringLiteral("/Bilder"));
    }));
    c.harness.click(c.item(QStringLiteral("folderChooserOpen")));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return accepted.size() == 2; }));
    EXPECT_EQ(c.chooser->property("selectedFolder").toUrl(), c.urlOf("Bilder"));
}

} // namespace
} // namespace kestrane::ui
