#include "app/platform/FileManager.h"
#include "tests/app/platform/ScriptTool.h"
#include "tests/fixtures/FileText.h"
#include "tests/fixtures/TempDir.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QStandardPaths>
#include <QUrl>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
namespace FileManager = ui::FileManager;

// A folder is handed on only where the desktop names a program for folders: xdg-open would
// otherwise take it, fail after we let go, and the user would see nothing happen.
TEST(FileManagerTest, AFolderGoesOnlyToTheProgramTheDesktopNamesForFolders) {
    testing::TempDir dir;
    const fs::path folder = dir / "Papierkorb";
    fs::create_directory(folder);
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(folder.string()));

    EXPECT_FALSE(FileManager::openFolder(url));

    // The handler tells in a file which folder it got.
    const fs::path signal = dir / "opened";
    const fs::path handler = testing::scriptTool(dir, "folders",
                                                 "echo \"$1\" > '" + signal.string() + ".part' && mv '" +
                                                     signal.string() + ".part' '" + signal.string() + "'");
    const fs::path data = std::getenv("XDG_DATA_HOME");
    const fs::path config = std::getenv("XDG_CONFIG_HOME");
    fs::create_directories(data / "applications");
    fs::create_directories(config);
    std::ofstream(data / "applications" / "kestrane-test-folders.desktop")
        << "[Desktop Entry]\nType=Application\nName=Ordner\nExec=" << handler.string()
        << " %f\nMimeType=inode/directory;\n";
    std::ofstream(config / "mimeapps.list")
        << "[Default Applications]\ninode/directory=kestrane-test-folders.desktop\n";

    ASSERT_TRUE(FileManager::openFolder(url));
    EXPECT_EQ(testing::awaitText(signal), folder.string() + "\n");
}

// A file manager, a notification daemon or an opener installed on the machine never answers a
// test: desktop entries, MIME defaults and bus services come from the test's own folders only.
TEST(FileManagerTest, NoProgramOfTheMachineAnswersATest) {
    const QString own = QString::fromStdString(testing::TempDir::processRoot().string()) + u'/';
    for (const auto location : {QStandardPaths::ApplicationsLocation, QStandardPaths::GenericConfigLocation,
                                QStandardPaths::GenericDataLocation})
        for (const QString& folder : QStandardPaths::standardLocations(location))
            EXPECT_TRUE(folder.startsWith(own)) << folder.toStdString();

    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    ASSERT_NE(bus, nullptr);
    const QDBusReply<QStringList> activatable = bus->call(QStringLiteral("ListActivatableNames"));
    ASSERT_TRUE(activatable.isValid());
    // The accessibility bus is the one service the test's bus offers: the tests read the app
    // through it as assistive tools do.
    for (const QString& name : activatable.value())
        EXPECT_TRUE(name == u"org.freedesktop.DBus" || name == u"org.a11y.Bus") << name.toStdString();
}

// "Papierkorb öffnen" opens the Trash itself, where items can be put back: with no file manager on
// the bus, gio gets trash:///, and only its success counts as opened. Where gio cannot read
// trash:/// (no gvfs), no file manager could show it, and nothing is handed on: the caller says so
// rather than a file manager accepting the call and showing nothing.
TEST(FileManagerTest, TheTrashGoesToGioWhereNoFileManagerAnswersAndNowhereWithoutItsLocation) {
    testing::TempDir dir;
    const fs::path record = dir / "calls";
    struct Case {
        const char* what;
        const char* infoExit;
        const char* openExit;
        bool opens;
        std::string calls;
    };
    for (const Case& c :
         {Case{"gio opens it", "0", "0", true, "info trash:///\nopen trash:///\n"},
          Case{"nothing handles trash:///", "0", "2", false, "info trash:///\nopen trash:///\n"},
          Case{"no virtual file system serves trash:///", "1", "0", false, "info trash:///\n"}}) {
        SCOPED_TRACE(c.what);
        fs::remove(record);
        const fs::path gio =
            testing::scriptTool(dir, "gio",
                                "echo \"$*\" >> '" + record.string() + "'\ncase \"$1\" in info) exit " +
                                    c.infoExit + ";; open) exit " + c.openExit + ";; esac\nexit 9");
        EXPECT_EQ(FileManager::openTrash(QString::fromStdString(gio.string())), c.opens);
        std::ifstream in(record);
        const std::string calls((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(calls, c.calls);
    }
    EXPECT_FALSE(FileManager::openTrash(QString())) << "without gio nothing opens it";
}

} // namespace
} // namespace kestrane
