/*
 * Checks how stored preferences become typed settings, how changes are written back and reported,
 * and the separate login entry and motion choice. A table lists each setting with its default, the
 * values it ignores and the values it takes, and one test runs every row against a fresh store.
 * Settings objects sit on top of a shared preference store, with disk capacity, junk categories
 * and the clock passed in as functions. That keeps results independent of the machine, and a
 * second object over the same store plays the part of the next launch.
 */
#include "app/core/settings/AlertThresholds.h"
#include "app/core/settings/AppSettings.h"
#include "app/core/settings/KeepAwakeSettings.h"
#include "app/core/settings/MotionPreference.h"
#include "app/core/settings/OpenAtLogin.h"
#include "app/core/settings/UserDefaults.h"
#include "engine/junk/JunkCatalog.h"
#include "engine/junk/JunkFinder.h"
#include "platform/Error.h"
#include "shared/suitefiles/SuiteFile.h"
#include "tests/fixtures/ByteSizes.h"
#include "tests/fixtures/StoredJson.h"
#include "tests/fixtures/TempDir.h"

#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <sys/stat.h>

namespace kestrane {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using Value = PreferenceValue;
using Texts = PreferenceValue::Array;

using testing::GB;
using testing::storedDocument;
// A short fixed list instead of the real catalog, so a test can switch off all junk by naming two
// ids.
const std::vector<AppSettings::JunkCategory> twoCategories{{"caches", "Caches"}, {"logs", "Protokolle"}};

// With 256 GB by default the low space threshold starts at 30 GB, the figure several tests below
// rely on.
AppSettings settingsOver(PreferenceStore& store, std::optional<std::int64_t> capacity = 256 * GB) {
    return AppSettings(
        store, [=] { return capacity; }, [] { return twoCategories; });
}

std::string text(bool value) {
    return value ? "true" : "false";
}
// Keeps an unset value apart from a stored false, which matters for the one setting with three
// states.
std::string text(std::optional<bool> value) {
    return value ? text(*value) : "none";
}
// Lets joined() treat sets of ids and sets of areas alike. It has to stand before that template,
// because for a std::string the lookup by argument type searches only namespace std. The view
// points into the argument, so the caller must copy it while the string lives.
std::string_view toString(const std::string& text) {
    return text;
}
// The text follows the order of the set and not the order in the stored list, so {"logs",
// "caches"} reads as "caches,logs".
template <class Set> std::string joined(const Set& values) {
    std::string out;
    for (const auto& value : values)
        out += (out.empty() ? "" : ",") + std::string(toString(value));
    return out;
}

// Every stored setting: its key, how it reads, its default, a value of the wrong kind and an
// out-of-range value (both reading as the default unless the row says otherwise), and a value
// that is taken.
struct SettingCase {
    std::string key;
    // Every setting is read as text, so booleans, numbers, choices and lists can share one table
    // and one comparison.
    std::function<std::string(PreferenceStore&)> read;
    std::string defaultValue;
    std::vector<Value> ignored; // wrong kind or out of range: each reads as the default
    std::vector<std::pair<Value, std::string>> taken;
};

// Builds a new settings object for each read, so the answer comes from the store as it is now and
// not from an object made before the last change.
std::string app(PreferenceStore& store, const std::function<std::string(const AppSettings&)>& field) {
    return field(settingsOver(store));
}

std::vector<SettingCase> everySetting() {
    // Whole-number settings here lose their fraction, so 90.7 minutes read as 90 and 1.9 percent
    // as 1, while the nudge interval keeps 2.5. The ranges have hard ends: 1439 minutes are taken
    // and 1440 fall back to 120, and 0 or 100 percent fall back to 10.
    const auto keepAwake = [](auto field) {
        return [field](PreferenceStore& store) { return field(KeepAwakeSettings::load(store)); };
    };
    const auto appBoolean = [](bool (AppSettings::*getter)() const) {
        return [getter](PreferenceStore& store) {
            return app(store, [getter](const AppSettings& s) { return text((s.*getter)()); });
        };
    };
    // Takes any getter type because the numeric getters need not share a return type. For
    // thresholds a fraction is cut off, so 5e9 + 0.7 reads as 5000000000. A number need not be one
    // of the offered options: 777 is taken as it is.
    const auto appNumber = [](auto getter) {
        return [getter](PreferenceStore& store) {
            return app(store, [getter](const AppSettings& s) { return std::to_string((s.*getter)()); });
        };
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Numbers other than 0 and 1 are not read as true, and the text "false" is not read as false.
    // Each of these gives the setting's default.
    const std::vector<Value> notBooleans{"false", 2, 0.5, Texts{true}};
    // Holds both outcomes, so whichever default a row has, at least one stored value must change
    // the result. The numbers 0 and 1 count as booleans here.
    const std::vector<std::pair<Value, std::string>> flipsBoolean{
        {false, "false"}, {true, "true"}, {0, "false"}, {1, "true"}};
    const auto booleanRow = [&](std::string key, auto read, bool fallback) {
        return SettingCase{std::move(key), read, text(fallback), notBooleans, flipsBoolean};
    };
    // A row's ignored values are those that must read exactly like an empty store, and its taken
    // values pair what is stored with the text expected back.
    return {
        {"ReduceMotion",
         [](PreferenceStore& s) {
             // The words match in lower case only, so "ON" and "Off" leave the setting at
             // "system".
             return app(s, [](const AppSettings& a) { return std::string(toString(a.motion())); });
         },
         "system",
         {1, true, "Off", "ON", ""},
         {{"on", "on"}, {"off", "off"}, {"system", "system"}}},
        {"VezodEdavDisabledAreas",
         [](PreferenceStore& s) {
             // An unknown area name is dropped and the rest of the list kept, but a single entry
             // that is not text voids the whole list.
             return app(s, [](const AppSettings& a) { return joined(a.disabledVezodEdavAreas()); });
         },
         "",
         {"updates", Texts{"updates", 1}, Value::Dictionary{{"updates", true}}},
         {{Texts{"updates", "nowhere", "systemJunk"}, "systemJunk,updates"}, {Texts{}, ""}}},
        {"JunkDisabledCategories",
         [](PreferenceStore& s) {
             // Unlike areas, unknown category ids are kept, as the category list is supplied from
             // outside. One entry of the wrong kind still voids the list.
             return app(s, [](const AppSettings& a) { return joined(a.disabledJunkCategories()); });
         },
         "",
         {"caches", Texts{"caches", false}},
         {{Texts{"logs", "caches", "unknown-id"}, "caches,logs,unknown-id"}}},
        booleanRow("LowSpaceAlertEnabled", appBoolean(&AppSettings::warnsLowSpace), true),
        {"LowSpaceThreshold",
         appNumber(&AppSettings::lowSpaceThreshold),
         std::to_string(30 * GB), // a tenth of the 256 GB fixture disk, nearest option
         {"5000000000", nan, inf, 1e300, true},
         {{5 * GB, std::to_string(5 * GB)}, {5e9 + 0.7, std::to_string(5 * GB)}, {777, "777"}}},
        booleanRow("TrashSizeAlertEnabled", appBoolean(&AppSettings::warnsFullTrash), true),
        {"TrashSizeThreshold",
         appNumber(&AppSettings::trashThreshold),
         "2000000000",
         {"1000000000", nan, Texts{}},
         {{GB, std::to_string(GB)}}},
        booleanRow("HeavyChromeAlertEnabled", appBoolean(&AppSettings::warnsHeavyChrome), true),
        booleanRow("FastShrinkAlertEnabled", appBoolean(&AppSettings::warnsFastShrink), true),
        booleanRow("VezodEdavReminderEnabled", appBoolean(&AppSettings::remindsVezodEdav), true),
        {"VezodEdavReminderInterval",
         [](PreferenceStore& s) {
             // Stored as a number from 0 to 3. A fraction is cut off, so 2.9 reads as 2, while 4,
             // 7 and -1 lie outside and give the default 1.
             return app(s,
                        [](const AppSettings& a) { return std::to_string(rawValue(a.reminderInterval())); });
         },
         "1",
         {"0", 7, -1, 4, nan, true},
         {{0, "0"}, {3, "3"}, {2.9, "2"}}},
        booleanRow("IgnoresSystemApplications", appBoolean(&AppSettings::hidesAppleApps), false),
        booleanRow("UninstallerSearchesHomeFolders", appBoolean(&AppSettings::searchesHomeFolders), false),
        {"NotchIsland",
         [](PreferenceStore& s) {
             // This setting also understands words such as "YES" and "No" and the texts "1" and
             // "0", which the plain boolean rows ignore. Anything it cannot read counts as not
             // chosen, which is different from false.
             return app(s, [](const AppSettings& a) { return text(a.notchIsland()); });
         },
         "none",
         {"maybe", 2, Texts{true}},
         {{"YES", "true"},
          {"True", "true"},
          {"1", "true"},
          {"0", "false"},
          {"No", "false"},
          {false, "false"}}},
        {"NotchIslandIntroShown",
         [](PreferenceStore& s) {
             // Reads the same words as the row above but has two states, so an unreadable value
             // gives false instead of none.
             return app(s, [](const AppSettings& a) { return text(a.notchIslandIntroShown()); });
         },
         "false",
         {"maybe", 2},
         {{"yes", "true"}, {true, "true"}}},
        {"KeepAwakeDefaultDuration",
         keepAwake([](const KeepAwakeSettings::Values& k) { return std::to_string(k.defaultDuration); }),
         "120",
         {"90", 0, 1440, -5, nan, inf, true},
         {{1439, "1439"}, {1, "1"}, {90.7, "90"}}},
        booleanRow("KeepAwakeKeepsDisplayAwake",
                   keepAwake([](const KeepAwakeSettings::Values& k) { return text(k.keepsDisplayAwake); }),
                   true),
        booleanRow("KeepAwakeShowsRemaining",
                   keepAwake([](const KeepAwakeSettings::Values& k) { return text(k.showsRemaining); }),
                   true),
        booleanRow("KeepAwakePlaysSounds",
                   keepAwake([](const KeepAwakeSettings::Values& k) { return text(k.playsSounds); }), true),
        booleanRow("KeepAwakeMovesPointer",
                   keepAwake([](const KeepAwakeSettings::Values& k) { return text(k.movesPointer); }), false),
        {"KeepAwakeNudgeInterval",
         keepAwake([](const KeepAwakeSettings::Values& k) { return fmt::format("{}", k.nudge.interval); }),
         "10",
         {"30", 0.5, 0, nan, inf},
         {{3600, "3600"}, {1, "1"}, {2.5, "2.5"}}},
        {"KeepAwakeNudgeIdleDelay",
         keepAwake([](const KeepAwakeSettings::Values& k) { return fmt::format("{}", k.nudge.idleDelay); }),
         "60",
         {"120", 0.99, -1, nan},
         {{120, "120"}}},
        booleanRow("KeepAwakeBatteryLimitOn",
                   keepAwake([](const KeepAwakeSettings::Values& k) { return text(k.batteryLimit.isOn); }),
                   false),
        {"KeepAwakeBatteryPercent",
         keepAwake([](const KeepAwakeSettings::Values& k) { return std::to_string(k.batteryLimit.percent); }),
         "10",
         {"25", 0, 100, nan, -inf},
         {{25, "25"}, {99, "99"}, {1.9, "1"}}},
        booleanRow("KeepAwakeIgnoresChargeOnAdapter", keepAwake([](const KeepAwakeSettings::Values& k) {
                       return text(k.batteryLimit.ignoresOnAdapter);
                   }),
                   true),
        booleanRow("KeepAwakeEndsOnUnplug", keepAwake([](const KeepAwakeSettings::Values& k) {
                       return text(k.batteryLimit.endsOnUnplug);
                   }),
                   false),
    };
}

// Every row gets its own folder and store, so the first read really meets an empty one. After that
// each value overwrites the last under the same key, and a wrong kind must give the default, not
// the value read before it.
TEST(AppSettingsTest, EverySettingReadsItsDefaultForMissingWrongAndOutOfRangeValues) {
    for (const auto& setting : everySetting()) {
        SCOPED_TRACE(setting.key);
        testing::TempDir dir;
        UserDefaults store(dir / "defaults.json");
        EXPECT_EQ(setting.read(store), setting.defaultValue) << "empty store";
        for (const auto& value : setting.ignored) {
            store.set(value, setting.key);
            EXPECT_EQ(setting.read(store), setting.defaultValue) << UserDefaults::encode(value).dump();
        }
        for (const auto& [value, expected] : setting.taken) {
            store.set(value, setting.key);
            EXPECT_EQ(setting.read(store), expected) << UserDefaults::encode(value).dump();
        }
        // Reading writes nothing back.
        const std::string before = SuiteFile::readAll(store.file());
        setting.read(store);
        EXPECT_EQ(SuiteFile::readAll(store.file()), before);
    }
}

// The settings window offers every rule of the clean-up catalog, then every special finder, in order.
TEST(AppSettingsTest, JunkCategoriesAreTheCleanupRulesThenTheSpecialFinders) {
    const std::vector<AppSettings::JunkCategory> categories = AppSettings::junkCategories();
    const std::vector<JunkRule> rules = JunkCatalog::cleanupRules();
    const std::vector<JunkFinder> finders = JunkFinder::all();
    // A fixed number, to be changed together with the catalog. It is fatal like the next check,
    // because the loops below index by these sizes.
    ASSERT_EQ(rules.size(), 43u);
    ASSERT_EQ(categories.size(), rules.size() + finders.size());
    for (std::size_t i = 0; i < rules.size(); ++i)
        EXPECT_EQ(categories[i], (AppSettings::JunkCategory{rules[i].id, rules[i].title})) << i;
    // The finders follow directly after the rules, so the first one stands at index 43.
    for (std::size_t i = 0; i < finders.size(); ++i)
        EXPECT_EQ(categories[rules.size() + i],
                  (AppSettings::JunkCategory{finders[i].id(), finders[i].title()}));
    // Switched-off categories are stored by id, so two categories with one id could not be
    // switched separately.
    std::set<std::string> ids;
    for (const auto& category : categories)
        EXPECT_TRUE(ids.insert(category.id).second) << "category id twice: " << category.id;
    EXPECT_TRUE(ids.count("nodeModules")) << "the node_modules finder is offered";
}

// Creating settings and working out defaults must not create the file. A default written down
// would look like a choice the user had made.
TEST(AppSettingsTest, AnEmptyStoreIsNotWrittenByReading) {
    testing::TempDir dir;
    UserDefaults store(dir / "defaults.json");
    const AppSettings settings = settingsOver(store);
    (void)KeepAwakeSettings::load(store);
    EXPECT_FALSE(fs::exists(store.file()));
    EXPECT_EQ(settings.lowSpaceThreshold(), 30 * GB);
}

TEST(AppSettingsTest, TheLowSpaceDefaultIsTheOptionNearestATenthOfTheDisk) {
    // A tenth of 256 GB is 25.6 GB, for which 30 GB is chosen. A tenth of 2000 GB is 200 GB and
    // ends at 100 GB. An unknown capacity also gives 100 GB, whereas a capacity of zero counts as
    // a real figure and gives 2 GB.
    const std::vector<std::pair<std::optional<std::int64_t>, std::int64_t>> cases{
        {20 * GB, 2 * GB},     {150 * GB, 10 * GB},      {256 * GB, 30 * GB}, {500 * GB, 50 * GB},
        {2000 * GB, 100 * GB}, {std::nullopt, 100 * GB}, {0, 2 * GB}};
    for (const auto& [capacity, expected] : cases)
        EXPECT_EQ(AlertThresholds::freeSpaceDefault(capacity), expected) << capacity.value_or(-1);
    EXPECT_EQ(AlertThresholds::trashSize().size(), 11u);
    EXPECT_EQ(AlertThresholds::trashSize()[2], AlertThresholds::trashSizeDefault);

    // The capacity is asked only when no number is stored.
    testing::TempDir dir;
    UserDefaults store(dir / "defaults.json");
    // Counts capacity requests over two builds. The first has nothing stored and asks once; the
    // second finds 20 GB stored and leaves the count at 1.
    int asked = 0;
    const auto build = [&] {
        return AppSettings(
            store,
            [&] {
                ++asked;
                return std::optional<std::int64_t>(500 * GB);
            },
            [] { return twoCategories; });
    };
    EXPECT_EQ(build().lowSpaceThreshold(), 50 * GB);
    store.set(20 * GB, "LowSpaceThreshold");
    EXPECT_EQ(build().lowSpaceThreshold(), 20 * GB);
    EXPECT_EQ(asked, 1);
}

TEST(AppSettingsTest, EveryAssignmentIsInTheStoredFileAtOnceInItsStoredForm) {
    testing::TempDir dir;
    // The folder in between does not exist yet, so the first write has to create it.
    UserDefaults store(dir / "Kestrane" / "defaults.json");
    // Starts with a name that is no known area. Assigning the set below replaces the whole list,
    // so "nowhere" is gone from the stored document.
    store.set(Texts{"updates", "nowhere"}, "VezodEdavDisabledAreas");
    AppSettings settings = settingsOver(store);

    settings.setMotion(MotionSetting::off);
    // Given in another order than the one expected below: lists are stored sorted by name, which
    // makes the file independent of the order of choices.
    settings.setDisabledVezodEdavAreas({AppArea::updates, AppArea::protection, AppArea::systemJunk});
    settings.setDisabledJunkCategories({"logs", "caches"});
    settings.setWarnsLowSpace(false);
    settings.setLowSpaceThreshold(10 * GB);
    settings.setWarnsFullTrash(false);
    settings.setTrashThreshold(GB / 2);
    settings.setWarnsHeavyChrome(false);
    settings.setWarnsFastShrink(false);
    settings.setReminderInterval(ReminderInterval::monthly);
    settings.setHidesAppleApps(true);
    settings.setSearchesHomeFolders(true);
    settings.setNotchIsland(true);
    settings.setNotchIslandIntroShown(true);

    // Compares the whole document, so a key written in passing would fail the test as surely as a
    // missing one.
    EXPECT_EQ(storedDocument(store.file()), json::parse(R"({
        "ReduceMotion": "off",
        "VezodEdavDisabledAreas": ["protection", "systemJunk", "updates"],
        "JunkDisabledCategories": ["caches", "logs"],
        "LowSpaceAlertEnabled": false, "LowSpaceThreshold": 10000000000,
        "TrashSizeAlertEnabled": false, "TrashSizeThreshold": 500000000,
        "HeavyChromeAlertEnabled": false, "FastShrinkAlertEnabled": false,
        "VezodEdavReminderInterval": 3,
        "IgnoresSystemApplications": true, "UninstallerSearchesHomeFolders": true,
        "NotchIsland": true, "NotchIslandIntroShown": true
    })"));

    // Going back to "not chosen" removes the key, since a stored false would be a choice.
    settings.setNotchIsland(std::nullopt);
    EXPECT_FALSE(storedDocument(store.file()).contains("NotchIsland"));

    // The next launch reads what was written.
    const AppSettings relaunched = settingsOver(store);
    EXPECT_EQ(relaunched.motion(), MotionSetting::off);
    EXPECT_EQ(relaunched.trashThreshold(), GB / 2);
    EXPECT_EQ(relaunched.reminderInterval(), ReminderInterval::monthly);
    EXPECT_FALSE(relaunched.notchIsland());
}

// Assigning the current value still writes it, which turns a default into a stored choice, but
// observers hear of real changes only.
TEST(AppSettingsTest, UnchangedAssignmentsRewriteTheKeyButTellNoObserver) {
    testing::TempDir dir;
    UserDefaults store(dir / "defaults.json");
    AppSettings settings = settingsOver(store);
    std::vector<AppSettings::Property> told;
    const int token = settings.observe([&](AppSettings::Property p) { told.push_back(p); });

    settings.setWarnsLowSpace(true); // already true
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(storedDocument(store.file()).at("LowSpaceAlertEnabled"), true);

    settings.setWarnsLowSpace(false);
    settings.setMotion(MotionSetting::on);
    // Observers are told which property changed, in the order of the assignments. The new value is
    // not passed along.
    EXPECT_EQ(told, (std::vector{AppSettings::Property::warnsLowSpace, AppSettings::Property::motion}));

    settings.stopObserving(token);
    settings.setMotion(MotionSetting::off);
    EXPECT_EQ(told.size(), 2u);
}

TEST(AppSettingsTest, SwitchingTheReminderOnStartsANewReminderPeriod) {
    testing::TempDir dir;
    UserDefaults store(dir / "defaults.json");
    // The default is on, so it is stored as off first. Otherwise the assignment below would be no
    // change and would start no period.
    store.set(false, "VezodEdavReminderEnabled");
    auto now = AppSettings::Clock::time_point(std::chrono::seconds(1'750'000'000));
    AppSettings settings(
        store, [] { return std::optional<std::int64_t>(); }, [] { return twoCategories; },
        [&] { return now; });

    settings.setRemindsVezodEdav(true);
    EXPECT_EQ(store.object("VezodEdavRemindingSince"), Value(now));
    const auto started = now;
    now += std::chrono::hours(5);
    // Five hours have passed on the test's clock, but the setting was already on, so the period
    // keeps its first start. Switching it off leaves the date alone as well.
    settings.setRemindsVezodEdav(true); // already on
    EXPECT_EQ(store.object("VezodEdavRemindingSince"), Value(started));
    settings.setRemindsVezodEdav(false);
    EXPECT_EQ(store.object("VezodEdavRemindingSince"), Value(started));
    // A second store reads the file afresh, which proves that the date reached the disk and not
    // just the first store's memory.
    EXPECT_EQ(UserDefaults(store.file()).object("VezodEdavRemindingSince"), Value(started));
}

TEST(AppSettingsTest, VezodEdavAreasFollowTheDisabledAreasAndJunkCategories) {
    testing::TempDir dir;
    UserDefaults store(dir / "defaults.json");
    AppSettings settings = settingsOver(store);
    EXPECT_TRUE(settings.scansAnyJunk());
    EXPECT_EQ(settings.vezodEdavAreas(),
              (std::vector{AppArea::systemJunk, AppArea::protection, AppArea::updates}));

    settings.setDisabledVezodEdavAreas({AppArea::protection});
    EXPECT_EQ(settings.vezodEdavAreas(), (std::vector{AppArea::systemJunk, AppArea::updates}));

    // The junk area itself is not switched off here. It disappears because both of its categories
    // are, which leaves nothing to scan.
    settings.setDisabledJunkCategories({"caches", "logs"});
    EXPECT_FALSE(settings.scansAnyJunk());
    EXPECT_EQ(settings.vezodEdavAreas(), (std::vector{AppArea::updates}));

    const AppSettings noCategories(
        store, [] { return std::optional<std::int64_t>(); },
        [] { return std::vector<AppSettings::JunkCategory>{}; });
    // An empty category list gives the same answer as one with every category switched off.
    EXPECT_FALSE(noCategories.scansAnyJunk());
}

TEST(MotionPreferenceTest, TheUserChoiceOverridesTheDesktopOnlyWhenMade) {
    for (const std::optional<bool> desktop :
         {std::optional<bool>(true), std::optional<bool>(false), std::optional<bool>()}) {
        const MotionPreference preference([=] { return desktop; });
        // Only the system setting looks at the desktop's answer, and a desktop that gives none
        // counts as not reducing motion.
        EXPECT_EQ(preference.reducesMotion(MotionSetting::system), desktop.value_or(false));
        EXPECT_TRUE(preference.reducesMotion(MotionSetting::on));
        EXPECT_FALSE(preference.reducesMotion(MotionSetting::off));
    }
}

// Points XDG_CONFIG_HOME at a temporary folder, so that the tests write their login entry there
// and not into the user's own autostart folder.
class OpenAtLoginTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* previous = std::getenv("XDG_CONFIG_HOME");
        // Copied into a string because the pointer from getenv may no longer be valid once setenv
        // changes the variable.
        saved_ = previous ? previous : "";
        ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
    }
    void TearDown() override { ::setenv("XDG_CONFIG_HOME", saved_.c_str(), 1); }

    testing::TempDir config_;
    std::string saved_;
};

TEST_F(OpenAtLoginTest, TheAutostartEntryIsWrittenAndRemoved) {
    const auto entry = config_ / "autostart" / "app.kestrane.Kestrane.desktop";
    EXPECT_EQ(OpenAtLogin::entryFile(), entry);
    EXPECT_FALSE(OpenAtLogin::isSet());

    OpenAtLogin::set(true, "/opt/Kestrane/bin/Kestrane");
    EXPECT_TRUE(OpenAtLogin::isSet());
    const std::string text = SuiteFile::readAll(entry);
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
    // The line breaks on both sides make this match a complete line. The path stands in quotes
    // while the option stays outside them as a word of its own.
    EXPECT_NE(text.find("\nExec=\"/opt/Kestrane/bin/Kestrane\" --login-start\n"), std::string::npos);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(entry.parent_path()))
        ++entries;
    EXPECT_EQ(entries, 1) << "written through a temporary file that is renamed into place";

    OpenAtLogin::set(false);
    EXPECT_FALSE(fs::exists(entry));
    // Removing an entry that is already gone is no error, so callers need not check first.
    EXPECT_NO_THROW(OpenAtLogin::set(false));
}

TEST_F(OpenAtLoginTest, TheProgramPathIsQuotedForTheExecLineOrRefused) {
    // Inside quotes ", `, $ and \ take a backslash; the file's own escaping doubles every
    // backslash, and "%" is doubled so it is no field code.
    EXPECT_NE(OpenAtLogin::entryText("/opt/My Apps/$x`\"\\50%/Kestrane")
                  .find("\nExec=\"/opt/My Apps/\\\\$x\\\\`\\\\\"\\\\\\\\50%%/Kestrane\" --login-start\n"),
              std::string::npos);
    // Refused are a relative path, a line break that would end the Exec line early, a byte that
    // cannot occur in UTF-8, and an empty path.
    for (const std::string& bad : {std::string("relative/Kestrane"), std::string("/opt/line\nbreak"),
                                   std::string("/opt/\xff"), std::string()})
        EXPECT_THROW(OpenAtLogin::entryText(bad), Error) << bad;
    EXPECT_THROW(OpenAtLogin::set(true, "relative"), Error);
    // The path is checked before anything is written, so a refused call leaves no entry behind.
    EXPECT_FALSE(OpenAtLogin::isSet());
}

} // namespace
} // namespace kestrane
