// The system-junk screen over a home where every developer finder has something to offer: the
// categories appear in the finders' order under their German titles, and cleaning the AI-tool
// category alone moves exactly its items to the Trash with one history entry. The AI-tool finder
// reads a fixture process table, so what else runs on the machine does not count.
#include "app/cleanup/CleanupModel.h"
#include "engine/history/CleanupHistory.h"
#include "engine/history/HistoryItem.h"
#include "engine/junk/SpecialFinders.h"
#include "platform/Trash.h"
#include "tests/app/cleanup/CleanupFixture.h"
#include "tests/fixtures/FixtureProcess.h"
#include "tests/fixtures/TempDir.h"
#include "tests/support/gui/QmlHarness.h"

#include <QQuickItem>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <iterator>

namespace kestrane::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::QmlHarness;

// Sets every time below `path` back by `days` days, links themselves included.
void age(const fs::path& path, int days) {
    const std::string command =
        "find '" + path.string() + "' -exec touch -h -d '" + std::to_string(days) + " days ago' {} +";
    ASSERT_EQ(std::system(command.c_str()), 0);
}

// The screen lists the largest category first and keeps the finders' order among equals, so every
// category here occupies four blocks of the file system: one file of four blocks, or one of three
// and one small file.
constexpr std::size_t block = 4096;

struct DeveloperHome : cleanuptest::CleanupWorld {
    testing::MacTree& home = disk.home;
    testing::TempDir proc{"proc"};

    DeveloperHome() : CleanupWorld({}) {
        // The user's shell, working in the home and holding nothing the finders offer.
        testing::addOwnProcess(proc.path(), 40,
                               {.program = "/usr/bin/bash",
                                .name = "bash",
                                .arguments = {"-bash"},
                                .workingFolder = disk.homePath.string(),
                                .openFiles = {"/dev/pts/0"}});
        // As on most desktops, an agent that hides its files from its own user, and (as root) a
        // kernel thread that does: neither holds what the finders offer.
        testing::addOwnProcess(proc.path(), 41,
                               {.program = "/usr/bin/ssh-agent", .name = "ssh-agent", .hidden = true});
        testing::addOwnProcess(proc.path(), 42, {.program = "", .name = "kdevtmpfs", .hidden = true});
        context.runningApps.processFolder = proc.path();
        // Symbols of an iOS version a newer one of the same device replaced.
        const std::string symbols = "Library/Developer/Xcode/iOS DeviceSupport/";
        home.sizedFile(symbols + "iPhone15,2 17.2 (21C62)/Symbols/lib", block * 4);
        home.sizedFile(symbols + "iPhone15,2 17.10 (21E1)/Symbols/lib", 8192);
        // A Rust project left alone for half a year.
        home.file("code/rusty/Cargo.toml", "[package]");
        home.sizedFile("code/rusty/target/debug/app", block * 4);
        age(disk.homePath / "code", 200);
        // Caches of a replaced JetBrains version.
        home.sizedFile("Library/Caches/JetBrains/PyCharm2023.3/index.bin", block * 4);
        home.sizedFile("Library/Caches/JetBrains/PyCharm2024.1/index.bin", 4096);
        // An Android emulator and a system image no emulator uses.
        home.file(".android/avd/Pixel_7.ini", "path.rel=avd/Pixel_7.avd");
        home.file(".android/avd/Pixel_7.avd/config.ini",
                  "image.sysdir.1 = system-images/android-34/google_apis/arm64-v8a/");
        home.sizedFile(".android/avd/Pixel_7.avd/userdata.img", block * 3);
        home.sizedFile("Library/Android/sdk/system-images/android-34/google_apis/arm64-v8a/system.img", 8192);
        home.sizedFile("Library/Android/sdk/system-images/android-33/google_apis/arm64-v8a/system.img",
                       block * 4);
        // AI-tool leftovers no session needs.
        home.sizedFile(".claude/cache/entry", block * 3);
        home.file(".cache/opencode/models.json", "{}");
        // A launch agent whose program is gone, and a preference file nothing can read.
        home.file(
            "Library/LaunchAgents/com.example.gone.plist",
            "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><!--" + std::string(block * 3, 'x') +
                "--><key>Label</key><string>x</string><key>Program</key><string>/nonexistent/tool</string>"
                "</dict></plist>");
        home.file("Library/Preferences/com.example.corrupt.plist",
                  "bplist00\x01\x02" + std::string(block * 3, 'g'));
    }
};

TEST(DeveloperCategoriesScreen, ListsTheFindersInOrderAndCleansTheAIToolItems) {
    DeveloperHome world;
    const auto none = [] { return std::optional<std::set<std::string>>(std::set<std::string>{}); };
    CleanupModel model({}, SpecialFinders::all(), AppArea::systemJunk, world.context, world.apps.get(),
                       CleanupModel::Includes{}, std::nullopt,
                       ProcessProbes{.updatingApps = none, .pathsInUse = {}, .runningCommands = none});
    QmlHarness harness;
    ASSERT_TRUE(harness.show(QStringLiteral("import Kestrane.Cleanup\nCleanupView {}"),
                             {{QStringLiteral("model"), QVariant::fromValue(&model)},
                              {QStringLiteral("title"), QStringLiteral("Systemmüll")},
                              {QStringLiteral("intro"), QStringLiteral("Entwickler-Reste")},
                              {QStringLiteral("startSymbol"), QStringLiteral("trash.circle")},
                              {QStringLiteral("startTitle"), QStringLiteral("Systemmüll finden")}},
                             QSize(900, 1000)));
    QQuickItem* content = harness.window()->contentItem();
    const auto item = [&](QQuickItem* from, const QString& name) {
        return QmlHarness::itemBelow(from, name);
    };

    harness.click(item(content, QStringLiteral("scanStartButton")));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return model.hasScanned() && !model.isBusy(); }, 60s));
    harness.screenshot(QStringLiteral("developer-1-scanned"));

    const std::vector<std::pair<std::string, QString>> expected{
        {"xcodeDeviceSupport", QStringLiteral("Xcode-Gerätesymbole alter Versionen")},
        {"buildFolders", QStringLiteral("Build-Ordner ruhender Projekte")},
        {"jetBrainsOldVersions", QStringLiteral("Alte JetBrains-Versionen")},
        {"androidEmulators", QStringLiteral("Android-Emulatoren")},
        {"androidSystemImages", QStringLiteral("Ungenutzte Android-System-Images")},
        {"aiTools", QStringLiteral("KI-Werkzeuge")},
        {"brokenLaunchItems", QStringLiteral("Kaputte Startobjekte")},
        {"brokenPreferences", QStringLiteral("Beschädigte Einstellungsdateien")},
    };
    std::vector<std::pair<std::string, QString>> listed;
    for (const ScanCategory& category : model.categories()) {
        QQuickItem* row =
            item(content, QStringLiteral("categoryRow.") + QString::fromStdString(category.id()));
        QQuickItem* title = row ? item(row, QStringLiteral("categoryTitle")) : nullptr;
        listed.emplace_back(category.id(), title ? title->property("text").toString() : QString());
        EXPECT_EQ(category.totalSize(), static_cast<std::int64_t>(block * 4)) << category.id();
    }
    EXPECT_EQ(listed, expected);

    // Only the AI-tool category, then through the confirmation.
    std::set<std::string> aiPaths;
    for (const ScanCategory& category : model.categories())
        if (category.id() == "aiTools")
            for (const ScanItem& found : category.items)
                aiPaths.insert(found.url().string());
    EXPECT_EQ(aiPaths, (std::set<std::string>{(world.disk.homePath / ".claude/cache").string(),
                                              (world.disk.homePath / ".cache/opencode").string()}));
    const auto trashed = [&] {
        std::set<fs::path> names;
        std::error_code error;
        for (const auto& entry :
             fs::directory_iterator(Trash::homeTrash(world.disk.homePath) / "files", error))
            names.insert(entry.path());
        return names;
    };
    const std::set<fs::path> trashedBefore = trashed();
    model.deselectAllItems();
    harness.click(
        item(item(content, QStringLiteral("categoryRow.aiTools")), QStringLiteral("categoryToggle")));
    harness.click(item(content, QStringLiteral("cleanButton")));
    ASSERT_TRUE(QmlHarness::waitFor([&] {
        QObject* sheet = harness.find(QStringLiteral("confirmationPopup"));
        return sheet && sheet->property("opened").toBool();
    }));
    harness.screenshot(QStringLiteral("developer-2-confirm"));
    QQuickItem* sheet =
        harness.find(QStringLiteral("confirmationPopup"))->property("contentItem").value<QQuickItem*>();
    // Items in the Trash: the plain button, not the one that deletes for good.
    QQuickItem* destroy = item(sheet, QStringLiteral("destroyButton"));
    EXPECT_FALSE(destroy && destroy->isVisible());
    harness.click(item(sheet, QStringLiteral("confirmButton")));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return model.hasResult() && !model.isBusy(); }, 60s));
    harness.screenshot(QStringLiteral("developer-3-cleaned"));

    // The Trash of the test user is shared with other tests: only what this clean-up put there counts.
    const std::set<fs::path> trashedNow = trashed();
    std::set<fs::path> added;
    std::set_difference(trashedNow.begin(), trashedNow.end(), trashedBefore.begin(), trashedBefore.end(),
                        std::inserter(added, added.end()));
    EXPECT_EQ(added.size(), 2u);
    EXPECT_FALSE(fs::exists(world.disk.homePath / ".claude/cache"));
    EXPECT_TRUE(fs::exists(world.disk.homePath / "code/rusty/target"));
    const auto entries = world.context.history->entries();
    ASSERT_EQ(entries.size(), 1u);
    std::set<std::string> recorded;
    for (const HistoryItem& entry : entries[0].items) {
        recorded.insert(entry.originalPath);
        EXPECT_EQ(entry.outcome, HistoryItem::Outcome::trashed);
        EXPECT_TRUE(entry.trashPath && added.contains(*entry.trashPath)) << entry.originalPath;
    }
    EXPECT_EQ(recorded, aiPaths);
}

} // namespace
} // namespace kestrane::ui
