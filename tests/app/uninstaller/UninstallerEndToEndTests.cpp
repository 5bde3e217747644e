// The uninstaller end to end in a real window: list a fixture system root's apps with their totals,
// filter, choose an app, uninstall it through the quit step and the confirmation sheet with the
// helper daemon on a test socket, and find the app in the Trash, the system job deleted, the
// history entry, the banner and the reloaded list.
#include "app/kit/ConfirmationPrompt.h"
#include "app/kit/RunningAppsSource.h"
#include "app/uninstaller/UninstallerModel.h"
#include "engine/foundation/ByteCount.h"
#include "engine/history/CleanupHistory.h"
#include "platform/Trash.h"
#include "tests/fixtures/RemovalFixture.h"
#include "tests/fixtures/Unprivileged.h"
#include "tests/support/gui/QmlHarness.h"

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <chrono>
#include <gtest/gtest.h>

namespace kestrane::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::QmlHarness;

// Looks at the entry itself without following a link, so a link whose target is gone still counts
// as present. A lookup that fails does not throw; a missing entry simply gives false.
bool present(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// Puts name and id into the XML unescaped, so callers must pass text without & or <. The
// executable is the bundle name itself, and the icon is fixed to "Notes", which Screen supplies as
// Notes.icns.
std::string infoPlist(const std::string& name, const std::string& id) {
    return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
           "<key>CFBundleIdentifier</key><string>" +
           id + "</string><key>CFBundleName</key><string>" + name +
           "</string><key>CFBundleExecutable</key><string>" + name +
           "</string><key>CFBundleIconFile</key><string>Notes</string></dict></plist>";
}

// "Example Notes" with a cache in the home and a daemon of its own bundle in the system root,
// "Notizen" beside it, the helper serving the system root and the screen in a window.
struct Screen {
    // Order matters from here on: the context is built from the disk, and members are destroyed
    // from the last to the first, so the window goes before the model it shows, the model before
    // its running apps source, and the disk last.
    removaltest::RemovalWorld disk;
    ScanContext context = disk.context();
    std::unique_ptr<removaltest::RunningHelper> helper;
    std::unique_ptr<RunningAppsSource> running;
    std::unique_ptr<UninstallerModel> model;
    QmlHarness harness;
    fs::path notes, cache, job;

    // Lays out the files first and builds the model last, because the running apps source and the
    // model are both constructed from the finished context.
    Screen() {
        notes = disk.system.app("Applications", "Example Notes", "com.example.notes");
        disk.system.file("Applications/Example Notes.app/Contents/Info.plist",
                         infoPlist("Example Notes", "com.example.notes"));
        disk.system.sizedFile("Applications/Example Notes.app/Contents/MacOS/Example Notes", 40960);
        disk.system.folder("Applications/Example Notes.app/Contents/Resources");
        QImage icon(64, 64, QImage::Format_ARGB32);
        icon.fill(QColor(230, 160, 40));
        icon.save(QString::fromStdString((notes / "Contents/Resources/Notes.icns").string()), "ICNS");
        disk.system.app("Applications", "Notizen", "com.example.notizen");
        // These 8192 bytes are what the app's total must show beyond its own size.
        disk.home.sizedFile("Library/Caches/com.example.notes/data", 8192);
        cache = disk.homePath / "Library/Caches/com.example.notes";
        // The Program lies inside the app's bundle, which makes this a job of the bundle itself
        // and is why selecting the app also chooses it.
        disk.system.file(
            "Library/LaunchDaemons/com.example.notes.agent.plist",
            "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Label</key>"
            "<string>com.example.notes.agent</string><key>Program</key><string>" +
                (disk.rootPath / "Applications/Example Notes.app/Contents/MacOS/Example Notes").string() +
                "</string></dict></plist>");
        job = disk.rootPath / "Library/LaunchDaemons/com.example.notes.agent.plist";
        // From here on the bundle is spelled from the same root as the job's Program; the path
        // returned by app() has served to place the icon.
        notes = disk.rootPath / "Applications/Example Notes.app";

        helper = removaltest::serveThroughHelper(disk, context);
        context.spotlightTool = disk.rootPath / "no-spotlight";
        // An empty list of running apps keeps whatever runs on the test machine out of the result.
        context.runningApps = RunningApps::only({});
        running = std::make_unique<RunningAppsSource>(context, RunningAppsSource::Services{});
        model = std::make_unique<UninstallerModel>(context, running.get(), std::nullopt, nullptr, nullptr);
    }

    // Returns false instead of asserting, since ASSERT macros only work in functions returning
    // void; the helper's errors are recorded as a failure first. Activation is only a request to
    // the window system, hence the wait for an active window.
    bool show() {
        if (!helper->ready()) {
            ADD_FAILURE() << helper->errors();
            return false;
        }
        if (harness.show(QStringLiteral("import Kestrane.Uninstaller\nUninstallerView {}"),
                         {{QStringLiteral("model"), QVariant::fromValue(model.get())}},
                         QSize(1100, 720)) == nullptr)
            return false;
        harness.window()->requestActivate();
        return QTest::qWaitForWindowActive(harness.window());
    }

    QQuickItem* root() const { return qobject_cast<QQuickItem*>(harness.root()); }
    QQuickItem* item(const QString& name) const { return QmlHarness::itemBelow(root(), name); }
    ConfirmationPrompt* prompt() const { return root()->property("prompt").value<ConfirmationPrompt*>(); }
    // Reads the names from the list's model after filtering, not from drawn rows, so rows scrolled
    // out of view count too. A missing list gives an empty result, just as a filter without
    // matches does.
    std::vector<std::string> rows() const {
        std::vector<std::string> found;
        if (QQuickItem* list = item(QStringLiteral("appList")))
            for (const QVariant& row : list->property("model").toList())
                found.push_back(row.toMap().value(QStringLiteral("name")).toString().toStdString());
        return found;
    }
};

TEST(UninstallerScreen, UninstallsAnAppThroughTheConfirmationAndTheHelperAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    Screen screen;
    ASSERT_TRUE(screen.show());
    // Both totals must be in before one is compared, because they are measured after the list
    // itself has loaded.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.model->totalSizes().size() == 2; }, 30s));
    EXPECT_EQ(screen.rows(), (std::vector<std::string>{"Example Notes", "Notizen"}));
    // A copy, since the uninstall reloads the list further down and the size is needed for the
    // expected banner text.
    const InstalledApp notes = screen.model->apps().front();
    // Only the cache is added to the app's size; the system job does not count towards the total,
    // although it is chosen later.
    EXPECT_EQ(screen.model->totalSize(notes), notes.size + 8192);
    screen.harness.screenshot(QStringLiteral("uninstaller-e2e-1-list"));

    screen.root()->setProperty("filter", QStringLiteral("NOTIZ"));
    EXPECT_EQ(screen.rows(), (std::vector<std::string>{"Notizen"}));
    screen.harness.screenshot(QStringLiteral("uninstaller-e2e-2-filtered"));
    // Without clearing the filter the list would hold "Notizen" alone and there would be no row
    // for Example Notes to click.
    screen.root()->setProperty("filter", QString());

    QQuickItem* row = screen.item(QStringLiteral("appRow_Example Notes"));
    ASSERT_NE(row, nullptr);
    screen.harness.click(row);
    ASSERT_TRUE(QmlHarness::waitFor(
        [&] { return screen.model->selectedApp() && !screen.model->isFindingLeftovers(); }, 30s));
    // The cache and the daemon of its own bundle are chosen, though system items otherwise are not.
    EXPECT_EQ(screen.model->selectedLeftovers(),
              (std::set<std::string>{"file:" + screen.cache.string(), "systemFile:" + screen.job.string()}));
    QQuickItem* drawn =
        QmlHarness::itemBelow(screen.item(QStringLiteral("detailIcon")), QStringLiteral("appIcon"));
    ASSERT_NE(drawn, nullptr);
    // Status 1 is Ready in Qt Quick's Image, so the icon file was really decoded and not merely
    // named.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return drawn->property("status").toInt() == 1; }));
    screen.harness.screenshot(QStringLiteral("uninstaller-e2e-3-detail"));

    QQuickItem* button = screen.item(QStringLiteral("uninstallButton"));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return button->isEnabled(); }));
    screen.harness.click(button);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.prompt()->isOpen(); }, 30s));
    // A reference into the prepared confirmation, so it is read only before accept() is called.
    const Confirmation& shown = screen.prompt()->prepared()->confirmed.confirmation;
    // The two leftovers are the cache and the job; the app itself is named and not counted.
    EXPECT_EQ(shown.title(), "Example Notes und 2 gewählte Reste entfernen?");
    EXPECT_EQ(shown.button(), "Deinstallieren, Systemobjekte endgültig löschen");
    EXPECT_TRUE(
        shown.message.contains("Das läuft über den Helfer für Administratorrechte, ohne Passwortabfrage"))
        << shown.message.toStdString();
    EXPECT_TRUE(shown.message.endsWith(
        "Diese Objekte lassen sich nicht wiederherstellen. Alles andere kommt in den Papierkorb."));
    // The command is there because a system job is among the choices. It is asserted, since the
    // next check dereferences it.
    ASSERT_TRUE(shown.command.has_value());
    EXPECT_TRUE(shown.command->contains(QString::fromStdString(screen.job.string())))
        << shown.command->toStdString();
    screen.harness.screenshot(QStringLiteral("uninstaller-e2e-4-confirm"));

    const std::string trashed = formattedBytes(notes.size + 8192);
    screen.prompt()->accept();
    // A result alone is not enough: the model may still be busy, and the list is compared below.
    ASSERT_TRUE(
        QmlHarness::waitFor([&] { return screen.model->lastResult() && !screen.model->isBusy(); }, 30s));
    screen.harness.screenshot(QStringLiteral("uninstaller-e2e-5-done"));

    const fs::path trash = Trash::homeTrash(screen.disk.homePath);
    // The home Trash keeps each object under files and its record under info with the suffix
    // .trashinfo. The cache arrives as the whole folder com.example.notes, not as the data file in
    // it.
    for (const char* name : {"Example Notes.app", "com.example.notes"}) {
        EXPECT_TRUE(present(trash / "files" / name)) << name;
        EXPECT_TRUE(present(trash / "info" / (std::string(name) + ".trashinfo"))) << name;
    }
    EXPECT_FALSE(present(screen.notes));
    EXPECT_FALSE(present(screen.job));
    // The app, its cache and its job make one history entry together, under the app's name.
    const auto entries = screen.context.history->entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].area, AppArea::uninstaller);
    EXPECT_EQ(entries[0].subject, "Example Notes");
    QStringList lines;
    for (const QVariant& line : screen.model->resultContent().value(QStringLiteral("lines")).toList())
        lines << line.toMap().value(QStringLiteral("text")).toString();
    ASSERT_FALSE(lines.isEmpty());
    // Two objects are the app and its cache. The job was deleted for good, so it adds neither to
    // the count nor to the bytes.
    EXPECT_EQ(lines.front().toStdString(), "2 Objekte mit " + trashed + " in den Papierkorb gelegt.");
    QQuickItem* banner = screen.item(QStringLiteral("resultBanner"));
    EXPECT_TRUE(banner->isVisible());
    // The banner's card lines up with the header's title, as on every other screen.
    QQuickItem* card = nullptr;
    // The card has no name to look up, so it is recognised among the banner's direct children by
    // having a radius; with several such children the last one would win.
    for (QQuickItem* child : banner->childItems())
        if (child->property("radius").isValid()) card = child;
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->mapToScene(QPointF(0, 0)).x(),
              screen.item(QStringLiteral("moduleHeaderTitle"))->mapToScene(QPointF(0, 0)).x());
    EXPECT_EQ(screen.rows(), (std::vector<std::string>{"Notizen"}));
    EXPECT_FALSE(screen.model->selectedApp());

    // The header's reload finds an app installed since, with the list on screen throughout.
    screen.disk.system.app("Applications", "Abakus", "com.example.abakus");
    QQuickItem* reload = screen.item(QStringLiteral("reloadButton"));
    ASSERT_NE(reload, nullptr);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return reload->isEnabled(); }));
    screen.harness.click(reload);
    // Two rows can only come from the reload, as the list held just "Notizen" after the uninstall.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.rows().size() == 2; }, 30s));
    EXPECT_EQ(screen.rows(), (std::vector<std::string>{"Abakus", "Notizen"}));
    EXPECT_FALSE(screen.item(QStringLiteral("appListProgress"))->isVisible());
}

} // namespace
} // namespace kestrane::ui
