// The clean-up screen end to end in a real window: scan a fixture home and system root, change
// the selection with the row check boxes, clean through the quit sheet and the confirmation sheet
// with the helper daemon on a test socket, and see the banner, the Trash, the history and the
// rescan.
#include "app/cleanup/CleanupModel.h"
#include "engine/foundation/ByteCount.h"
#include "engine/history/CleanupHistory.h"
#include "platform/Trash.h"
#include "tests/app/cleanup/CleanupFixture.h"
#include "tests/engine/junk/JunkRuleFixture.h"
#include "tests/fixtures/Unprivileged.h"
#include "tests/support/gui/QmlHarness.h"

#include <QQuickItem>
#include <QTest>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace kestrane::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using cleanuptest::present;
using testing::makeRule;
using testing::QmlHarness;

// Delegates of lists hang in the visual tree only, so items are looked up there.
QQuickItem* findItem(QQuickItem* from, const QString& name) {
    return QmlHarness::itemBelow(from, name);
}

// A fixture home and system root, the helper daemon serving them, a system-junk model over them
// with the given apps simulated as running, and its screen in a window.
struct Screen : cleanuptest::CleanupWorld {
    std::unique_ptr<CleanupModel> model;
    QmlHarness harness;

    explicit Screen(std::set<std::string> running) : CleanupWorld(std::move(running)) {
        startHelper();
        const std::vector<JunkRule> rules{
            makeRule({.id = "caches", .roots = {"Library/Caches"}}),
            makeRule({.id = "logs", .roots = {"Library/Logs"}}),
            makeRule({.id = "browser",
                      .roots = {"Library/Browser"},
                      .requiresClosedApps = {{"com.example.browser", "Browser"}}}),
            makeRule({.id = "system", .roots = {"Library/Caches"}, .location = JunkRule::Location::system}),
        };
        const auto none = [] { return std::optional<std::set<std::string>>(std::set<std::string>{}); };
        model = std::make_unique<CleanupModel>(
            rules, std::vector<JunkFinder>{}, AppArea::systemJunk, context, apps.get(),
            CleanupModel::Includes{}, IgnoreScope{&ignoreList, IgnoreArea::systemJunk},
            ProcessProbes{
                .updatingApps = none,
                .pathsInUse =
                    [] { return std::optional<std::vector<std::string>>(std::vector<std::string>{}); },
                .runningCommands = none});
    }

    bool show() {
        if (!helper->ready()) {
            ADD_FAILURE() << helper->errors();
            return false;
        }
        const QString qml = QStringLiteral("import Kestrane.Cleanup\nCleanupView {}");
        if (harness.show(
                qml,
                {{QStringLiteral("model"), QVariant::fromValue(model.get())},
                 {QStringLiteral("title"), QStringLiteral("Systemmüll")},
                 {QStringLiteral("intro"), QStringLiteral("Caches, Logs, Entwickler-Reste und alte "
                                                          "Installer. Systemordner sind nie vorausgewählt.")},
                 {QStringLiteral("startSymbol"), QStringLiteral("trash.circle")},
                 {QStringLiteral("startTitle"), QStringLiteral("Systemmüll finden")}},
                QSize(900, 680)) == nullptr)
            return false;
        harness.window()->requestActivate();
        return QTest::qWaitForWindowActive(harness.window());
    }

    QQuickItem* item(const QString& name) const { return findItem(harness.window()->contentItem(), name); }
    QQuickItem* inRow(const std::string& category, const QString& name) const {
        QQuickItem* row = item(QStringLiteral("categoryRow.") + QString::fromStdString(category));
        return row ? findItem(row, name) : nullptr;
    }
    QQuickItem* inPopup(const QString& popup, const QString& name) const {
        QObject* sheet = harness.find(popup);
        auto* content = sheet ? sheet->property("contentItem").value<QQuickItem*>() : nullptr;
        if (content == nullptr) return nullptr;
        return findItem(content, name);
    }
    bool shows(const QString& popup) const {
        QObject* sheet = harness.find(popup);
        return sheet && sheet->property("opened").toBool();
    }
    void click(QQuickItem* target) const { harness.click(target); }
    bool settled() const {
        return QmlHarness::waitFor([this] { return model->hasScanned() && !model->isBusy(); }, 30s);
    }
    std::vector<std::string> categories() const {
        std::vector<std::string> ids;
        for (const auto& category : model->categories())
            ids.push_back(category.id());
        return ids;
    }
    std::string sizeOf(const std::string& id) const {
        return formattedBytes(model->category(QString::fromStdString(id))->totalSize());
    }
    // Confirms the open confirmation sheet and waits for the clean-up and its rescan.
    void confirm(const QString& shot) {
        ASSERT_TRUE(QmlHarness::waitFor([this] { return shows(QStringLiteral("confirmationPopup")); }));
        harness.screenshot(shot);
        QQuickItem* destroy = inPopup(QStringLiteral("confirmationPopup"), QStringLiteral("destroyButton"));
        QQuickItem* plain = inPopup(QStringLiteral("confirmationPopup"), QStringLiteral("confirmButton"));
        click(destroy && destroy->isVisible() ? destroy : plain);
        // While the clean-up runs the screen says so (caught when it lasts past the click).
        if (model->isActing()) {
            EXPECT_TRUE(item(QStringLiteral("cleaningLine"))->isVisible());
            EXPECT_TRUE(item(QStringLiteral("busySpinner"))->isVisible());
            harness.screenshot(shot + QStringLiteral("-cleaning"), false);
        }
        ASSERT_TRUE(QmlHarness::waitFor([this] { return model->hasResult() && !model->isBusy(); }, 30s));
    }
    QStringList bannerLines() const {
        QStringList lines;
        for (const QVariant& line : model->resultContent().value(QStringLiteral("lines")).toList())
            lines << line.toMap().value(QStringLiteral("text")).toString();
        return lines;
    }
};

TEST(CleanupScreen, ScanDeselectCleanConfirmAndRescanAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    Screen screen({});
    ASSERT_TRUE(screen.show());
    EXPECT_FALSE(screen.item(QStringLiteral("cleanButton"))->isVisible());
    screen.click(screen.item(QStringLiteral("scanStartButton")));
    ASSERT_TRUE(screen.settled());
    EXPECT_EQ(screen.categories(), (std::vector<std::string>{"caches", "logs", "browser", "system"}));
    screen.harness.screenshot(QStringLiteral("cleanup-1-scanned"));
    // Where the list starts after the first scan, to compare with a later one at the end.
    const auto listTop = [&] {
        return screen.item(QStringLiteral("categoryList"))->mapToScene(QPointF(0, 0)).y();
    };
    const qreal firstTop = listTop();

    // Leave the logs out, take the system folder in: the button now deletes for good.
    screen.click(screen.inRow("logs", QStringLiteral("categoryToggle")));
    screen.click(screen.inRow("system", QStringLiteral("categoryToggle")));
    EXPECT_FALSE(screen.model->selected().count(screen.log));
    EXPECT_TRUE(screen.model->selected().count(screen.systemCache));
    QQuickItem* clean = screen.item(QStringLiteral("cleanButton"));
    EXPECT_TRUE(clean->property("text").toString().startsWith(QStringLiteral("Aufräumen (")));
    screen.click(screen.inRow("system", QStringLiteral("categoryHeader")));
    screen.harness.screenshot(QStringLiteral("cleanup-2-selected"));

    const std::string trashedSize =
        formattedBytes(screen.model->category(QStringLiteral("caches"))->totalSize() +
                       screen.model->category(QStringLiteral("browser"))->totalSize());
    const std::string deletedSize = screen.sizeOf("system");
    screen.click(clean);
    EXPECT_FALSE(screen.shows(QStringLiteral("quitPopup")));
    screen.confirm(QStringLiteral("cleanup-3-confirm"));
    screen.harness.screenshot(QStringLiteral("cleanup-4-cleaned"));

    EXPECT_EQ(screen.bannerLines(),
              (QStringList{QStringLiteral("3 Objekte mit %1 in den Papierkorb gelegt.")
                               .arg(QString::fromStdString(trashedSize)),
                           QStringLiteral("1 Objekt mit %1 aus Systemordnern endgültig gelöscht.")
                               .arg(QString::fromStdString(deletedSize))}));
    EXPECT_TRUE(screen.item(QStringLiteral("resultBanner"))->isVisible());
    const fs::path trash = Trash::homeTrash(screen.disk.homePath);
    for (const char* name : {"com.example.a", "com.example.b", "History"}) {
        EXPECT_TRUE(present(trash / "files" / name)) << name;
        EXPECT_TRUE(present(trash / "info" / (std::string(name) + ".trashinfo"))) << name;
    }
    EXPECT_FALSE(present(screen.systemCache));
    EXPECT_TRUE(present(screen.log));
    EXPECT_EQ(screen.context.history->entries().size(), 1u);
    // The rescan lists what is left, under the banner.
    EXPECT_EQ(screen.categories(), (std::vector<std::string>{"logs"}));
    EXPECT_FALSE(screen.item(QStringLiteral("categoryRow.caches")));

    screen.click(screen.item(QStringLiteral("bannerClose")));
    EXPECT_FALSE(screen.model->hasResult());

    // A later scan lists its results at the height of the first one.
    screen.click(screen.item(QStringLiteral("scanButton")));
    ASSERT_TRUE(screen.settled());
    EXPECT_EQ(listTop(), firstTop);
}

TEST(CleanupScreen, RunningAppBlocksItsCategoryAndIsOfferedToQuitFirstAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    // The browser quits through its row's button, or with everything listed through Return after a
    // click into the sheet's text.
    for (const bool byReturn : {false, true}) {
        SCOPED_TRACE(byReturn ? "Return" : "row button");
        Screen screen({"com.example.browser"});
        ASSERT_TRUE(screen.show());
        screen.click(screen.item(QStringLiteral("scanStartButton")));
        ASSERT_TRUE(screen.settled());
        QQuickItem* reason = screen.inRow("browser", QStringLiteral("categoryLine"));
        ASSERT_NE(reason, nullptr);
        EXPECT_EQ(reason->property("text").toString(),
                  QStringLiteral("Läuft gerade: Browser. Vor dem Aufräumen bietet Kestrane das Beenden an."));
        EXPECT_FALSE(screen.model->selected().count(screen.browser));

        screen.click(screen.inRow("browser", QStringLiteral("categoryToggle")));
        ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.model->selected().count(screen.browser) > 0; }))
            << "the click on the category's box selects it";
        screen.click(screen.item(QStringLiteral("cleanButton")));
        ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.shows(QStringLiteral("quitPopup")); }));
        EXPECT_FALSE(screen.shows(QStringLiteral("confirmationPopup")));
        QQuickItem* row =
            screen.inPopup(QStringLiteral("quitPopup"), QStringLiteral("quitRow.com.example.browser"));
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(
            screen.inPopup(QStringLiteral("quitPopup"), QStringLiteral("quitIgnoreButton"))->isVisible());
        screen.harness.screenshot(QStringLiteral("cleanup-5-quit-sheet"));

        // Quitting the browser empties the list: the sheet closes and the confirmation follows.
        if (byReturn) {
            screen.click(screen.inPopup(QStringLiteral("quitPopup"), QStringLiteral("quitSheetTitle")));
            QTest::keyClick(screen.harness.window(), Qt::Key_Return);
        } else {
            screen.click(findItem(row, QStringLiteral("quitButton")));
        }
        ASSERT_TRUE(QmlHarness::waitFor([&] { return !screen.shows(QStringLiteral("quitPopup")); }));
        screen.confirm(QStringLiteral("cleanup-6-confirm-after-quit"));
        EXPECT_FALSE(present(screen.browser));
        EXPECT_TRUE(screen.model->skippedCategories().isEmpty());
        EXPECT_EQ(screen.context.history->entries().size(), 1u);
    }
}

} // namespace
} // namespace kestrane::ui
