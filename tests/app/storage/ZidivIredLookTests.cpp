// Zidiv Ired as a user meets it at the smallest window: every folder and file with its picture from
// the desktop's icon theme, and "Ordner wählen ..." opening the desktop's folder chooser.
#include "app/kit/FileIcons.h"
#include "app/storage/ZidivIredModel.h"
#include "tests/app/storage/StorageFixture.h"
#include "tests/support/gui/FileChooserStandin.h"
#include "tests/support/gui/QmlHarness.h"

#include <QIcon>
#include <QJsonObject>
#include <QQuickImageProvider>
#include <QQuickItem>
#include <QTest>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace kestrane::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using storagetest::allocated;
using testing::QmlHarness;

struct Look : storagetest::StorageWorld {
    ZidivIredModel model{context};
    QmlHarness harness;

    Look() {
        allocated(home() / "Bilder/strand.jpg", 4 << 20);
        allocated(home() / "urlaub.png", 2 << 20);
        allocated(home() / "notizen.txt", 1 << 20);
        allocated(home() / "bericht.pdf", 3 << 20);
        model.setOnHomeScanned(
            [](std::shared_ptr<const DirectoryIndex>, std::function<void()> done) { done(); });
    }
    bool show() {
        if (harness.show(QStringLiteral("import Kestrane.Storage\nZidivIredView {}"),
                         {{QStringLiteral("model"), QVariant::fromValue(&model)}},
                         QSize(1000, 640)) == nullptr)
            return false;
        harness.window()->requestActivate();
        return QTest::qWaitForWindowActive(harness.window());
    }
    QQuickItem* item(const QString& name) const {
        return QmlHarness::itemBelow(harness.window()->contentItem(), name);
    }
    // The picture the view's image provider draws for a row's icon URL.
    QImage iconOf(const QString& row) {
        QQuickItem* entry = item(QStringLiteral("entry.") + row);
        if (entry == nullptr) return {};
        const QString source = entry->property("icon").toString();
        const QString prefix =
            QStringLiteral("image://") + QString::fromLatin1(FileIcons::providerName) + '/';
        if (!source.startsWith(prefix)) return {};
        auto* provider = dynamic_cast<QQuickImageProvider*>(
            harness.engine().imageProvider(QString::fromLatin1(FileIcons::providerName)));
        if (provider == nullptr) return {};
        QSize size;
        return provider->requestImage(source.mid(prefix.size()), &size, QSize(40, 40));
    }
};

// The theme's own picture of an icon name at the size the rows ask for.
QImage themed(const QString& name) {
    return QIcon::fromTheme(name).pixmap(QSize(40, 40)).toImage();
}

TEST(ZidivIredLook, FoldersAndFilesShowTheDesktopThemesIcons) {
    Look look;
    ASSERT_TRUE(look.show());
    look.model.scanHome();
    ASSERT_TRUE(QmlHarness::waitFor(
        [&] { return !look.model.isBusy() && look.item(QStringLiteral("entry.bericht.pdf")) != nullptr; },
        30s));

    // The theme has the pictures at all: the folder, and the families of the files' types.
    for (const char* name : {"folder", "image-x-generic", "text-x-generic"})
        ASSERT_FALSE(QIcon::fromTheme(QString::fromLatin1(name)).isNull())
            << name << " in " << QIcon::themeName().toStdString();
    EXPECT_EQ(look.iconOf(QStringLiteral("Bilder")), themed(QStringLiteral("folder")));
    // A type the theme draws no picture of gets its family's.
    const QImage picture = look.iconOf(QStringLiteral("urlaub.png"));
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture, QIcon::hasThemeIcon(QStringLiteral("image-png"))
                           ? themed(QStringLiteral("image-png"))
                           : themed(QStringLiteral("image-x-generic")));
    EXPECT_NE(picture, look.iconOf(QStringLiteral("notizen.txt")));
    EXPECT_NE(picture, look.iconOf(QStringLiteral("Bilder")));
    QTest::qWait(300);
    look.harness.screenshot(QStringLiteral("zidiv-ired-theme-icons-1000x640"));
}

// Qt Quick asks for an asynchronous image on its reader thread; the theme must not be looked up
// there (it crashed the view while the GUI thread drew icons).
TEST(ZidivIredLook, AnIconAskedForOffTheGuiThreadIsThePlainShape) {
    FileIconProvider provider;
    const QString id = QStringLiteral("folder");
    QImage offThread;
    std::thread([&] {
        QSize size;
        offThread = provider.requestImage(id, &size, QSize(40, 40));
    }).join();
    ASSERT_EQ(offThread.size(), QSize(40, 40));
    QSize size;
    const QImage onGuiThread = provider.requestImage(id, &size, QSize(40, 40));
    if (QIcon::hasThemeIcon(id)) {
        EXPECT_NE(offThread, onGuiThread);
    }
    EXPECT_EQ(offThread.pixelColor(20, 20), QColor(0x6c, 0x9c, 0xe8));
}

// "Ordner wählen ..." opens the desktop's chooser titled and on the home folder, as the toolkit's
// portal dialog never asked; the folder chosen there is scanned, a cancel starts nothing.
TEST(ZidivIredLook, ChoosingAFolderOpensTheDesktopsChooserOnTheHomeFolder) {
    testing::FileChooserStandin portal;
    ASSERT_TRUE(portal.started());
    Look look;
    ASSERT_TRUE(look.show());
    QObject* dialog = look.harness.find(QStringLiteral("folderDialog"));
    ASSERT_NE(dialog, nullptr);
    dialog->setProperty("busAddress", portal.busAddress());
    const auto openFiles = [&] {
        QList<QJsonObject> asked;
        for (const QJsonObject& call : portal.calls())
            if (call.value(QStringLiteral("method")).toString() == QStringLiteral("OpenFile")) asked << call;
        return asked;
    };

    look.harness.click(look.item(QStringLiteral("scanStartSecondaryButton")));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return openFiles().size() == 1; }))
        << "the chooser was not asked for";
    const QJsonObject call = openFiles().front();
    EXPECT_EQ(call.value(QStringLiteral("title")).toString(), QStringLiteral("Ordner wählen"));
    EXPECT_EQ(
        call.value(QStringLiteral("options")).toObject().value(QStringLiteral("current_folder")).toString(),
        QString::fromStdString(look.home().string()) + QChar(0));
    portal.respond(1);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return !dialog->property("visible").toBool(); }));
    EXPECT_FALSE(look.model.isBusy()) << "a cancelled chooser starts no scan";
    EXPECT_TRUE(look.model.showsStart());

    look.harness.click(look.item(QStringLiteral("scanStartSecondaryButton")));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return openFiles().size() == 2; }));
    portal.respond(
        0, {QUrl::fromLocalFile(QString::fromStdString((look.home() / "Bilder").string())).toString()});
    EXPECT_TRUE(QmlHarness::waitFor(
        [&] { return !look.model.path().empty() && look.model.path().front() == look.home() / "Bilder"; },
        30s));
}

} // namespace
} // namespace kestrane::ui
