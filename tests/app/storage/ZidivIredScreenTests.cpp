// Zidiv Ired end to end in a real window, the process running as "nobody" over a home prepared
// by root: a hard-linked pair across folders, a folder nobody may read two levels down and, where
// this machine allows mounting, a tmpfs inside. Sizes agree with du, the notes show, and one
// folder goes to the Trash with a history entry while every ancestor shrinks without a rescan,
// then comes back from the history the way the app restores it.
#include "app/core/settings/AppSettings.h"
#include "app/core/settings/UserDefaults.h"
#include "app/shell/Workspace.h"
#include "app/storage/ZidivIredModel.h"
#include "engine/cleanup/ScanContextRestore.h"
#include "engine/history/CleanupHistory.h"
#include "platform/Trash.h"
#include "tests/app/storage/StorageFixture.h"
#include "tests/fixtures/Unprivileged.h"
#include "tests/support/gui/QmlHarness.h"

#include <QLocale>
#include <QQuickItem>
#include <QStandardPaths>
#include <QTest>
#include <array>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <optional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrane::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using storagetest::allocated;
using testing::QmlHarness;

// `du -s -B1 -x` of a folder, run as nobody like the app.
std::int64_t duAsNobody(const fs::path& folder) {
    std::array<int, 2> pipe{};
    if (::pipe(pipe.data()) != 0) return -1;
    const auto status = testing::runAsNobody([&] {
        ::dup2(pipe[1], STDOUT_FILENO);
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDERR_FILENO);
        ::execlp("du", "du", "-s", "-B1", "-x", folder.c_str(), static_cast<char*>(nullptr));
        return 127;
    });
    ::close(pipe[1]);
    std::string text(64, '\0');
    const ssize_t got = ::read(pipe[0], text.data(), text.size());
    ::close(pipe[0]);
    // du says 1 when it could not read everything; the figure still stands.
    if (!status || got <= 0) return -1;
    return std::stoll(text.substr(0, static_cast<std::size_t>(got)));
}

// The blocks of the folders themselves below `folder` on its file system: du counts them, the
// index counts the files the folders hold.
std::int64_t folderBlocks(const fs::path& folder) {
    struct stat top {};
    if (::lstat(folder.c_str(), &top) != 0) return 0;
    std::int64_t bytes = static_cast<std::int64_t>(top.st_blocks) * 512;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        struct stat status {};
        if (::lstat(it->path().c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) continue;
        if (status.st_dev != top.st_dev) {
            it.disable_recursion_pending();
            continue;
        }
        bytes += static_cast<std::int64_t>(status.st_blocks) * 512;
    }
    return bytes;
}

void shot(QmlHarness& harness, const QString& name) {
    harness.screenshot(name);
}

// The user's own Trash is the one of the fixture home, and so is the history's: it names the Trash
// it may put items back from when it is made, so the context is made after the Trash was chosen.
ScanContext contextWithOwnTrash(const removaltest::RemovalWorld& disk) {
    ::setenv("HOME", disk.homePath.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (disk.homePath / ".local/share").c_str(), 1);
    return disk.context();
}

struct ZidivIredScreen {
    removaltest::RemovalWorld disk;
    ScanContext context = contextWithOwnTrash(disk);
    // The app's settings live outside the home, so they take no part in its sizes.
    testing::TempDir settingsDir{"settings"};
    UserDefaults store{settingsDir / "defaults.json"};
    AppSettings settings{store, [] { return std::optional<std::int64_t>(256'000'000'000); },
                         [] { return std::vector<AppSettings::JunkCategory>{}; }};
    // The screen's model is the workspace's, so a restore refreshes it the way the app does.
    std::unique_ptr<Workspace> workspace;
    ZidivIredModel* model = nullptr;
    QmlHarness harness;
    fs::path mounted;

    ZidivIredScreen() {
        allocated(home() / "Docs/report.bin", 3 << 20);
        allocated(home() / "Docs/Drafts/draft.bin", 1 << 20);
        allocated(home() / "Shared/original.bin", 2 << 20);
        fs::create_directories(home() / "Links");
        fs::create_hard_link(home() / "Shared/original.bin", home() / "Links/same.bin");
        allocated(home() / "Deep/Locked/secret.bin", 1 << 20);
        allocated(home() / "Deep/open.bin", 1 << 20);
        fs::create_directories(home() / "Volume");
        // In a mount namespace of this process's own, so the tmpfs goes with the process even when
        // it no longer has the rights to unmount it.
        if (::unshare(CLONE_NEWNS) == 0 &&
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            ::mount("tmpfs", (home() / "Volume").c_str(), "tmpfs", 0, "size=4m") == 0) {
            mounted = home() / "Volume";
            allocated(mounted / "inside.bin", 1 << 20);
        }
        // Everything belongs to nobody, who then may not read one folder.
        for (const auto& entry : fs::recursive_directory_iterator(home()))
            [[maybe_unused]] const int owned =
                ::lchown(entry.path().c_str(), testing::nobody().pw_uid, testing::nobody().pw_gid);
        [[maybe_unused]] const int owned =
            ::chown(home().c_str(), testing::nobody().pw_uid, testing::nobody().pw_gid);
        fs::permissions(home() / "Deep/Locked", fs::perms::none);
        workspace = std::make_unique<Workspace>(context, settings);
        model = workspace->zidivIred();
    }
    ~ZidivIredScreen() { fs::permissions(home() / "Deep/Locked", fs::perms::owner_all); }

    const fs::path& home() const { return disk.homePath; }

    bool show() {
        if (harness.show(QStringLiteral("import Kestrane.Storage\nZidivIredView {}"),
                         {{QStringLiteral("model"), QVariant::fromValue(model)}}, QSize(960, 700)) == nullptr)
            return false;
        harness.window()->requestActivate();
        return QTest::qWaitForWindowActive(harness.window());
    }
    QQuickItem* item(const QString& name) const {
        return QmlHarness::itemBelow(harness.window()->contentItem(), name);
    }
    QString sizeLabel(const QString& row) const {
        QQuickItem* found = item(QStringLiteral("entry.") + row);
        QQuickItem* label = found ? QmlHarness::itemBelow(found, QStringLiteral("sizeLabel")) : nullptr;
        return label ? label->property("text").toString() : QString();
    }
    bool listed() const {
        return QmlHarness::waitFor(
            [this] {
                return !model->isBusy() && !model->path().empty() &&
                       model->entries() == model->index()->children(model->path().back());
            },
            30s);
    }
    int row(const std::string& name) const {
        for (std::size_t at = 0; at < model->entries().size(); ++at)
            if (model->entries()[at].url.filename() == name) return static_cast<int>(at);
        return -1;
    }
};

// Moves a row of the shown folder to the Trash through its context menu and the confirmation,
// with pictures of the menu and the sheet when `pictures` names them.
void trashThroughMenu(ZidivIredScreen& screen, const QString& name,
                      const std::optional<std::array<QString, 2>>& pictures) {
    QQuickItem* entry = screen.item(QStringLiteral("entry.") + name);
    ASSERT_NE(entry, nullptr);
    QTest::mouseClick(screen.harness.window(), Qt::RightButton, Qt::NoModifier,
                      entry->mapToScene(QPointF(40, entry->height() / 2)).toPoint());
    QQuickItem* trashItem = nullptr;
    ASSERT_TRUE(QmlHarness::waitFor([&] {
        trashItem = screen.item(QStringLiteral("trashItem"));
        return trashItem && trashItem->isVisible() && trashItem->isEnabled();
    }));
    if (pictures) shot(screen.harness, (*pictures)[0]);
    screen.harness.click(trashItem);
    QQuickItem* confirm = nullptr;
    ASSERT_TRUE(QmlHarness::waitFor([&] {
        QObject* sheet = screen.harness.find(QStringLiteral("confirmationPopup"));
        auto* content = sheet ? sheet->property("contentItem").value<QQuickItem*>() : nullptr;
        confirm = content ? QmlHarness::itemBelow(content, QStringLiteral("confirmButton")) : nullptr;
        return confirm && confirm->isVisible();
    }));
    if (pictures) shot(screen.harness, (*pictures)[1]);
    screen.harness.click(confirm);
    ASSERT_TRUE(
        QmlHarness::waitFor([&] { return screen.model->hasResult() && !screen.model->isBusy(); }, 30s));
    ASSERT_TRUE(screen.listed());
}

TEST(ZidivIredScreen, MeasuresLikeDuShowsTheNotesAndTrashesAFolderAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ZidivIredScreen screen;
    if (screen.mounted.empty())
        std::cout << "[ SKIPPED  ] no tmpfs could be mounted here: the other volume is not checked\n";
    // du as the app's user, less the folders' own blocks, which du counts and the index does not.
    const std::int64_t duHome = duAsNobody(screen.home()) - folderBlocks(screen.home());
    const std::int64_t duDocs = duAsNobody(screen.home() / "Docs") - folderBlocks(screen.home() / "Docs");
    const std::int64_t duDeep = duAsNobody(screen.home() / "Deep") - folderBlocks(screen.home() / "Deep");
    ASSERT_GT(duHome, 0);

    // The app runs as an ordinary user: this process gives root up for good (ctest runs each test
    // in a process of its own). What it writes besides the home must be open to that user.
    for (const fs::path& folder :
         {fs::path(KESTRANE_SCREENSHOT_DIR),
          fs::path(QStandardPaths::writableLocation(QStandardPaths::CacheLocation).toStdString())}) {
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::all);
    }
    for (const auto& picture : fs::directory_iterator(KESTRANE_SCREENSHOT_DIR))
        if (picture.path().filename().string().starts_with("zidiv-ired-")) fs::remove(picture.path());
    ASSERT_TRUE(testing::dropToNobody());
    ASSERT_TRUE(screen.show());
    shot(screen.harness, QStringLiteral("zidiv-ired-1-start"));
    screen.harness.click(screen.item(QStringLiteral("scanStartButton")));
    ASSERT_TRUE(screen.listed());
    shot(screen.harness, QStringLiteral("zidiv-ired-2-home"));

    // Sizes as du counts them, hard links once, the other volume left out.
    const auto& index = *screen.model->index();
    EXPECT_EQ(index.size(screen.home()), duHome);
    EXPECT_EQ(index.size(screen.home() / "Docs"), duDocs);
    EXPECT_EQ(index.size(screen.home() / "Deep"), duDeep);
    EXPECT_TRUE(screen.item(QStringLiteral("unreadableNote"))->isVisible());
    EXPECT_TRUE(screen.model->unreadableNote().startsWith(
        QStringLiteral("In diesem Ordner konnte Kestrane einen Eintrag")));
    EXPECT_TRUE(screen.sizeLabel(QStringLiteral("Deep")).startsWith(QStringLiteral("≥ ")));
    if (!screen.mounted.empty()) {
        EXPECT_EQ(screen.sizeLabel(QStringLiteral("Volume")), QStringLiteral("Anderes Volume"));
        EXPECT_FALSE(screen.model->canTrash(screen.row("Volume")));
        const auto depth = screen.model->path().size();
        screen.model->openRow(screen.row("Volume"));
        EXPECT_EQ(screen.model->path().size(), depth);
    }

    screen.model->openRow(screen.row("Deep"));
    ASSERT_TRUE(screen.listed());
    EXPECT_EQ(screen.sizeLabel(QStringLiteral("Locked")), QStringLiteral("Nicht lesbar"));
    shot(screen.harness, QStringLiteral("zidiv-ired-3-deep"));
    screen.harness.click(screen.item(QStringLiteral("crumb.0")));
    ASSERT_TRUE(screen.listed());
    ASSERT_EQ(screen.model->path().size(), 1u);

    // Docs/Drafts goes to the Trash through its context menu and the confirmation (the policy
    // keeps the home's own top-level folders).
    EXPECT_FALSE(screen.model->canTrash(screen.row("Docs")));
    screen.model->openRow(screen.row("Docs"));
    ASSERT_TRUE(screen.listed());
    const std::int64_t drafts = *index.size(screen.home() / "Docs/Drafts");
    const std::int64_t docs = *index.size(screen.home() / "Docs");
    const std::int64_t total = *index.size(screen.home());
    EXPECT_TRUE(screen.model->canTrash(screen.row("Drafts")));
    ASSERT_NO_FATAL_FAILURE(trashThroughMenu(
        screen, QStringLiteral("Drafts"),
        std::array{QStringLiteral("zidiv-ired-4-menu"), QStringLiteral("zidiv-ired-5-confirm")}));
    shot(screen.harness, QStringLiteral("zidiv-ired-6-trashed"));

    const fs::path trash = Trash::homeTrash(screen.home());
    EXPECT_TRUE(fs::is_directory(trash / "files/Drafts"));
    EXPECT_TRUE(fs::is_regular_file(trash / "info/Drafts.trashinfo"));
    EXPECT_EQ(screen.row("Drafts"), -1);
    EXPECT_EQ(screen.model->index()->size(screen.home() / "Docs"), docs - drafts);
    EXPECT_EQ(screen.model->index()->size(screen.home()), total - drafts);
    auto& history = *screen.context.history;
    const auto entries = history.locked(false, [&history] { return history.load(); }).entries;
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front().area, AppArea::zidivIred);
    EXPECT_TRUE(screen.item(QStringLiteral("resultBanner"))->isVisible());

    // The history puts the folder back with its content; the workspace's refresh clears the
    // banner and starts no scan, so the index stays as it was until the user scans again.
    const RestoreResult restored = restore(screen.context, entries.front().id);
    for (const auto& problem : restored.problems)
        ADD_FAILURE() << problem.item.originalPath << " from " << problem.item.trashPath.value_or("") << ": "
                      << problem.problem.text();
    ASSERT_EQ(restored.restored.size(), 1u);
    screen.workspace->refresh(*entries.front().area);
    EXPECT_TRUE(fs::is_directory(screen.home() / "Docs/Drafts"));
    EXPECT_EQ(storagetest::allocatedBytes(screen.home() / "Docs/Drafts/draft.bin"), 1 << 20);
    EXPECT_FALSE(fs::exists(trash / "files/Drafts"));
    EXPECT_FALSE(fs::exists(trash / "info/Drafts.trashinfo"));
    EXPECT_FALSE(screen.model->hasResult());
    EXPECT_FALSE(screen.model->isRunning());
    EXPECT_TRUE(
        QmlHarness::waitFor([&] { return !screen.item(QStringLiteral("resultBanner"))->isVisible(); }));
    shot(screen.harness, QStringLiteral("zidiv-ired-7-restored"));

    // A fresh scan counts the folder again where it was.
    screen.harness.click(screen.item(QStringLiteral("scanHomeButton")));
    ASSERT_TRUE(screen.listed());
    screen.model->openRow(screen.row("Docs"));
    ASSERT_TRUE(screen.listed());
    EXPECT_NE(screen.row("Drafts"), -1);
    EXPECT_EQ(screen.model->index()->size(screen.home() / "Docs"), docs);
    shot(screen.harness, QStringLiteral("zidiv-ired-8-rescanned"));

    // Closing the banner of a second move takes it away.
    ASSERT_NO_FATAL_FAILURE(trashThroughMenu(screen, QStringLiteral("Drafts"), std::nullopt));
    EXPECT_TRUE(screen.item(QStringLiteral("resultBanner"))->isVisible());
    screen.model->dismissResult();
    EXPECT_TRUE(
        QmlHarness::waitFor([&] { return !screen.item(QStringLiteral("resultBanner"))->isVisible(); }));
    shot(screen.harness, QStringLiteral("zidiv-ired-9-dismissed"));
}

} // namespace
} // namespace kestrane::ui
