// The extensions page in a real window over a fixture home and system root, with launchctl and
// pluginkit as scripts: the sections, one confirmation per request, the banners after an action,
// and nothing done to an entry that changed after the list was loaded.
#include "app/extensions/ExtensionsModel.h"
#include "app/kit/IsolatedText.h"
#include "engine/extensions/LiveExtensionSystem.h"
#include "engine/foundation/CanonicalPath.h"
#include "platform/Trash.h"
#include "tests/fixtures/FakeLaunchd.h"
#include "tests/fixtures/FileText.h"
#include "tests/fixtures/RemovalFixture.h"
#include "tests/support/gui/HostileNames.h"
#include "tests/support/gui/QmlHarness.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>

namespace kestrane::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::QmlHarness;
using testing::readText;
using testing::writeText;

// Builds a launchd property list holding just a label and a program. Both go in without XML
// escaping, so callers pass text free of ampersands and angle brackets.
std::string job(const std::string& label, const std::string& program) {
    return R"(<?xml version="1.0"?><plist version="1.0"><dict><key>Label</key><string>)" + label +
           "</string><key>Program</key><string>" + program + "</string></dict></plist>";
}

// A fixture home with one login item, one user agent and one plug-in, launchd and the extension
// registry as scripts, the model over them and its page in a window.
struct Screen : removaltest::RemovalWorld {
    // Comes before slow, agent and the rest because members are initialised in declaration order
    // and slow is built from launchd.dir. homePath is ready even earlier, as it belongs to the
    // base.
    testing::FakeLaunchd launchd;
    fs::path autostart = homePath / ".config/autostart";
    fs::path program;
    fs::path agent;
    // The constructor only hands this path to the store. A test that wants a particular list
    // writes it before show().
    fs::path listFile = homePath / "disabled-login-items.json";
    // Present while the registry listing should take its time.
    fs::path slow = launchd.dir / "slow";
    // Declared before harness, so it is destroyed after it: the window and its page go first,
    // while the model they are bound to still exists.
    std::unique_ptr<ExtensionsModel> model;
    QmlHarness harness;

    Screen() {
        // The canonical path goes into the desktop entry and later into loginId(), so the id a
        // test looks up has the same spelling as the one in the list.
        program = CanonicalPath::of(home.file("bin/tool", "#!/bin/sh\n"));
        fs::permissions(program, fs::perms::owner_all);
        writeText(autostart / "tool.desktop", "[Desktop Entry]\nName=Tool\nExec=" + program.string() + "\n");
        agent = homePath / "Library/LaunchAgents/com.example.agent.plist";
        writeText(agent, job("com.example.agent", program.string()));
        fs::create_directories(homePath / "Library/QuickLook/Preview.qlgenerator");
        // The script tests for the slow file at every run, so a test can turn the delay on after
        // the first load. It prints nothing and exits with 0 either way, which gives an empty
        // registry listing and the note about no app extensions.
        testing::script(launchd.dir / "pluginkit", "[ -f '" + slow.string() + "' ] && sleep 2\nexit 0\n");

        ExtensionTools tools = testing::withAutostart(launchd.tools(), autostart);
        ScanContext context = RemovalWorld::context();
        // Replaced before the model receives the context, so its listings and actions go through
        // the scripts and the fixture's list file.
        context.extensionSystem = std::make_shared<LiveExtensionSystem>(homePath, std::move(tools),
                                                                        DisabledLoginItemsStore(listFile));
        model = std::make_unique<ExtensionsModel>(context, autostart);
    }

    // Loads the page with the model and waits until its window is active; false if either fails.
    // It has to succeed before prompt(), item() or inPopup() are used, since those reach into the
    // harness's root or window. Entries for the first listing are written before this call,
    // because the tests start no first load themselves.
    bool show() {
        if (harness.show(QStringLiteral("import Kestrane.Extensions\nExtensionsView {}"),
                         {{QStringLiteral("model"), QVariant::fromValue(model.get())}},
                         QSize(900, 760)) == nullptr)
            return false;
        harness.window()->requestActivate();
        return QTest::qWaitForWindowActive(harness.window());
    }
    // Needs a finished load and an idle model together, and gives up with false after 30 seconds.
    bool settled() const {
        return QmlHarness::waitFor([this] { return model->hasLoaded() && !model->isBusy(); }, 30s);
    }
    // Null if the page's property holds no ConfirmationPrompt.
    ConfirmationPrompt* prompt() const {
        return harness.root()->property("prompt").value<ConfirmationPrompt*>();
    }
    QQuickItem* item(const QString& name) const {
        return QmlHarness::itemBelow(harness.window()->contentItem(), name);
    }
    // A popup is a QObject and no visual item, so the search starts at its contentItem instead of
    // the window's tree. Null if the popup, its content or the named item is absent.
    QQuickItem* inPopup(const QString& name) const {
        QObject* sheet = harness.find(QStringLiteral("confirmationPopup"));
        auto* content = sheet ? sheet->property("contentItem").value<QQuickItem*>() : nullptr;
        return content ? QmlHarness::itemBelow(content, name) : nullptr;
    }
    // Qt reports opened as true only once the opening transition has ended, and as false as soon
    // as closing begins. A wait for true therefore ends with a sheet that is ready for clicks.
    bool sheetOpen() const {
        QObject* sheet = harness.find(QStringLiteral("confirmationPopup"));
        return sheet && sheet->property("opened").toBool();
    }
    QString rowId(const fs::path& path) const { return QString::fromStdString(path.string()); }
    // Holds only while the item is switched on. Afterwards the same path carries the prefix
    // "off:", so this id no longer finds the row.
    QString loginId() const { return QStringLiteral("on:") + rowId(program); }
    // The list as kinds and texts, in order.
    QStringList outline() const {
        QStringList lines;
        for (const QVariant& element : model->elements()) {
            const QVariantMap map = element.toMap();
            const QString kind = map.value("kind").toString();
            // The text sits under a different key for each kind: "title" for titles, "name" for
            // rows, "text" for the others. A row named Tool becomes "row:Tool"; a missing key
            // would leave just "row:".
            lines << kind + QLatin1Char(':') +
                         (kind == "title" ? map.value("title")
                          : kind == "row" ? map.value("name")
                                          : map.value("text"))
                             .toString();
        }
        return lines;
    }
    // Confirms the open sheet and waits for the action and its reload.
    void confirm() {
        QQuickItem* destroy = inPopup(QStringLiteral("destroyButton"));
        QQuickItem* plain = inPopup(QStringLiteral("confirmButton"));
        // Both buttons can exist in the sheet while one is hidden, so visibility decides and not
        // mere presence.
        harness.click(destroy && destroy->isVisible() ? destroy : plain);
        // A failed ASSERT leaves only this function, not the calling test, so callers still check
        // the outcome themselves.
        ASSERT_TRUE(QmlHarness::waitFor([this] { return !sheetOpen(); }));
        // Waiting for an idle model alone could end before the action has begun. An outcome or a
        // result shows that it ran, and the idle state that its reload is over.
        ASSERT_TRUE(QmlHarness::waitFor(
            [this] { return (model->hasOutcome() || model->hasResult()) && !model->isBusy(); }, 30s));
    }
};

TEST(ExtensionsScreen, SectionsThenSwitchingALoginItemOffThroughOneConfirmation) {
    Screen screen;
    ASSERT_TRUE(screen.show());
    ASSERT_TRUE(screen.settled());
    screen.harness.screenshot(QStringLiteral("extensions-1-loaded"));
    const QString note =
        QStringLiteral("note:Programme, die sich selbst für den Start bei der Anmeldung eintragen, legen "
                       "dafür einen Autostart-Eintrag an; auch er steht in dieser Liste.");
    EXPECT_EQ(screen.outline(), (QStringList{
                                    "title:Anmeldeobjekte",
                                    "row:Tool",
                                    note,
                                    "title:Hintergrundobjekte (LaunchAgents und LaunchDaemons)",
                                    "row:com.example.agent",
                                    "title:App-Erweiterungen",
                                    "note:Keine App-Erweiterungen anderer Hersteller.",
                                    "title:Plug-ins und Systemeinstellungs-Bereiche",
                                    "row:Preview",
                                }));

    // A double click asks once: the second press finds the confirmation being prepared or open.
    ConfirmationPrompt* prompt = screen.prompt();
    // Attached before the click so that the first preparation is counted too.
    QSignalSpy opened(prompt, &ConfirmationPrompt::preparedChanged);
    QQuickItem* off = screen.item(QStringLiteral("extensions.switchOff.") + screen.loginId());
    ASSERT_NE(off, nullptr);
    QTest::mouseDClick(screen.harness.window(), Qt::LeftButton, {},
                       off->mapToScene(QPointF(off->width() / 2, off->height() / 2)).toPoint());
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.sheetOpen(); }));
    // Leaves time for a second preparation to show itself; counting right after the sheet opened
    // could miss a late one.
    QTest::qWait(200);
    EXPECT_EQ(opened.count(), 1);
    EXPECT_FALSE(prompt->hasNotice());
    EXPECT_EQ(prompt->prepared()->confirmed.confirmation.title(),
              QStringLiteral("Tool nicht mehr bei der Anmeldung öffnen?"));
    screen.harness.screenshot(QStringLiteral("extensions-2-confirm"));

    screen.confirm();
    screen.harness.screenshot(QStringLiteral("extensions-3-done"));
    ASSERT_TRUE(screen.model->hasOutcome());
    EXPECT_EQ(screen.model->outcome()->kind, ExtensionOutcome::Kind::done);
    QQuickItem* banner = screen.item(QStringLiteral("outcomeText"));
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->property("text").toString(),
              QStringLiteral("Tool öffnet sich nicht mehr bei der Anmeldung."));
    // The lookup itself proves the switch: the path is the same as before, but the row now answers
    // to "off:" instead of "on:".
    QQuickItem* row = screen.item(QStringLiteral("extensionRow.off:") + screen.rowId(screen.program));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(QmlHarness::itemBelow(row, QStringLiteral("offBadge"))->isVisible());
    EXPECT_TRUE(QmlHarness::itemBelow(row, QStringLiteral("extensions.switchOn.off:") +
                                               screen.rowId(screen.program)));

    // A fresh load clears the banner; the action's own reload kept it.
    screen.harness.click(screen.item(QStringLiteral("scanButton")));
    ASSERT_TRUE(screen.settled());
    EXPECT_FALSE(screen.model->hasOutcome());
}

// A login item is named by its own entry: the sheet that asks to switch it off and the banner
// after it show the name as written and set apart from the sentence, fetch nothing, and keep the
// sheet's buttons in the window. (A desktop entry's name holds no line break.)
TEST(ExtensionsScreen, ALoginItemsOwnNameIsShownAsWrittenInTheSheetAndTheBanner) {
    // Lives outside the loop, so the final check for fetches covers all three names.
    testing::HostileNames hostile;
    for (const QString& name :
         {hostile.markup(), testing::HostileNames::turning(), testing::HostileNames::longest()}) {
        SCOPED_TRACE(name.toStdString());
        Screen screen;
        // Overwrites the entry from the constructor before the page loads. The program stays the
        // same, so loginId() still fits.
        writeText(screen.autostart / "tool.desktop",
                  "[Desktop Entry]\nName=" + name.toStdString() + "\nExec=" + screen.program.string() + "\n");
        ASSERT_TRUE(screen.show());
        ASSERT_TRUE(screen.settled());
        QString shown;
        for (const QVariant& element : screen.model->elements())
            if (element.toMap().value("id").toString() == screen.loginId())
                shown = element.toMap().value("name").toString();
        ASSERT_FALSE(shown.isEmpty());
        // The expected name is built from what the list shows, not from the raw input, so sheet
        // and banner are held to the same name as the row.
        const QString isolated = IsolatedText::name(shown);
        screen.harness.click(screen.item(QStringLiteral("extensions.switchOff.") + screen.loginId()));
        ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.sheetOpen(); }, 30s));
        QQuickItem* title = screen.inPopup(QStringLiteral("confirmationTitle"));
        ASSERT_NE(title, nullptr);
        // With Qt's automatic text format, a name containing markup could be rendered as rich
        // text.
        EXPECT_EQ(title->property("textFormat").toInt(), Qt::PlainText);
        EXPECT_EQ(title->property("text").toString(),
                  isolated + QStringLiteral(" nicht mehr bei der Anmeldung öffnen?"));
        const QRectF window(0, 0, screen.harness.window()->width(), screen.harness.window()->height());
        for (const char* each : {"cancelButton", "confirmButton"}) {
            QQuickItem* button = nullptr;
            // Waits because the layout may still be settling. The whole button has to lie inside
            // the window, so a long name that pushes it partly over the edge fails here.
            EXPECT_TRUE(QmlHarness::waitFor([&] {
                button = screen.inPopup(QString::fromLatin1(each));
                return button != nullptr && button->isVisible() &&
                       window.contains(
                           button->mapRectToScene(QRectF(0, 0, button->width(), button->height())));
            })) << each;
        }
        EXPECT_EQ(hostile.guessedTexts(screen.harness.window()->contentItem()), QStringList());
        if (name == hostile.markup())
            screen.harness.screenshot(QStringLiteral("extensions-hostile-name-confirm"));

        screen.confirm();
        QQuickItem* banner = screen.item(QStringLiteral("outcomeText"));
        ASSERT_NE(banner, nullptr);
        EXPECT_EQ(banner->property("textFormat").toInt(), Qt::PlainText);
        EXPECT_EQ(banner->property("text").toString(),
                  isolated + QStringLiteral(" öffnet sich nicht mehr bei der Anmeldung."));
        EXPECT_EQ(hostile.guessedTexts(screen.harness.window()->contentItem()), QStringList());
    }
    EXPECT_FALSE(hostile.fetched());
}

TEST(ExtensionsScreen, ALoginItemWhoseProgramIsGoneKeepsItsPathAndItsSwitch) {
    Screen screen;
    // This path is never created. The entry stands beside the constructor's Tool entry, whose
    // program exists.
    const fs::path gone = screen.homePath / "bin/gone";
    writeText(screen.autostart / "gone.desktop", "[Desktop Entry]\nName=Gone\nExec=" + gone.string() + "\n");
    ASSERT_TRUE(screen.show());
    ASSERT_TRUE(screen.settled());
    screen.harness.screenshot(QStringLiteral("extensions-missing-program"));
    const QString id = QStringLiteral("on:") + screen.rowId(gone);
    QVariantMap row;
    for (const QVariant& element : screen.model->elements())
        if (element.toMap().value("id").toString() == id) row = element.toMap();
    ASSERT_FALSE(row.isEmpty());
    EXPECT_TRUE(row.value("warning").toBool());
    // The home folder is shortened to a tilde: homePath/bin/gone reads ~/bin/gone.
    EXPECT_EQ(row.value("detail").toString(), QStringLiteral("Programm fehlt: ~/bin/gone"));
    QQuickItem* off = screen.item(QStringLiteral("extensions.switchOff.") + id);
    ASSERT_NE(off, nullptr);
    EXPECT_TRUE(off->isVisible());
    // Null means the remove button is not there at all, as opposed to being hidden.
    EXPECT_EQ(screen.item(QStringLiteral("extensions.remove.") + id), nullptr);
}

TEST(ExtensionsScreen, TheLoginItemsButtonSaysWhyTheFolderDoesNotOpen) {
    Screen screen;
    ASSERT_TRUE(screen.show());
    ASSERT_TRUE(screen.settled());
    // The test's desktop has no file manager.
    screen.harness.click(screen.item(QStringLiteral("loginItemsSettings")));
    // Declared outside the wait so that the popup found by its last round can be read afterwards.
    QObject* notice = nullptr;
    ASSERT_TRUE(QmlHarness::waitFor([&] {
        notice = screen.harness.find(QStringLiteral("placeNotice"));
        return notice != nullptr && notice->property("opened").toBool();
    }));
    EXPECT_EQ(notice->property("text").toString(),
              QStringLiteral(
                  "Der Ordner der Anmeldeobjekte lässt sich hier nicht öffnen: Auf diesem System ist "
                  "kein Dateimanager eingerichtet. Die Anmeldeobjekte liegen in „~/.config/autostart“."));
    screen.harness.screenshot(QStringLiteral("extensions-login-items-notice"));
}

TEST(ExtensionsScreen, AnAgentEditedAfterLoadingIsLeftAlone) {
    Screen screen;
    ASSERT_TRUE(screen.show());
    ASSERT_TRUE(screen.settled());
    // An agent's id is its bare file path, without the "on:" prefix of login items.
    screen.harness.click(screen.item(QStringLiteral("extensions.remove.") + screen.rowId(screen.agent)));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.sheetOpen(); }, 30s));
    EXPECT_EQ(screen.prompt()->prepared()->confirmed.confirmation.title(),
              QStringLiteral("com.example.agent in den Papierkorb legen?"));

    // Saved anew by an editor meanwhile: a new file under the same name.
    const std::string edited = job("com.example.agent", "/bin/true");
    // The edit falls between the opened sheet and its confirmation. Writing beside the agent and
    // renaming over it puts a different file at the same path. The label stays the same and only
    // the program differs, so comparing path and label would not reveal the change.
    writeText(screen.agent.string() + ".new", edited);
    fs::rename(screen.agent.string() + ".new", screen.agent);
    screen.confirm();
    screen.harness.screenshot(QStringLiteral("extensions-4-changed"));
    ASSERT_TRUE(screen.model->hasOutcome());
    EXPECT_EQ(screen.model->outcome()->kind, ExtensionOutcome::Kind::changed);
    EXPECT_EQ(screen.item(QStringLiteral("outcomeText"))->property("text").toString(),
              QString::fromStdString(ExtensionOutcome::changedText()));
    EXPECT_FALSE(screen.model->hasResult());
    // The editor's content must survive untouched, neither removed nor put back to what was
    // loaded.
    EXPECT_EQ(readText(screen.agent), edited);
    const fs::path trashFiles = Trash::homeTrash(screen.homePath) / "files";
    // The trash folder may never have been created. Testing for that first also keeps is_empty
    // from throwing on a missing path.
    EXPECT_TRUE(!fs::exists(trashFiles) || fs::is_empty(trashFiles));
}

// Both contents are valid JSON but no usable list: the first is an array instead of an object, the
// second carries version 2. Each must be reported with its file's path, and only the first may be
// offered for setting aside.
TEST(ExtensionsScreen, ProblemsOfTheSwitchedOffList) {
    struct Case {
        const char* name;
        std::string content;
        bool offersSetAside;
    };
    for (const Case& c :
         {Case{"unreadable", "[]", true}, Case{"newer", R"({"version":2,"items":[]})", false}}) {
        SCOPED_TRACE(c.name);
        Screen screen;
        writeText(screen.listFile, c.content);
        ASSERT_TRUE(screen.show());
        ASSERT_TRUE(screen.settled());
        screen.harness.screenshot(QStringLiteral("extensions-5-list-") + QString::fromLatin1(c.name));
        QQuickItem* problem = screen.item(QStringLiteral("problemText"));
        ASSERT_NE(problem, nullptr);
        EXPECT_TRUE(problem->property("text").toString().endsWith(
            QStringLiteral("Datei: ~/disabled-login-items.json")));
        QQuickItem* setAside = screen.item(QStringLiteral("extensions.setAside"));
        ASSERT_NE(setAside, nullptr);
        // The button exists in both cases, so its visibility is what tells them apart.
        EXPECT_EQ(setAside->isVisible(), c.offersSetAside);
        // Loading and showing the problem must leave the file as it was, byte for byte.
        EXPECT_EQ(readText(screen.listFile), c.content);
    }
}

TEST(ExtensionsScreen, AReloadDuringThePreparationOpensNoSheet) {
    Screen screen;
    ASSERT_TRUE(screen.show());
    ASSERT_TRUE(screen.settled());
    // Created only after the first load has settled, so that load stays quick and the listings
    // from here on take two seconds.
    writeText(screen.slow, "");
    ConfirmationPrompt* prompt = screen.prompt();
    // The key joins the row id and the action with a bar, as in "on:<path>|switchOff". The reload
    // follows at once, with no event loop turn between the two calls, so it overtakes the
    // preparation.
    screen.model->ask(prompt, screen.loginId() + QStringLiteral("|switchOff"));
    screen.model->load();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return prompt->hasNotice(); }, 10s));
    EXPECT_EQ(prompt->noticeText(), ConfirmationPrompt::notOpenedNotice());
    EXPECT_FALSE(prompt->isOpen());
    screen.harness.screenshot(QStringLiteral("extensions-6-notice"));
    EXPECT_TRUE(screen.item(QStringLiteral("noticeText"))->isVisible());
    ASSERT_TRUE(screen.settled());
    // Checked again once the reload is over, since a preparation that finishes late must not open
    // the sheet either.
    EXPECT_FALSE(screen.sheetOpen());
}

} // namespace
} // namespace kestrane::ui
