/*
 * Opens the settings view in a real QML window and compares what its controls show with what the
 * shared settings object answers and what a new reader finds in the settings file. A fixture owns
 * the temporary folder, the settings, the app model and the window; tests click items by object
 * name, and the view's models write through to that same settings object. System services such as
 * the autostart entry, the helper and the administrator check come in as replaceable functions, so
 * a test can make them fail or change their answer while the window is open. Stored state and
 * substitutes are mostly set up before the view is shown, and changes that reach the view later
 * are awaited by polling. The ignore list tests add a live workspace, which has to be in place
 * before entries can be added.
 */
#include "app/core/IgnoreList.h"
#include "app/core/settings/OpenAtLogin.h"
#include "app/core/settings/UserDefaults.h"
#include "app/shell/AppCommands.h"
#include "app/shell/AppUpdater.h"
#include "app/shell/GeneralSettingsModel.h"
#include "app/shell/IgnoreListSettingsModel.h"
#include "app/shell/SettingsModel.h"
#include "engine/cleanup/ScanContext.h"
#include "tests/app/shell/ShellWindowFixture.h"
#include "tests/fixtures/ForeignFolders.h"
#include "tests/fixtures/Unprivileged.h"
#include "tests/support/gui/HostileNames.h"

#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrane::testing {
namespace {

// Decimal gigabytes, not powers of two. 64 bits are needed: 15 * GB is 15,000,000,000, more than a
// 32-bit integer holds.
constexpr std::int64_t GB = 1'000'000'000;

// Settings with two junk categories over defaults in a temporary folder, the commands over the same
// defaults (opening the settings only records that it ran), and the settings view in a window.
struct SettingsFixture {
    // The order of the members matters: each initialiser uses those above it, the folder's path
    // for the defaults, the defaults for the settings, the settings for the app model. Destruction
    // runs the other way round.
    TempDir folder{"settings"};
    UserDefaults defaults{folder / "defaults.json"};
    AppSettings settings{
        defaults, [] { return std::optional<std::int64_t>(); },
        [] {
            // The ids come back in the row names, category.caches and category.logs, and in the
            // stored set of disabled categories, so tests don't depend on the categories of the
            // live system.
            return std::vector<AppSettings::JunkCategory>{{"caches", "Caches"}, {"logs", "Protokolle"}};
        }};
    // Works on the settings object above, so after a click in the view a test can ask settings
    // directly for the result.
    ui::AppModel app{settings};
    // The empty map stands for a build without an update configuration, which is what makes the
    // automatic updates row stand down in the notch test.
    ui::AppUpdater updater{QVariantMap{}};
    int settingsOpened = 0;
    // The action captures this, so the fixture must stay where it was constructed; a copy or a
    // move would count in the wrong object.
    ui::AppCommands commands{defaults, updater,
                             ui::AppCommands::Actions{.openSettings = [this] { ++settingsOpened; }}};
    // A General tab's model over substitutes; it outlives the view that shows it.
    std::unique_ptr<ui::GeneralSettingsModel> general;
    // Declared last so that it is destroyed first: the window holds plain pointers to the app
    // model, updater, commands and general model, and must be gone before they are.
    QmlHarness harness;

    // Call this before showView and pass the result on. A second call destroys the model of the
    // first one, to which a view already shown would still point.
    ui::GeneralSettingsModel* substitute(ui::GeneralSettingsModel::Services operations) {
        general = std::make_unique<ui::GeneralSettingsModel>(std::move(operations));
        return general.get();
    }

    // Tabs count from 0: general, scan, notifications, ignore list. Without a model the general
    // property is left out altogether instead of being set to null, and the view then works on the
    // real system: the login switch test relies on this to create a real autostart entry. Callers
    // check the returned window for null before they look for items in it.
    QQuickWindow* showView(ui::GeneralSettingsModel* model = nullptr, int tab = 0) {
        QVariantMap properties{{QStringLiteral("appModel"), QVariant::fromValue(&app)},
                               {QStringLiteral("updater"), QVariant::fromValue(&updater)},
                               {QStringLiteral("commands"), QVariant::fromValue(&commands)},
                               {QStringLiteral("currentTab"), tab}};
        if (model != nullptr) properties.insert(QStringLiteral("general"), QVariant::fromValue(model));
        return harness.show(QStringLiteral("import Kestrane.Shell\nSettingsView {}"), properties,
                            QSize(640, 500));
    }

    // Needs a window that has been shown. A name that matches nothing gives null, which visible()
    // turns into false, while text(), switchOn() and switchEnabled() dereference the result at
    // once and so need a name that is known to exist.
    QQuickItem* item(const QString& name) const {
        return QmlHarness::itemBelow(harness.window()->contentItem(), name);
    }
    // A missing item and a hidden one both count as not visible, so a page that is not created yet
    // needs no special case. Qt takes hidden parents into account here, but an item scrolled out
    // of the view still counts as visible; clicking it needs scrolling first.
    bool visible(const QString& name) const {
        const QQuickItem* found = item(name);
        return found != nullptr && found->isVisible();
    }
    QString text(const QString& name) const { return item(name)->property("text").toString(); }
    // Clicks the switch of a settings row.
    void toggle(const QString& row) { harness.click(item(row + QStringLiteral("Switch"))); }
    // The switch is found by the row's name plus "Switch": the row lowSpaceToggle has the switch
    // lowSpaceToggleSwitch, and settings.notchIsland has settings.notchIslandSwitch.
    bool switchOn(const QString& row) const {
        return item(row + QStringLiteral("Switch"))->property("checked").toBool();
    }
    bool switchEnabled(const QString& row) const {
        return item(row + QStringLiteral("Switch"))->property("enabled").toBool();
    }

    // What a fresh reader of the settings file finds: every write has reached it at once.
    std::optional<PreferenceValue> stored(std::string_view key) const {
        // Built anew for each call, so the answer comes from the file and not from what the
        // defaults member holds in memory.
        UserDefaults reader(folder / "defaults.json");
        return reader.object(key);
    }
};

// The fixture is a separate struct without the test base class, so that the ignore list tests can
// extend it. GoogleTest constructs a new object per test, which gives each one its own folder,
// settings and window.
class SettingsWindow : public ::testing::Test, public SettingsFixture {};

// A system that changes nothing: no autostart entry, no helper, an administrator.
ui::GeneralSettingsModel::Services quietSystem() {
    // Every service has an answer here, so a test replaces just the ones it is about. The result
    // is returned by value, and changing it leaves other tests alone.
    return {.opensAtLogin = [] { return false; },
            .setOpensAtLogin = [](bool) {},
            .helperStatus = [] { return HelperStatus::notFound; },
            .helperBundled = [] { return false; },
            .userIsAdmin = [] { return true; },
            .unregisterHelper = [] {},
            .approveHelper = [] {},
            .applyService = [](HelperStatus, bool) {},
            .adminMissing = [] { return std::optional<std::string>(); }};
}

// Runs the choice of note as a plain function, without a window. The order shows where several
// conditions hold at once: with all areas off the note about the areas wins, whether or not a
// category is on.
TEST(SettingsNotes, TheScanTabPicksTheFirstNoteThatHolds) {
    using A = AppArea;
    // One input of scanNote and the note expected for it: the areas a scan would cover, the areas
    // switched off, and whether some junk category is on. No note at all is nullopt, not an empty
    // string.
    struct Case {
        std::vector<AppArea> covered;
        std::set<AppArea> disabled;
        bool anyJunk;
        std::optional<QString> note;
    };
    // In the first row junk is the one area left on but has no category, so nothing is covered and
    // the note blames the categories. In the fourth other areas are still covered, so the note
    // merely says that junk is left out. In the fifth junk itself is off, and the categories being
    // off is then no news: no note.
    const Case cases[] = {
        {{},
         {A::protection, A::updates},
         false,
         QStringLiteral(
             "Vezod Edav hat nichts zu prüfen: Systemmüll ist an, aber alle seine Kategorien sind aus.")},
        {{},
         {A::systemJunk, A::protection, A::updates},
         true,
         QStringLiteral("Vezod Edav hat nichts zu prüfen, solange alle Bereiche aus sind.")},
        {{},
         {A::systemJunk, A::protection, A::updates},
         false,
         QStringLiteral("Vezod Edav hat nichts zu prüfen, solange alle Bereiche aus sind.")},
        {{A::protection, A::updates},
         {},
         false,
         QStringLiteral("Vezod Edav lässt den Systemmüll aus, solange alle seine Kategorien aus sind.")},
        {{A::protection}, {A::systemJunk, A::updates}, false, std::nullopt},
        {{A::systemJunk, A::protection, A::updates}, {}, true, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::SettingsModel::scanNote(c.covered, c.disabled, c.anyJunk), c.note)
            << c.note.value_or(QStringLiteral("none")).toStdString();
}

// The stored value is inserted at its place in the order, not appended, so that the picker stays
// sorted.
TEST(SettingsNotes, AStoredThresholdOffTheListIsOfferedInSizeOrder) {
    const std::vector<std::int64_t> options{2 * GB, 5 * GB, 10 * GB, 20 * GB};
    // 15 GB lies between 10 and 20 GB and becomes the fourth of five options.
    EXPECT_EQ(ui::SettingsModel::offeredThresholds(15 * GB, options),
              (std::vector<std::int64_t>{2 * GB, 5 * GB, 10 * GB, 15 * GB, 20 * GB}));
    // A value below the smallest option goes to the front, however odd it is: one byte is offered
    // as it is stored.
    EXPECT_EQ(ui::SettingsModel::offeredThresholds(1, options),
              (std::vector<std::int64_t>{1, 2 * GB, 5 * GB, 10 * GB, 20 * GB}));
    // A value that is already on the list adds nothing; a duplicate would show the same size twice
    // in the picker.
    EXPECT_EQ(ui::SettingsModel::offeredThresholds(5 * GB, options), options);
}

TEST_F(SettingsWindow, OpensWithItsFourTabs) {
    // Shows the window component itself, not the view inside a test window. No size is passed,
    // unlike in showView, and the size is then checked against 640 by 500.
    QQuickWindow* window = harness.show(QStringLiteral("import Kestrane.Shell\nSettingsWindow {}"),
                                        {{QStringLiteral("appModel"), QVariant::fromValue(&app)},
                                         {QStringLiteral("updater"), QVariant::fromValue(&updater)},
                                         {QStringLiteral("commands"), QVariant::fromValue(&commands)}});
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->title(), QStringLiteral("Einstellungen"));
    EXPECT_EQ(window->size(), QSize(640, 500));
    // The three lists run parallel to the tabs: entry 2 of each belongs to settingsTab.2. A new
    // tab needs an entry at the same place in all of them, and a higher bound in the loop.
    const QStringList titles{QStringLiteral("Allgemein"), QStringLiteral("Scan"),
                             QStringLiteral("Mitteilungen"), QStringLiteral("Ignorierliste")};
    const QStringList pages{QStringLiteral("generalSettings"), QStringLiteral("scanSettings"),
                            QStringLiteral("notificationSettings"), QStringLiteral("ignoreListSettings")};
    const QStringList shots{QStringLiteral("settings-general"), QStringLiteral("settings-scan"),
                            QStringLiteral("settings-notifications"), QStringLiteral("settings-ignore-list")};
    for (int index = 0; index < 4; ++index) {
        QQuickItem* tab = item(QStringLiteral("settingsTab.%1").arg(index));
        ASSERT_NE(tab, nullptr);
        // Reads the title from the data the tab was created with, so the check does not depend on
        // how the tab draws it.
        EXPECT_EQ(tab->property("modelData").toMap().value(QStringLiteral("title")).toString(),
                  titles[index]);
        harness.click(tab);
        // The page may appear some time after the click, hence the polling; the pages that must be
        // gone are checked once the new one is there.
        EXPECT_TRUE(QmlHarness::waitFor([&] { return visible(pages[index]); })) << pages[index].toStdString();
        for (const QString& other : pages)
            if (other != pages[index]) {
                EXPECT_FALSE(visible(other)) << other.toStdString();
            }
        harness.screenshot(shots[index]);
    }
}

// Each switch stands level with its title, and a tab's switches stand in one trailing column,
// with the pickers of the "Mitteilungen" thresholds to their left.
TEST_F(SettingsWindow, SwitchesStandLevelWithTheirTitlesInOneColumn) {
    ASSERT_NE(showView(nullptr, 0), nullptr);
    // Just the general and the notifications tab are measured here.
    for (const int tab : {0, 2}) {
        SCOPED_TRACE(tab);
        harness.click(item(QStringLiteral("settingsTab.%1").arg(tab)));
        ASSERT_TRUE(QmlHarness::waitFor([&] {
            return visible(tab == 0 ? QStringLiteral("generalSettings")
                                    : QStringLiteral("notificationSettings"));
        }));
        // A visible page may still be moving or laying out its rows. The wait keeps the event loop
        // running so that the positions measured below are final ones.
        QTest::qWait(200);
        const QList<QQuickItem*> switches =
            QmlHarness::itemsBelow(harness.window()->contentItem(), [](QQuickItem* child) {
                // The class name of a type written in QML carries a generated suffix after the
                // type's name, so the start of the name is compared and not the whole.
                return child->isVisible() &&
                       QString::fromLatin1(child->metaObject()->className()).startsWith("SwitchToggle");
            });
        // Keeps the loop below from passing because it found nothing, and makes the call to
        // first() valid.
        ASSERT_GT(switches.size(), 2);
        // The trailing edge of the first switch, in scene coordinates because the switches have
        // different parents. It is the measure for the rest, which may differ by one pixel.
        const qreal column = switches.first()->mapToScene(QPointF(switches.first()->width(), 0)).x();
        for (QQuickItem* toggle : switches) {
            const std::string name = toggle->objectName().toStdString();
            EXPECT_NEAR(toggle->mapToScene(QPointF(toggle->width(), 0)).x(), column, 1) << name;
            // Gets from the switch to its title by name: lowSpaceToggleSwitch loses "Switch" and
            // then "Toggle" and gives lowSpaceTitle, while reminderSwitch loses "Switch" alone and
            // gives reminderTitle.
            QString row = toggle->objectName();
            row.chop(QStringLiteral("Switch").size());
            if (row.endsWith(QStringLiteral("Toggle"))) row.chop(QStringLiteral("Toggle").size());
            QQuickItem* title = item(row + QStringLiteral("Title"));
            // Rows without such a title are left out, and so are titles that wrap: half their text
            // height would lie between lines, not on the line the switch is compared with.
            if (title == nullptr || title->property("lineCount").toInt() != 1) continue;
            // Where the title's line stands, whatever height its item has.
            const qreal line = title->property("contentHeight").toReal();
            EXPECT_NEAR(toggle->mapToScene(QPointF(0, toggle->height() / 2)).y(),
                        title->mapToScene(QPointF(0, line / 2)).y(), 2)
                << name;
        }
        for (const char* picker : {"lowSpacePicker", "fullTrashPicker", "reminderPicker"}) {
            QQuickItem* found = item(QString::fromLatin1(picker));
            if (tab == 2 && found != nullptr) {
                // Both values are trailing edges, so the picker has to end more than 30 pixels
                // before the switches do.
                EXPECT_LT(found->mapToScene(QPointF(found->width(), 0)).x(), column - 30) << picker;
            }
        }
        harness.screenshot(tab == 0 ? QStringLiteral("settings-general-switches")
                                    : QStringLiteral("settings-notifications-switches"));
    }
}

TEST_F(SettingsWindow, ScanSwitchesWriteAtOnceAndTheNotesFollow) {
    ASSERT_NE(showView(nullptr, 1), nullptr);
    const QString junkCategoriesOff =
        QStringLiteral("Vezod Edav lässt den Systemmüll aus, solange alle seine Kategorien aus sind.");

    // Both categories start switched on, so one click each turns them off. The stored key lists
    // what is off, not what is on.
    toggle(QStringLiteral("category.caches"));
    toggle(QStringLiteral("category.logs"));
    ASSERT_TRUE(stored("JunkDisabledCategories").has_value());
    EXPECT_EQ(settings.disabledJunkCategories(), (std::set<std::string>{"caches", "logs"}));
    EXPECT_FALSE(switchOn(QStringLiteral("category.logs")));
    // All areas on, every category off: the footer and the note about the junk.
    EXPECT_TRUE(visible(QStringLiteral("scanNote")));
    EXPECT_EQ(text(QStringLiteral("scanNote")), junkCategoriesOff);
    harness.screenshot(QStringLiteral("settings-scan-categories-off"));

    // Only the junk left on: nothing to check although the junk is on.
    for (const AppArea area : {AppArea::protection, AppArea::updates}) {
        // A build need not offer both areas, so a row that is missing is skipped. The assertion
        // after the loop needs at least one of them, because the key is written by the first area
        // switched.
        const QString row = QStringLiteral("area.") + QString::fromUtf8(toString(area).data());
        if (item(row) != nullptr) toggle(row);
    }
    ASSERT_TRUE(stored("VezodEdavDisabledAreas").has_value());
    // Where a row was missing, its area is still on and the scan would still have something to
    // check; the note is therefore compared only when no area is left.
    if (settings.vezodEdavAreas().empty()) {
        EXPECT_EQ(
            text(QStringLiteral("scanNote")),
            QStringLiteral(
                "Vezod Edav hat nichts zu prüfen: Systemmüll ist an, aber alle seine Kategorien sind aus."));
    }

    // Every area off: whatever the categories.
    toggle(QStringLiteral("area.systemJunk"));
    // Now both conditions hold, no area and no category on, and the note about the areas takes
    // precedence, as in the table of the scan note test.
    EXPECT_EQ(text(QStringLiteral("scanNote")),
              QStringLiteral("Vezod Edav hat nichts zu prüfen, solange alle Bereiche aus sind."));

    // "Alle an" switches the categories on and leaves the areas off.
    const auto areasBefore = settings.disabledVezodEdavAreas();
    // The set of disabled areas was copied just before, so the comparison after the click shows
    // that the button touches the categories alone.
    harness.click(item(QStringLiteral("allCategoriesOn")));
    EXPECT_TRUE(settings.disabledJunkCategories().empty());
    EXPECT_EQ(settings.disabledVezodEdavAreas(), areasBefore);
    EXPECT_TRUE(switchOn(QStringLiteral("category.caches")));
    EXPECT_EQ(text(QStringLiteral("scanNote")),
              QStringLiteral("Vezod Edav hat nichts zu prüfen, solange alle Bereiche aus sind."));

    // Junk is on again and so are its categories, so nothing is left to point out, although the
    // other areas were switched off above.
    toggle(QStringLiteral("area.systemJunk"));
    EXPECT_FALSE(visible(QStringLiteral("scanNote")));
}

// The settings' folder another account's: the window names the folder it does not use and why,
// and nothing is written there.
TEST_F(SettingsWindow, AFolderOfAnotherAccountIsNamedAndNotWrittenAsRoot) {
    // Giving the folder to another account with chown takes root.
    KESTRANE_REQUIRE_ROOT();
    ASSERT_NE(showView(nullptr, 1), nullptr);
    EXPECT_FALSE(visible(QStringLiteral("settingsStoreRefusal")));
    // Done after the view is open and before anything is written, so the refusal has to come from
    // the write and not from opening the settings. Root can write to a folder whoever owns it;
    // that no file appears therefore shows that the owner is checked, not that the system turned
    // the write down.
    ASSERT_EQ(::chown(folder.path().c_str(), victimAccount, victimAccount), 0);
    toggle(QStringLiteral("category.caches"));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return visible(QStringLiteral("settingsStoreRefusal")); }));
    const QString refusal = text(QStringLiteral("settingsStoreRefusal"));
    EXPECT_TRUE(refusal.contains(QString::fromStdString(folder.path().string()))) << refusal.toStdString();
    EXPECT_TRUE(refusal.contains(QStringLiteral("gehört einem anderen Benutzer"))) << refusal.toStdString();
    EXPECT_FALSE(std::filesystem::exists(folder / "defaults.json"));
    harness.screenshot(QStringLiteral("settings-folder-refused"));
}

TEST_F(SettingsWindow, AnAreaThisBuildDoesNotOfferKeepsItsStoredEntry) {
    // An area no switch shows stays in the stored set when another area is switched.
    settings.setDisabledVezodEdavAreas({AppArea::storage});
    // Offers a single area, so storage has no switch here although it is in the stored set. The
    // second argument is what offersChrome() answers at the end.
    ui::SettingsModel model({AppArea::systemJunk}, false);
    model.setAppModel(&app);
    EXPECT_EQ(model.areas().size(), 1);
    model.setAreaOn(QStringLiteral("systemJunk"), false);
    // The model changes just its own entry in the stored set: storage plus systemJunk after
    // switching off, storage alone after switching on again. Writing the set from the visible
    // switches would lose storage.
    EXPECT_EQ(settings.disabledVezodEdavAreas(), (std::set<AppArea>{AppArea::storage, AppArea::systemJunk}));
    model.setAreaOn(QStringLiteral("systemJunk"), true);
    EXPECT_EQ(settings.disabledVezodEdavAreas(), (std::set<AppArea>{AppArea::storage}));
    EXPECT_FALSE(model.offersChrome());
}

TEST_F(SettingsWindow, AStoredFifteenGigabyteThresholdIsAnEighthOptionUntilAnotherIsChosen) {
    // Both values are stored before the view opens, so the picker has to find the odd threshold
    // and the disabled state at its start.
    settings.setLowSpaceThreshold(15 * GB);
    settings.setWarnsLowSpace(false);
    ASSERT_NE(showView(nullptr, 2), nullptr);
    QQuickItem* picker = item(QStringLiteral("lowSpacePicker"));
    ASSERT_NE(picker, nullptr);
    // Seven regular options and the stored one. Index 3 means that three smaller sizes stand
    // before 15 GB, and index 4, chosen below, is 20 GB.
    EXPECT_EQ(picker->property("count").toInt(), 8);
    EXPECT_EQ(picker->property("currentIndex").toInt(), 3);
    EXPECT_EQ(picker->property("currentValue").toLongLong(), 15 * GB);
    // Off: the picker is disabled and still shows the stored threshold.
    EXPECT_FALSE(picker->property("enabled").toBool());
    harness.screenshot(QStringLiteral("settings-notifications-fifteen"));

    toggle(QStringLiteral("lowSpaceToggle"));
    EXPECT_TRUE(settings.warnsLowSpace());
    EXPECT_EQ(stored("LowSpaceAlertEnabled")->boolean(), true);
    EXPECT_TRUE(picker->property("enabled").toBool());
    // Emits the picker's signal as a user's choice would, without opening its popup. The index
    // refers to the list that still contains 15 GB. Once 20 GB is stored, 15 GB drops out, the
    // count falls to 7 and 20 GB moves up one place, yet the picker has to go on showing it.
    QMetaObject::invokeMethod(picker, "activated", Q_ARG(int, 4));
    EXPECT_EQ(settings.lowSpaceThreshold(), 20 * GB);
    EXPECT_EQ(picker->property("count").toInt(), 7);
    EXPECT_EQ(picker->property("currentValue").toLongLong(), 20 * GB);

    // The other switches write their keys at once too.
    struct Row {
        const char* row;
        const char* key;
    };
    // The first name is the row's, to which "Switch" is added, the second the key in the settings
    // file. Some rows end in "Toggle" and some do not.
    for (const Row& r :
         {Row{"fastShrink", "FastShrinkAlertEnabled"}, Row{"fullTrashToggle", "TrashSizeAlertEnabled"},
          Row{"reminder", "VezodEdavReminderEnabled"}}) {
        // Remembers the state and expects its opposite, so the test holds whatever the switch's
        // default is.
        const bool before = switchOn(QString::fromUtf8(r.row));
        toggle(QString::fromUtf8(r.row));
        ASSERT_TRUE(stored(r.key).has_value()) << r.key;
        EXPECT_EQ(stored(r.key)->boolean(), !before) << r.key;
    }
    // The reminder picker is off with its switch.
    EXPECT_EQ(item(QStringLiteral("reminderPicker"))->property("enabled").toBool(),
              settings.remindsVezodEdav());
}

TEST_F(SettingsWindow, TheLoginSwitchCreatesAndRemovesTheAutostartEntry) {
    ASSERT_NE(showView(), nullptr);
    // This test works on the real autostart entry, so it has to start without one. The second
    // click below removes the entry again.
    ASSERT_FALSE(OpenAtLogin::isSet());
    EXPECT_FALSE(switchOn(QStringLiteral("openAtLogin")));
    // The style of the start can be chosen only while the app opens at login, so the picker's
    // enabled state has to follow the switch both here and after the first click.
    EXPECT_FALSE(item(QStringLiteral("loginStyle"))->property("enabled").toBool());

    toggle(QStringLiteral("openAtLogin"));
    EXPECT_TRUE(OpenAtLogin::isSet());
    EXPECT_TRUE(switchOn(QStringLiteral("openAtLogin")));
    EXPECT_TRUE(item(QStringLiteral("loginStyle"))->property("enabled").toBool());
    harness.screenshot(QStringLiteral("settings-general-login"));

    toggle(QStringLiteral("openAtLogin"));
    EXPECT_FALSE(OpenAtLogin::isSet());
    EXPECT_FALSE(switchOn(QStringLiteral("openAtLogin")));
    EXPECT_FALSE(visible(QStringLiteral("loginProblem")));
}

TEST_F(SettingsWindow, ARefusedLoginSwitchSaysSoAndShowsWhatTheSystemHolds) {
    auto refusing = quietSystem();
    // The setter throws while opensAtLogin keeps answering false. After the click the switch must
    // therefore show the system's answer, off, and not the state the user asked for.
    refusing.setOpensAtLogin = [](bool) { throw std::runtime_error("Kein Zugriff"); };
    substitute(std::move(refusing));
    ASSERT_NE(showView(general.get()), nullptr);
    toggle(QStringLiteral("openAtLogin"));
    EXPECT_FALSE(switchOn(QStringLiteral("openAtLogin")));
    ASSERT_TRUE(visible(QStringLiteral("loginProblem")));
    // The exception's text is appended to a fixed German sentence, so the message thrown should
    // read well after a colon.
    EXPECT_EQ(
        text(QStringLiteral("loginProblem")),
        QStringLiteral("Der Eintrag für den Start bei der Anmeldung ließ sich nicht ändern: Kein Zugriff"));
}

TEST_F(SettingsWindow, WithoutTheMonitorTheDockSwitchAndLoginStyleStandDownAndKeepTheirChoices) {
    auto opening = quietSystem();
    // The login style can be chosen only while the app opens at login, so the system says that it
    // does.
    opening.opensAtLogin = [] { return true; };
    substitute(std::move(opening));
    ASSERT_NE(showView(general.get()), nullptr);
    QQuickItem* style = item(QStringLiteral("loginStyle"));
    toggle(QStringLiteral("dockIcon"));
    // Index 1 is stored as the text menuBar, and index 0 is what the picker falls back to below
    // while the monitor is off.
    QMetaObject::invokeMethod(style, "activated", Q_ARG(int, 1));
    // The value could be missing a text, in which case the pointer is null; comparing with an
    // empty string then fails the check instead of crashing the test.
    EXPECT_EQ(stored("LoginStartStyle")->text() != nullptr ? *stored("LoginStartStyle")->text() : "",
              "menuBar");
    EXPECT_TRUE(switchOn(QStringLiteral("dockIcon")));

    toggle(QStringLiteral("menuBarMonitor"));
    EXPECT_EQ(stored("ShowsMenuBarMonitor")->boolean(), false);
    EXPECT_FALSE(switchOn(QStringLiteral("dockIcon")));
    EXPECT_FALSE(switchEnabled(QStringLiteral("dockIcon")));
    EXPECT_EQ(style->property("currentIndex").toInt(), 0);
    EXPECT_FALSE(style->property("enabled").toBool());
    EXPECT_EQ(text(QStringLiteral("dockIconHelp")),
              QStringLiteral("Braucht den Monitor in der Menüleiste: über ihn öffnest du Kestrane wieder."));
    // What is shown and what is stored part here on purpose: the switch reads off and the picker
    // index 0, while the file keeps true and menuBar. That is what lets both come back when the
    // monitor is switched on again.
    EXPECT_EQ(stored("HidesDockIconInBackground")->boolean(), true);
    EXPECT_EQ(*stored("LoginStartStyle")->text(), "menuBar");
    harness.screenshot(QStringLiteral("settings-general-no-monitor"));

    toggle(QStringLiteral("menuBarMonitor"));
    EXPECT_TRUE(switchOn(QStringLiteral("dockIcon")));
    EXPECT_EQ(style->property("currentIndex").toInt(), 1);
}

TEST_F(SettingsWindow, TheNotchSwitchStoresYesOrNoAndItsHelpFollowsTheScreens) {
    ASSERT_NE(showView(), nullptr);
    // The setting has three states. As long as nobody has chosen it is nullopt, which the switch
    // shows as off.
    ASSERT_FALSE(settings.notchIsland().has_value());
    EXPECT_FALSE(switchOn(QStringLiteral("settings.notchIsland")));
    EXPECT_TRUE(
        text(QStringLiteral("notchIslandHelp")).startsWith(QStringLiteral("Gerade bietet kein Bildschirm")));
    // Two clicks, on and off again. The result has to be a stored false, which is a decision, and
    // not a return to the undecided state.
    toggle(QStringLiteral("settings.notchIsland"));
    toggle(QStringLiteral("settings.notchIsland"));
    EXPECT_EQ(settings.notchIsland(), std::optional<bool>(false));
    EXPECT_EQ(stored("NotchIsland")->boolean(), false);

    // Set on the view directly, as the screens of the test machine can't be relied on. The help
    // text changes with it, and the switch can be used either way.
    harness.root()->setProperty("screensHaveNotch", true);
    EXPECT_TRUE(text(QStringLiteral("notchIslandHelp")).startsWith(QStringLiteral("Zeigt an der Kamera")));
    EXPECT_TRUE(switchEnabled(QStringLiteral("settings.notchIsland")));

    // A Wayland session cannot place the island: the switch is off and disabled and says why; the
    // stored choice stays for another session.
    toggle(QStringLiteral("settings.notchIsland"));
    // The switch has to be on before the session changes; otherwise reading off afterwards would
    // prove nothing.
    ASSERT_TRUE(switchOn(QStringLiteral("settings.notchIsland")));
    // A switch that stands down: off, disabled, and its help says why.
    const auto standsDown = [&](const char* row, const char* help, const QString& why) {
        EXPECT_FALSE(switchOn(QString::fromLatin1(row))) << row;
        EXPECT_FALSE(switchEnabled(QString::fromLatin1(row))) << row;
        EXPECT_EQ(text(QString::fromLatin1(help)), why) << row;
    };
    harness.root()->setProperty("sessionPlacesIsland", false);
    standsDown(
        "settings.notchIsland", "notchIslandHelp",
        QStringLiteral("Auf einer Wayland-Sitzung kann Kestrane kein Fenster an den oberen Bildschirmrand "
                       "setzen, deshalb erscheint die Insel hier nicht."));
    // Standing down changes the display alone. The stored true brings the switch back on as soon
    // as the session can place the island again.
    EXPECT_EQ(settings.notchIsland(), std::optional<bool>(true));
    harness.root()->setProperty("sessionPlacesIsland", true);
    EXPECT_TRUE(switchOn(QStringLiteral("settings.notchIsland")));

    // Motion: one option per case, written at once.
    QQuickItem* motion = item(QStringLiteral("motion"));
    // Index 2 is the setting off, written to the file as text and not as a number.
    EXPECT_EQ(motion->property("count").toInt(), 3);
    QMetaObject::invokeMethod(motion, "activated", Q_ARG(int, 2));
    EXPECT_EQ(settings.motion(), MotionSetting::off);
    EXPECT_EQ(*stored("ReduceMotion")->text(), "off");

    // No update configuration: the switch is off and disabled, and says that no source is set up.
    standsDown(
        "automaticUpdates", "updatesHelp",
        QStringLiteral("Für diese Kestrane-App ist keine Quelle für Updates eingerichtet, deshalb sucht "
                       "sie nicht danach."));
}

TEST_F(SettingsWindow, TheHelperRowsFollowTheStatusAndTheServiceFollowsOnlyAChange) {
    // What the system reports, followed by what the rows must show. Label and button are compared
    // only if the row is visible, and an empty helpStart leaves the help text unchecked.
    struct Case {
        HelperStatus status;
        bool bundled, admin;
        bool row;
        QString label, button;
        QString helpStart;
    };
    // The first and the last case both hide the row, for different reasons: without a bundled
    // helper there is nothing to set up, and without administrator rights the row gives way to a
    // note.
    const Case cases[] = {
        {HelperStatus::notFound, false, true, false, {}, {}, QStringLiteral("Nur in einer ausgelieferten")},
        {HelperStatus::notRegistered, true, true, true,
         QStringLiteral("Das System fragt bei jedem Schritt nach dem Passwort"),
         QStringLiteral("Helfer einrichten"), QStringLiteral("Mit dem Helfer gibst du")},
        {HelperStatus::enabled, true, true, true,
         QStringLiteral("Helfer aktiv: Das System fragt nicht mehr bei jedem Schritt nach dem Passwort"),
         QStringLiteral("Entfernen"), QStringLiteral("Kestrane führt Schritte")},
        {HelperStatus::requiresApproval, true, true, true, QStringLiteral("Wartet auf deine Freigabe"),
         QStringLiteral("Freigeben"), QStringLiteral("Der Helfer liegt bereit")},
        {HelperStatus::enabled, true, false, false, {}, {}, {}},
    };
    for (const Case& c : cases) {
        // The service captures this variable by reference, so assigning to it later changes what
        // the system reports to a model that already exists.
        HelperStatus status = c.status;
        std::vector<HelperStatus> applied;
        auto system = quietSystem();
        system.helperStatus = [&] { return status; };
        system.helperBundled = [&] { return c.bundled; };
        system.userIsAdmin = [&] { return c.admin; };
        system.applyService = [&](HelperStatus s, bool) { applied.push_back(s); };
        // Declared before the harness below, so that the window is destroyed first and does not
        // outlive the model it points to.
        ui::GeneralSettingsModel model(std::move(system));
        QmlHarness own;
        ASSERT_NE(own.show(QStringLiteral("import Kestrane.Shell\nSettingsView {}"),
                           {{QStringLiteral("appModel"), QVariant::fromValue(&app)},
                            {QStringLiteral("general"), QVariant::fromValue(&model)}},
                           QSize(640, 500)),
                  nullptr);
        auto ownItem = [&](const char* name) {
            return QmlHarness::itemBelow(own.window()->contentItem(), QString::fromUtf8(name));
        };
        const std::string what = std::string(toString(c.status)) + (c.admin ? "" : " (no admin)");
        EXPECT_EQ(ownItem("helperRow")->isVisible(), c.row) << what;
        // The note for people without administrator rights appears only where there is a helper to
        // speak of: in the last case, not in the first.
        EXPECT_EQ(ownItem("helperAdminOnly")->isVisible(), c.bundled && !c.admin) << what;
        if (c.row) {
            EXPECT_EQ(ownItem("helperLabel")->property("text").toString(), c.label) << what;
            EXPECT_EQ(ownItem("helperButton")->property("text").toString(), c.button) << what;
        }
        if (!c.helpStart.isEmpty()) {
            EXPECT_TRUE(ownItem("helperHelp")->property("text").toString().startsWith(c.helpStart)) << what;
        }
        // The refresh leaves the service alone while the status holds, and follows a change once.
        model.refresh();
        model.refresh();
        EXPECT_TRUE(applied.empty()) << what;
        // Picks a status that differs from the case's own: notRegistered becomes enabled, anything
        // else becomes notRegistered. Without a real change the model would have nothing to pass
        // on.
        status =
            HelperStatus::notRegistered == c.status ? HelperStatus::enabled : HelperStatus::notRegistered;
        model.refresh();
        model.refresh();
        EXPECT_EQ(applied, std::vector<HelperStatus>{status}) << what;
    }
}

TEST_F(SettingsWindow, RemovingTheHelperReadsTheStatusAgainAndShowsAFailureAsItIs) {
    HelperStatus status = HelperStatus::enabled;
    bool fails = true;
    auto system = quietSystem();
    system.helperStatus = [&] { return status; };
    system.helperBundled = [] { return true; };
    // While fails is set the status stays enabled, as after a prompt the user dismissed. With it
    // cleared the removal succeeds and the system reports notRegistered.
    system.unregisterHelper = [&] {
        if (fails) throw std::runtime_error("Abgebrochen.");
        status = HelperStatus::notRegistered;
    };
    substitute(std::move(system));
    ASSERT_NE(showView(general.get()), nullptr);
    // The helper rows lie below the first screenful.
    QQuickItem* tab = item(QStringLiteral("generalSettings"));
    // A click goes to a position in the window, so the button has to be in view. The height of the
    // content less that of the view is the offset at which the last part shows.
    tab->setProperty("contentY", tab->property("contentHeight").toReal() - tab->height());
    harness.click(item(QStringLiteral("helperButton")));
    // The step may still be running when the click returns; the message and the status are read
    // once the model is no longer busy.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return !general->helperBusy(); }));
    // The exception's text stands alone here, without the introduction that a refused login switch
    // puts before it.
    EXPECT_EQ(text(QStringLiteral("helperProblem")), QStringLiteral("Abgebrochen."));
    EXPECT_EQ(general->helperStatus(), HelperStatus::enabled);

    fails = false;
    harness.click(item(QStringLiteral("helperButton")));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return !general->helperBusy(); }));
    EXPECT_FALSE(visible(QStringLiteral("helperProblem")));
    // The label comes from the status read again after the removal: notRegistered offers to set
    // the helper up.
    EXPECT_EQ(text(QStringLiteral("helperButton")), QStringLiteral("Helfer einrichten"));
}

// Without a polkit authority neither the removal nor the approval starts a prompt: each says in
// German why, instead of pkexec's English error.
TEST_F(SettingsWindow, WithoutAPolkitServiceTheHelperStepsSayWhyAndAskNobody) {
    HelperStatus status = HelperStatus::enabled;
    // Counts both steps together. It has to stay 0, since a missing authority must be noticed
    // before either service is called.
    int asked = 0;
    auto system = quietSystem();
    system.helperStatus = [&] { return status; };
    system.helperBundled = [] { return true; };
    system.unregisterHelper = [&] { ++asked; };
    system.approveHelper = [&] { ++asked; };
    system.adminMissing = [] {
        // Has no full stop, because the model sets it into a sentence of its own: the expected
        // messages put an introduction and a colon before it and a full stop after it.
        return std::optional<std::string>(
            "Auf diesem System antwortet kein polkit-Dienst, der Administratorrechte erteilt");
    };
    substitute(std::move(system));
    ASSERT_NE(showView(general.get()), nullptr);
    QQuickItem* tab = item(QStringLiteral("generalSettings"));
    tab->setProperty("contentY", tab->property("contentHeight").toReal() - tab->height());
    // The same reason is introduced differently, by "entfernen" for the removal and "einrichten"
    // for the approval, so the user learns which step failed.
    const struct {
        HelperStatus status;
        QString button, problem;
    } steps[] = {
        {HelperStatus::enabled, QStringLiteral("Entfernen"),
         QStringLiteral("Der Helfer für Administratorrechte ließ sich nicht entfernen: Auf diesem System "
                        "antwortet kein polkit-Dienst, der Administratorrechte erteilt.")},
        {HelperStatus::requiresApproval, QStringLiteral("Freigeben"),
         QStringLiteral("Der Helfer für Administratorrechte ließ sich nicht einrichten: Auf diesem System "
                        "antwortet kein polkit-Dienst, der Administratorrechte erteilt.")},
    };
    for (const auto& step : steps) {
        status = step.status;
        // The model keeps the status it last read, so the new one reaches the button only through
        // a refresh. The label is asserted before the click to make sure that the intended step is
        // the one started.
        general->refresh();
        ASSERT_EQ(text(QStringLiteral("helperButton")), step.button);
        harness.click(item(QStringLiteral("helperButton")));
        ASSERT_TRUE(QmlHarness::waitFor([&] { return !general->helperBusy(); }));
        EXPECT_EQ(text(QStringLiteral("helperProblem")), step.problem);
    }
    EXPECT_EQ(asked, 0);
}

struct IgnoreFixture : SettingsFixture {
    // Asks the app's current workspace each time, because replacing the workspace brings another
    // list; don't keep the reference across a replacement. There has to be a workspace, so tests
    // call replaceWithLiveWorkspace() first.
    IgnoreList& list() { return app.workspace()->ignoreList(); }
    // The display name is what follows the last slash: /home/a/Big.iso gives Big.iso. Without a
    // slash rfind returns npos, adding 1 wraps to 0, and the whole key becomes the name.
    void add(IgnoreArea area, const std::string& key) {
        list().add(IgnoredItem{area, key, key.substr(key.rfind('/') + 1), "Ordner"});
    }
    // Reads the rows from the view's own model and not from the list, so it covers just the area
    // shown. An id joins area and key, as in largeFiles|/home/a/Big.iso.
    QStringList rows() const {
        QStringList names;
        for (const QVariant& row :
             harness.root()->property("ignore").value<QObject*>()->property("items").toList())
            names.append(row.toMap().value(QStringLiteral("id")).toString());
        return names;
    }
};

class IgnoreListTab : public ::testing::Test, public IgnoreFixture {};

TEST_F(IgnoreListTab, PutsBackTheTickedEntriesOfTheShownAreaOnly) {
    ASSERT_NE(showView(nullptr, 3), nullptr);
    // There is no workspace yet, and without one the tab says that the list is unavailable, which
    // is not the same as an empty list.
    EXPECT_TRUE(visible(QStringLiteral("ignoreListUnavailable")));
    app.replaceWithLiveWorkspace();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return !visible(QStringLiteral("ignoreListUnavailable")); }));
    EXPECT_TRUE(visible(QStringLiteral("ignoreListEmpty")));
    EXPECT_FALSE(item(QStringLiteral("resetArea"))->property("enabled").toBool());

    for (const char* key : {"/home/a/Caches/One", "/home/a/Caches/Two", "/home/a/Caches/Three"})
        add(IgnoreArea::systemJunk, key);
    // Belongs to an area that is not shown, which is why three rows are expected although four
    // entries exist.
    add(IgnoreArea::largeFiles, "/home/a/Big.iso");
    // The list is followed as it changes, whoever changes it.
    EXPECT_EQ(rows().size(), 3);
    EXPECT_TRUE(item(QStringLiteral("resetAll"))->property("enabled").toBool());
    EXPECT_FALSE(item(QStringLiteral("putBack"))->property("enabled").toBool());

    auto* ignore = harness.root()->property("ignore").value<ui::IgnoreListSettingsModel*>();
    // The ticks are set on the model by row id; the button that acts on them is clicked for real.
    ignore->setChosen(QStringLiteral("systemJunk|/home/a/Caches/One"), true);
    ignore->setChosen(QStringLiteral("systemJunk|/home/a/Caches/Three"), true);
    harness.screenshot(QStringLiteral("settings-ignore-list-ticked"));
    harness.click(item(QStringLiteral("putBack")));
    // The entry without a tick stays. The button is disabled again because the ticks went with
    // their entries.
    EXPECT_EQ(rows(), QStringList{QStringLiteral("systemJunk|/home/a/Caches/Two")});
    EXPECT_FALSE(item(QStringLiteral("putBack"))->property("enabled").toBool());

    // Another area clears the ticks.
    ignore->setChosen(QStringLiteral("systemJunk|/home/a/Caches/Two"), true);
    harness.click(item(QStringLiteral("ignoreArea.largeFiles")));
    // Ticks kept across areas would let the button act on rows that can no longer be seen.
    EXPECT_TRUE(ignore->chosen().empty());
    EXPECT_EQ(rows(), QStringList{QStringLiteral("largeFiles|/home/a/Big.iso")});
    EXPECT_FALSE(visible(QStringLiteral("hidesAppleApps")));

    // The Apple-apps switch belongs to the uninstaller's list and writes at once.
    harness.click(item(QStringLiteral("ignoreArea.uninstaller")));
    ASSERT_TRUE(visible(QStringLiteral("hidesAppleApps")));
    toggle(QStringLiteral("hidesAppleApps"));
    EXPECT_TRUE(settings.hidesAppleApps());
    EXPECT_EQ(stored("IgnoresSystemApplications")->boolean(), true);
}

// Ignored entries keep the names strangers gave them: the rows and the tooltip of the identifier
// under the pointer show them as written and fetch nothing.
TEST_F(IgnoreListTab, NamesWithMarkupAreShownAsWrittenInRowsAndTooltips) {
    kestrane::testing::HostileNames names;
    app.replaceWithLiveWorkspace();
    // The name serves as the entry's key as well, so it also becomes part of the row's object
    // name, by which the row with markup is found below.
    for (const QString& name : names.all())
        list().add(IgnoredItem{IgnoreArea::systemJunk, name.toStdString(), name.toStdString(), "Ordner"});
    ASSERT_NE(showView(nullptr, 3), nullptr);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return rows().size() == names.all().size(); }));
    QQuickItem* row = item(QStringLiteral("ignoredItem.systemJunk|") + names.markup());
    ASSERT_NE(row, nullptr);
    // Moves the pointer to the middle of the row without clicking, which is what brings up the
    // tooltip.
    QTest::mouseMove(harness.window(),
                     row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
    ASSERT_TRUE(QmlHarness::waitFor([&] {
        // The row shows the name as well, so finding the text is not enough: it has to be the item
        // inside the tooltip. The tooltip may take a while, hence the polling.
        for (QQuickItem* text : names.shownAsWritten(harness.window()->contentItem(), names.markup()))
            if (text->objectName() == QStringLiteral("plainToolTipText")) return true;
        return false;
    }));
    harness.screenshot(QStringLiteral("settings-ignore-list-hostile-names"));
    // Checked while the tooltip is open, so that its text is covered along with the rows.
    EXPECT_EQ(names.guessedTexts(harness.window()->contentItem()), QStringList());
    EXPECT_FALSE(names.fetched());
}

TEST_F(IgnoreListTab, AResetEmptiesItsListOnlyWhileItsWorkspaceLives) {
    app.replaceWithLiveWorkspace();
    add(IgnoreArea::systemJunk, "/home/a/One");
    add(IgnoreArea::largeFiles, "/home/a/Big.iso");
    ASSERT_NE(showView(nullptr, 3), nullptr);
    // The model belongs to the view and not to the workspace, so this pointer stays usable after
    // the workspace is replaced below.
    auto* ignore = harness.root()->property("ignore").value<ui::IgnoreListSettingsModel*>();

    harness.click(item(QStringLiteral("resetArea")));
    ASSERT_TRUE(ignore->confirmingReset());
    EXPECT_EQ(text(QStringLiteral("ignoreResetTitle")), QStringLiteral("Diese Liste wirklich zurücksetzen?"));
    harness.screenshot(QStringLiteral("settings-ignore-list-reset"));
    harness.click(item(QStringLiteral("ignoreResetConfirm")));
    EXPECT_TRUE(list().items(IgnoreArea::systemJunk).empty());
    // The entry under largeFiles is the one left: confirming for one area must not reach into
    // another.
    EXPECT_EQ(list().items().size(), 1u);
    EXPECT_FALSE(ignore->confirmingReset());

    // A confirmation that outlives its workspace closes and removes nothing.
    harness.click(item(QStringLiteral("resetAll")));
    ASSERT_TRUE(ignore->confirmingResetAll());
    // Kept for comparing addresses and for nothing else; once the workspace is replaced it must
    // not be dereferenced.
    IgnoreList* old = &list();
    std::unique_ptr<ui::Workspace> replacement =
        std::make_unique<ui::Workspace>(ScanContext::live(), settings);
    app.replace(std::move(replacement));
    // Replacing the workspace is enough to withdraw the question; nobody has answered it. The
    // alert itself may take a moment to close and is awaited.
    EXPECT_FALSE(ignore->confirmingResetAll());
    EXPECT_TRUE(QmlHarness::waitFor(
        [&] { return !harness.find(QStringLiteral("ignoreResetAlert"))->property("visible").toBool(); }));
    // Answers a question that is no longer open, as a late click could. It must do nothing, even
    // though there is a new list it could empty.
    ignore->confirmResetAll();
    EXPECT_NE(&list(), old);
    // The new workspace was given no entries here, so the one it has was read from what the old
    // one stored, and the late confirmation has not removed it.
    EXPECT_EQ(list().items().size(), 1u);
}

// With every junk category off the Systemmüll screen shows the settings notice, whose link opens the
// settings window through the app's commands; the Vezod Edav overview offers the same link.
TEST_F(SettingsWindow, TheSettingsNoticesLeadToTheSettingsWindow) {
    // The junk screen judges by the live categories.
    std::set<std::string> allJunk{"caches", "logs"};
    // Asks the static list of live categories, not the fixture's two. If one of them were left on,
    // the junk screen would still have something to scan and show no notice.
    for (const auto& category : AppSettings::junkCategories())
        allJunk.insert(category.id);
    settings.setDisabledJunkCategories(allJunk);
    settings.setDisabledVezodEdavAreas({AppArea::systemJunk, AppArea::protection, AppArea::updates});
    app.replaceWithLiveWorkspace();
    // Shows the main window in place of the settings view, with the same commands, so that a click
    // on a link ends up in the fixture's counter.
    QQuickWindow* window = harness.show(QStringLiteral("import Kestrane.Shell\nMainWindow {}"),
                                        {{QStringLiteral("appModel"), QVariant::fromValue(&app)},
                                         {QStringLiteral("commands"), QVariant::fromValue(&commands)}},
                                        QSize(1100, 720));
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return visible(QStringLiteral("areasOffNotice")); }));
    harness.screenshot(QStringLiteral("settings-notice-vezod-edav"));
    harness.click(item(QStringLiteral("settingsNoticeLink")));
    EXPECT_EQ(settingsOpened, 1);

    // Switches the main window to the junk screen without going through its navigation.
    harness.root()->setProperty("module", QStringLiteral("systemJunk"));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return visible(QStringLiteral("settingsNotice")); }));
    QQuickItem* link = nullptr;
    // The overview and the junk screen use the same object name for their links, so the search is
    // limited to visible items; a plain search by name could return the link of the screen just
    // left.
    for (QQuickItem* found :
         QmlHarness::visibleItemsBelow(window->contentItem(), QStringLiteral("settingsNoticeLink")))
        link = found;
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->property("text").toString(), QStringLiteral("Einstellungen öffnen ..."));
    harness.screenshot(QStringLiteral("settings-notice-junk"));
    harness.click(link);
    // The counter runs on through the test: one for the link in the overview and one for this
    // link.
    EXPECT_EQ(settingsOpened, 2);
}

} // namespace
} // namespace kestrane::testing
