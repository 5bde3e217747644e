// The "Werkzeuge" page in a real window: the screen-cleaning row in each of its states over a
// substitute session, and the browser-care card over fixture homes with Safari's extension list
// and Chrome's profiles. A screenshot of each state lands in the build folder.
#include "app/tools/BrowserCareServer.h"
#include "app/tools/BrowserCareStatus.h"
#include "app/tools/ToolsModel.h"
#include "kestrane/BuildSettings.h"
#include "tests/app/keepawake/ScreenCleaningFixture.h"
#include "tests/fixtures/MacTree.h"
#include "tests/support/gui/QmlHarness.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <gtest/gtest.h>

namespace kestrane::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using cleaningtest::CleaningRun;
using testing::MacTree;
using testing::QmlHarness;

// Handed to the page as its blocker and expected back word for word in the row.
const QString blocker = QStringLiteral("Eine Aktion oder Messung läuft noch; warte, bis sie fertig ist.");
const std::string safariList =
    "Library/Containers/com.apple.Safari/Data/Library/Safari/WebExtensions/Extensions.plist";
// Relative to the fixture home, like the Safari path above; only the Default profile is ever
// filled.
const std::string chromeProfile = "Library/Application Support/Google/Chrome/Default/Preferences";

// A property list with a single extension, whose key has the form "bundle.safari (team)". Both
// parts come from BuildSettings, so the fixture follows the build's own identifiers.
std::string extensionList(bool enabled) {
    const std::string name =
        std::string(BuildSettings::bundleIdentifier) + ".safari (" + std::string(BuildSettings::teamID) + ")";
    return R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>)" + name +
           "</key><dict><key>Enabled</key>" + (enabled ? "<true/>" : "<false/>") + "</dict></dict></plist>";
}

// The tests use state 1 for an extension that is on and 0 for one that is switched off.
std::string chromePreferences(int state) {
    return R"({"extensions":{"settings":{")" + std::string(BuildSettings::chromeExtensionID) +
           R"(":{"state":)" + std::to_string(state) + R"(,"path":"x"}}}})";
}

// The texts that `root` and the visible items below it show.
QStringList visibleTexts(QQuickItem* root) {
    QStringList texts;
    // An invisible item ends the walk for its whole subtree, as its children are not shown either.
    // A null root gives an empty list, so a missing item reads like a hidden one.
    if (root == nullptr || !root->isVisible()) return texts;
    // An item without a text property yields an invalid variant, hence an empty string, and is
    // passed over. A parent's text comes before those of its children.
    if (const QString text = root->property("text").toString(); !text.isEmpty()) texts.append(text);
    for (QQuickItem* child : root->childItems())
        texts.append(visibleTexts(child));
    return texts;
}

// The page over a fixture home, a server without doors and a substitute cleaning session.
struct Page {
    // The order of the members matters: the model gets plain pointers to the server and the
    // cleaning session, and the window shows the model. Destruction runs backwards, so the window
    // goes first, then the model, then what it points to.
    MacTree home;
    MacTree apps;
    // Read through a lambda whenever the model asks, as is `mayHoldInput`, so a test can change
    // either after the page is shown.
    std::optional<fs::path> chromeApp;
    bool mayHoldInput = false;
    CleaningRun cleaning;
    // Doors on free ports: nothing connects in these tests.
    BrowserCareServer server{
        BrowserCareServer::Setup{.ports = {{BrowserCareDoor::popup, 0}, {BrowserCareDoor::registration, 0}}}};
    std::unique_ptr<ToolsModel> model;
    QmlHarness harness;

    Page() : cleaning(60, 1) {}

    // Builds the model and shows the view over it; false means the view could not be shown.
    // Fixture files must be written before this. It is meant to run once per page, since a second
    // call would destroy the model the window still shows.
    bool show(const QString& actionBlocker = {}) {
        ToolsModel::Services sources;
        sources.server = &server;
        sources.home = home.root();
        sources.appBundleID = std::string(BuildSettings::bundleIdentifier);
        // Chrome is offered on every page here, so its line depends only on the fixture app and
        // profile. The case without an offer is tested on BrowserCareStatus alone.
        sources.chromeOffered = true;
        sources.chromeApp = [this] { return chromeApp; };
        // Without disk access in any test, the card with the unreadable Safari list is expected to
        // offer "Zugriff gewähren".
        sources.fullDiskAccess = [](const fs::path&) { return false; };
        sources.cleaningSession = cleaning.session.get();
        sources.mayHoldInput = [this] { return mayHoldInput; };
        model = std::make_unique<ToolsModel>(sources);
        return harness.show(QStringLiteral("import Kestrane.Tools\nToolsView {}"),
                            {{QStringLiteral("model"), QVariant::fromValue(model.get())},
                             {QStringLiteral("actionBlocker"), actionBlocker}},
                            QSize(900, 640)) != nullptr;
    }
    QQuickItem* item(const QString& name) const {
        return QmlHarness::itemBelow(harness.window()->contentItem(), name);
    }
    // The button must exist, as there is no null check; it may be hidden, since hidden items are
    // found too.
    QString buttonText() const { return item("screenCleaningButton")->property("text").toString(); }
    // The card's visible lines from top to bottom as the harness finds them; hidden ones are left
    // out, so the tests can compare the whole list.
    QStringList lines() const {
        QStringList out;
        for (QQuickItem* line :
             QmlHarness::visibleItemsBelow(harness.window()->contentItem(), "browserCareLine"))
            out.append(line->property("text").toString());
        return out;
    }
};

// Goes through the row's states in one window: input cannot be locked, ready, running, and ready
// again after the session ended.
TEST(ToolsScreen, ScreenCleaningFollowsTheLockTheBlockerAndTheSession) {
    Page page;
    ASSERT_TRUE(page.show());
    // Where input cannot be locked the row says why and offers nothing to press.
    EXPECT_FALSE(page.item("screenCleaningButton")->isVisible());
    EXPECT_TRUE(page.item("screenCleaningWarning")->isVisible());
    EXPECT_EQ(
        visibleTexts(page.item("screenCleaningWarning")),
        QStringList{"Der Putzmodus braucht hier eine X11-Sitzung: In dieser Sitzung kann Kestrane Tastatur "
                    "und Maus nicht sperren."});
    // The row must name the X11 session as the reason and not send the user to the macOS
    // accessibility settings.
    EXPECT_FALSE(visibleTexts(page.item("screenCleaningRow")).join('\n').contains("Bedienungshilfen"));
    page.harness.screenshot(QStringLiteral("tools-1-cleaning-no-x11"));

    // The lock can be had meanwhile: the row changes when the app becomes active again.
    page.mayHoldInput = true;
    // Emitted by hand, so the test does not depend on the window system really activating the app.
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return page.item("screenCleaningButton")->isVisible(); }));
    EXPECT_EQ(page.buttonText(), "Putzmodus starten");
    EXPECT_FALSE(page.item("screenCleaningWarning")->isVisible());
    EXPECT_FALSE(page.item("screenCleaningBlocker")->isVisible());
    page.harness.screenshot(QStringLiteral("tools-2-cleaning-ready"));

    page.harness.click(page.item("screenCleaningButton"));
    // The click starts the session at once, so its phase needs no wait; the button follows through
    // QML bindings and is waited for.
    EXPECT_EQ(page.cleaning.session->phase(), ScreenCleaningSession::Phase::intro);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return !page.item("screenCleaningButton")->isEnabled(); }));
    page.harness.screenshot(QStringLiteral("tools-3-cleaning-running"));
    // Ended directly on the session, not through the page, to show that the button also follows a
    // change from outside.
    page.cleaning.session->end();
    EXPECT_TRUE(QmlHarness::waitFor([&] { return page.item("screenCleaningButton")->isEnabled(); }));
}

TEST(ToolsScreen, AnActionInProgressHoldsTheScreenCleaning) {
    Page page;
    // With the lock available, the blocker is the only reason left for the button to be disabled.
    page.mayHoldInput = true;
    ASSERT_TRUE(page.show(blocker));
    EXPECT_EQ(page.buttonText(), "Putzmodus starten");
    EXPECT_FALSE(page.item("screenCleaningButton")->isEnabled());
    EXPECT_EQ(page.item("screenCleaningBlocker")->property("text").toString(), blocker);
    EXPECT_TRUE(page.item("screenCleaningBlocker")->isVisible());
    page.harness.screenshot(QStringLiteral("tools-4-cleaning-blocked"));
}

// After the Chrome extension registered from Chrome or Chromium, the card does not speak of Safari
// alone: where Chrome is not offered or not found, a row says why the extension is not served.
TEST(BrowserCareStatus, AChromeRegistrationGetsARowWhereChromeIsNotServed) {
    const QString notOffered = QStringLiteral("Die Erweiterung hat sich aus Chrome oder Chromium gemeldet. "
                                              "Diese Kestrane-App bedient sie dort nicht: "
                                              "Ihr ist keine Store-Adresse der Erweiterung mitgegeben.");
    const QString notFound = QStringLiteral("Die Erweiterung hat sich aus Chrome oder Chromium gemeldet. "
                                            "Kestrane bedient sie nur in Google Chrome, "
                                            "und das findet es unter den Apps nicht.");
    struct Case {
        const char* name;
        std::optional<BrowserCareStatus::Chrome> chrome;
        bool registered;
        std::optional<QString> line;
    };
    // Chrome is offered but its app was not found. In the cases below nullopt stands for Chrome
    // not being offered at all.
    const BrowserCareStatus::Chrome missing{false, {}};
    // A registration changes the line in both situations: where nothing was said, a row appears,
    // and "Braucht Google Chrome." gives way to the longer reason.
    const std::vector<Case> cases{
        {"not offered", std::nullopt, false, std::nullopt},
        {"not offered, registered", std::nullopt, true, notOffered},
        {"not found", missing, false, QStringLiteral("Braucht Google Chrome.")},
        {"not found, registered", missing, true, notFound},
    };
    for (const Case& c : cases) {
        BrowserCareStatus status;
        status.chrome = c.chrome;
        status.chromeRegistered = c.registered;
        EXPECT_EQ(status.chromeLine(), c.line) << c.name;
        // None of the four cases has a button: the row explains, but there is nothing the user
        // could press to help.
        EXPECT_EQ(status.chromeOffer(), BrowserCareStatus::Offer::none) << c.name;
    }
}

TEST(ToolsScreen, TheBrowserCardShowsSafarisAndChromesStates) {
    // For `safari` and `chrome`, nullopt means the file is not written at all, which is different
    // from a file with unusable content.
    struct Case {
        const char* name;
        std::optional<std::string> safari;
        std::optional<std::string> chrome;
        bool chromeInstalled;
        QStringList lines;
        QStringList offers;
    };
    // A missing Safari list reads like an extension that is switched off, while the cut-off
    // "<plist" counts as unreadable and leads to another line and another offer.
    const std::vector<Case> cases{
        {"both-on",
         extensionList(true),
         chromePreferences(1),
         true,
         {"In Safari eingeschaltet. Öffne die Erweiterung über ihr Symbol in Safari.",
          "In Chrome installiert. Öffne die Erweiterung über ihr Symbol in Chrome."},
         {}},
        {"safari-off-chrome-off",
         extensionList(false),
         chromePreferences(0),
         true,
         {"In Safari noch nicht eingeschaltet.",
          "In Chrome ausgeschaltet. Schalte sie unter chrome://extensions wieder ein."},
         {"In Safari einschalten"}},
        {"unreadable-no-chrome",
         std::string("<plist"),
         std::nullopt,
         false,
         {"Die Einstellungen von Safari sind nicht lesbar.", "Braucht Google Chrome."},
         {"Zugriff gewähren"}},
        // The extension missing from Chrome's profiles gives no Chrome line.
        {"chrome-not-found",
         std::nullopt,
         std::string("{}"),
         true,
         {"In Safari noch nicht eingeschaltet."},
         {"In Safari einschalten"}},
    };
    for (const Case& c : cases) {
        // A new page for each case, so no file or status of the case before carries over.
        Page page;
        // Written before show(), so the model finds the files when it first reads the home.
        if (c.safari) page.home.file(safariList, *c.safari);
        if (c.chrome) page.home.file(chromeProfile, *c.chrome);
        if (c.chromeInstalled)
            page.chromeApp = page.apps.app("Applications", "Google Chrome", "com.google.Chrome");
        ASSERT_TRUE(page.show()) << c.name;
        // The status arrives some time after the page is shown, and the rows follow it, hence two
        // waits. The second relies on each case expecting at least one line; a case with none
        // would time out here.
        ASSERT_TRUE(QmlHarness::waitFor([&] { return page.model->hasStatus(); }, 10s)) << c.name;
        ASSERT_TRUE(QmlHarness::waitFor([&] { return !page.lines().isEmpty(); })) << c.name;
        EXPECT_EQ(page.lines(), c.lines) << c.name;
        QStringList offers;
        for (QQuickItem* offer :
             QmlHarness::visibleItemsBelow(page.harness.window()->contentItem(), "browserCareOffer"))
            offers.append(offer->property("text").toString());
        EXPECT_EQ(offers, c.offers) << c.name;
        // The case name becomes part of the picture's name, so names must be unique and fit for a
        // file name.
        page.harness.screenshot(QStringLiteral("tools-card-") + c.name);
    }
}

} // namespace
} // namespace kestrane::ui
