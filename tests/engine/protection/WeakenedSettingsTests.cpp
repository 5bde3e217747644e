/*
 * Checks which stored macOS defaults count as weakened protection and how each one is reset. Most
 * tests write property lists into a temporary home folder and let live() read them; idsOf() then
 * reduces the result to ids in their order. found() works on the same table of settings but asks a
 * function for the values, so the reset commands can be tested without files.
 */
#include "engine/protection/WeakenedSettings.h"
#include "tests/fixtures/FileText.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using Value = WeakenedSettings::Value;

// An XML property list whose dictionary holds the given entries, each written as "<key>…</key><…>".
void preferences(const fs::path& file, const std::string& entries) {
    // The entries go into the dictionary as they are, without escaping, so a caller must pass
    // well-formed XML. Writing the same file again is meant to replace it, not to add keys.
    testing::writeText(file, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<plist version=\"1.0\"><dict>" +
                                 entries + "</dict></plist>\n");
}

// The order is kept, because the settings have to come out in the order of their table.
std::vector<std::string> idsOf(const std::vector<WeakenedSetting>& settings) {
    std::vector<std::string> ids;
    for (const WeakenedSetting& setting : settings)
        ids.push_back(setting.id());
    return ids;
}

TEST(WeakenedSettings, AValueCountsAsSwitchedOnByItsKind) {
    struct Case {
        const char* name;
        std::string stored; // the value element in the property list
        bool on;
    };
    // Text counts only if the whole of it is yes, true or 1 in any case, so the trailing blank in
    // "yes " switches nothing on. Numbers behave as if cut to a whole number: 0.7 becomes 0 and is
    // off, 1.5 becomes 1 and is on. Dates, data and dictionaries are never on, even if a
    // dictionary holds a true value.
    const std::vector<Case> cases = {
        {"text YES in upper case", "<string>YES</string>", true},
        {"text True", "<string>True</string>", true},
        {"text 1", "<string>1</string>", true},
        {"text no", "<string>no</string>", false},
        {"text with a blank", "<string>yes </string>", false},
        {"number 1", "<integer>1</integer>", true},
        {"number 0", "<integer>0</integer>", false},
        {"number 2", "<integer>2</integer>", true},
        {"real below one", "<real>0.7</real>", false},
        {"real above one", "<real>1.5</real>", true},
        {"true", "<true/>", true},
        {"false", "<false/>", false},
        {"a date", "<date>2024-01-01T00:00:00Z</date>", false},
        {"a dictionary", "<dict><key>a</key><true/></dict>", false},
        {"data", "<data>AQ==</data>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new home for each case, so that no value of the case before can be found.
        TempDir home("home");
        preferences(home / "Library/Preferences/com.apple.frameworks.diskimages.plist",
                    "<key>skip-verify</key>" + c.stored);
        // A value that is off gives no entry at all, rather than an entry marked as off.
        const std::vector<std::string> expected =
            c.on ? std::vector<std::string>{"com.apple.frameworks.diskimages skip-verify"}
                 : std::vector<std::string>{};
        EXPECT_EQ(idsOf(WeakenedSettings::live(home.path())), expected);
    }
}

TEST(WeakenedSettings, ReadsTheUsersPlainDefaultsNeverThoseOfOneHost) {
    TempDir home("home");
    EXPECT_TRUE(WeakenedSettings::live(home.path()).empty()) << "nothing stored";
    // Both values are true and would be reported if the ByHost folder were read, so the empty
    // result below shows that it is left out.
    preferences(home / "Library/Preferences/ByHost/.GlobalPreferences.0A1B2C3D.plist",
                "<key>NSAppSleepDisabled</key><true/>");
    preferences(home / "Library/Preferences/ByHost/com.apple.frameworks.diskimages.0A1B2C3D.plist",
                "<key>skip-verify</key><true/>");
    EXPECT_TRUE(WeakenedSettings::live(home.path()).empty()) << "only host-specific values";

    // The keys stand here in the reverse of the expected order, which shows that the table and not
    // the file decides the order.
    preferences(
        home / "Library/Preferences/com.apple.frameworks.diskimages.plist",
        "<key>skip-verify-remote</key><integer>1</integer><key>skip-verify</key><string>yes</string>");
    preferences(home / "Library/Preferences/.GlobalPreferences.plist",
                "<key>NSAppSleepDisabled</key><true/>");
    // The domain is called NSGlobalDomain, but its values are stored in .GlobalPreferences.plist.
    // This file carries the domain's name and the opposite value, so reading the wrong one would
    // make the setting vanish from the result.
    preferences(home / "Library/Preferences/NSGlobalDomain.plist", "<key>NSAppSleepDisabled</key><false/>");
    const std::vector<WeakenedSetting> found = WeakenedSettings::live(home.path());
    EXPECT_EQ(idsOf(found), (std::vector<std::string>{"com.apple.frameworks.diskimages skip-verify",
                                                      "com.apple.frameworks.diskimages skip-verify-remote",
                                                      "NSGlobalDomain NSAppSleepDisabled"}))
        << "in table order, the global domain from its own file";
    EXPECT_EQ(found.back().title, "App Nap für alle Apps abgeschaltet");
}

TEST(WeakenedSettings, EachSettingResetsItsOwnKeyAsAPlainTask) {
    // Answers true for any domain and key, so each setting in the table is found. A new entry in
    // the table must be added to the expected commands below.
    const std::vector<WeakenedSetting> all =
        WeakenedSettings::found([](const std::string&, const std::string&) { return Value(true); });
    std::vector<std::string> commands;
    for (const WeakenedSetting& setting : all)
        commands.push_back(setting.resetCommand());
    // The global domain is written as -g, while the other settings name their domain.
    EXPECT_EQ(commands, (std::vector<std::string>{
                            "/usr/bin/defaults delete com.apple.frameworks.diskimages skip-verify",
                            "/usr/bin/defaults delete com.apple.frameworks.diskimages skip-verify-locked",
                            "/usr/bin/defaults delete com.apple.frameworks.diskimages skip-verify-remote",
                            "/usr/bin/defaults delete -g NSAppSleepDisabled",
                        }));

    // The word "reset" in front keeps the task's id apart from the setting's own. The setting's
    // title moves into the detail, because the task's title names the action.
    const MaintenanceTask task = all.back().resetTask();
    EXPECT_EQ(task, (MaintenanceTask{.id = "reset NSGlobalDomain NSAppSleepDisabled",
                                     .title = "Zurücksetzen",
                                     .detail = "App Nap für alle Apps abgeschaltet",
                                     .command = "/usr/bin/defaults delete -g NSAppSleepDisabled"}));

    // Domain and key are quoted separately, each only if it needs it, so a blank in the domain
    // cannot split it into two arguments.
    const WeakenedSetting odd{"my domain", "it's", "", ""};
    EXPECT_EQ(odd.resetCommand(), "/usr/bin/defaults delete 'my domain' 'it'\\''s'");
}

} // namespace
} // namespace kestrane
