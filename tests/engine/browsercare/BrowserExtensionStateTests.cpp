// The suite's extension as Chrome's profiles and Safari's extension list record it, over fixture
// homes.
#include "engine/browsercare/ChromeExtensionState.h"
#include "engine/browsercare/SafariExtension.h"
#include "tests/fixtures/FolderDates.h"
#include "tests/fixtures/MacTree.h"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

using testing::MacTree;
using ChromeKind = ChromeExtensionState::Kind;
const std::string id = "hbkdlgmpfoecnajiphmbokdegcajlnfa";
const std::string chrome = "Library/Application Support/Google/Chrome/";

// Both arguments are raw JSON placed unquoted into the text: the setting becomes the object stored
// under the extension's id, and pinned must be a whole list.
std::string preferences(const std::string& setting, const std::string& pinned = "[]") {
    return R"({"extensions":{"settings":{")" + id + R"(":)" + setting + R"(},"pinned_extensions":)" + pinned +
           "}}";
}

// The profiles' files are judged together: one enabled entry outweighs a disabled one elsewhere,
// and the state is unreadable only when no file could be used.
TEST(ChromeExtensionState, ProfilesDecideTheState) {
    struct StateCase {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files; // relative to Chrome's folder
        ChromeExtensionState expected;
    };
    // An entry needs a location or a path besides its state to count as an installation. This one
    // has a path; the "state 0" case has a location instead, and the entry with neither is not
    // found although its state is 1.
    const std::string on = R"({"state":1,"path":"x"})";
    // Disable reasons come as a list or as a number, and both forms are covered: [1] and 1
    // disable, 0 does not. A pin may stand in a profile that has no entry for the extension and
    // still turns the result into installed and pinned. Of the damaged files, "{" does not parse
    // and "[]" parses but is no object; beside a readable empty object, damage no longer matters
    // and the answer is not found.
    const std::vector<StateCase> cases{
        {"enabled", {{"Default/Preferences", preferences(on)}}, ChromeExtensionState::installed(false)},
        {"state 0",
         {{"Default/Preferences", preferences(R"({"state":0,"location":1})")}},
         ChromeExtensionState::of(ChromeKind::disabled)},
        {"disable reasons",
         {{"Default/Preferences", preferences(R"({"state":1,"path":"x","disable_reasons":[1]})")}},
         ChromeExtensionState::of(ChromeKind::disabled)},
        {"disable reasons 1",
         {{"Default/Preferences", preferences(R"({"state":1,"path":"x","disable_reasons":1})")}},
         ChromeExtensionState::of(ChromeKind::disabled)},
        {"no reasons",
         {{"Default/Preferences", preferences(R"({"state":1,"path":"x","disable_reasons":0})")}},
         ChromeExtensionState::installed(false)},
        {"without location or path",
         {{"Default/Preferences", preferences(R"({"state":1})")}},
         ChromeExtensionState::of(ChromeKind::notFound)},
        {"disabled here, enabled there",
         {{"Default/Preferences", preferences(R"({"state":0,"path":"x"})")},
          {"Profile 1/Secure Preferences", preferences(on)}},
         ChromeExtensionState::installed(false)},
        {"pinned in another file",
         {{"Default/Preferences", preferences(on)},
          {"Profile 2/Preferences", R"({"extensions":{"pinned_extensions":[")" + id + R"("]}})"}},
         ChromeExtensionState::installed(true)},
        {"only in the system profile",
         {{"System Profile/Preferences", preferences(on)}, {"Guest Profile/Preferences", preferences(on)}},
         ChromeExtensionState::of(ChromeKind::notFound)},
        {"all damaged",
         {{"Default/Preferences", "{"}, {"Default/Secure Preferences", "[]"}},
         ChromeExtensionState::of(ChromeKind::unreadable)},
        {"one damaged beside a readable one",
         {{"Default/Preferences", "{"}, {"Profile 1/Preferences", "{}"}},
         ChromeExtensionState::of(ChromeKind::notFound)},
    };
    for (const StateCase& c : cases) {
        // A new home for each case, so that no profile file of an earlier case takes part in the
        // reading.
        MacTree home;
        for (const auto& [file, text] : c.files)
            home.file(chrome + file, text);
        EXPECT_EQ(ChromeExtensionState::read(home.root(), {id}), c.expected) << c.name;
    }
}

TEST(ChromeExtensionState, MissingOrUnlistableFolder) {
    MacTree home;
    EXPECT_EQ(ChromeExtensionState::read(home.root(), {id}), ChromeExtensionState::of(ChromeKind::notFound));
    // Puts a plain file where Chrome's folder belongs. The path now exists but cannot be listed,
    // which must read as unreadable, while the absent folder above reads as not found.
    home.file("Library/Application Support/Google/Chrome", "not a folder");
    EXPECT_EQ(ChromeExtensionState::read(home.root(), {id}),
              ChromeExtensionState::of(ChromeKind::unreadable));
}

std::string extensionList(const std::string& entries) {
    return R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)" + entries +
           "</dict></plist>";
}

// Builds one extension's dictionary; an empty second argument leaves out the Enabled key, so the
// extension is listed without being switched on.
std::string entry(const std::string& name, const std::string& enabled) {
    return "<key>" + name + "</key><dict>" + enabled + "</dict>";
}

TEST(SafariExtension, ExtensionListDecidesTheState) {
    using State = SafariExtension::State;
    const std::string list =
        "Library/Containers/com.apple.Safari/Data/Library/Safari/WebExtensions/Extensions.plist";
    // Two names may stand for the same extension, so one enabled entry under either is enough,
    // even beside an entry that is not enabled.
    const std::set<std::string> names{"a.safari (T)", "a.safari (UNSIGNED)"};
    struct ListCase {
        const char* name;
        // Nothing here means that no list file is written, unlike a damaged text, which is written
        // and must come out as unreadable.
        std::optional<std::string> text;
        State expected;
    };
    // Enabled counts only as a true boolean: the string YES reads as disabled, not as damaged. An
    // enabled extension under a foreign name does not count for ours.
    const std::vector<ListCase> cases{
        {"enabled", extensionList(entry("a.safari (T)", "<key>Enabled</key><true/>")), State::enabled},
        {"switched off", extensionList(entry("a.safari (T)", "<key>Enabled</key><false/>")), State::disabled},
        {"not a boolean", extensionList(entry("a.safari (T)", "<key>Enabled</key><string>YES</string>")),
         State::disabled},
        {"either name enabled",
         extensionList(entry("a.safari (T)", "") + entry("a.safari (UNSIGNED)", "<key>Enabled</key><true/>")),
         State::enabled},
        {"other extensions only", extensionList(entry("b.safari (T)", "<key>Enabled</key><true/>")),
         State::notFound},
        {"damaged", std::string("<plist"), State::unreadable},
        {"container without a list", std::nullopt, State::notFound},
    };
    for (const ListCase& c : cases) {
        MacTree home;
        if (c.text)
            home.file(list, *c.text);
        else
            home.folder("Library/Containers/com.apple.Safari/Data/Library");
        EXPECT_EQ(SafariExtension::read(home.root(), names).state, c.expected) << c.name;
    }
    // A home without Safari's container gives the same answer as a container without a list.
    MacTree none;
    EXPECT_EQ(SafariExtension::read(none.root(), names).state, State::notFound);
    // The list is a folder: present but not readable.
    MacTree folder;
    folder.folder(list);
    EXPECT_EQ(SafariExtension::read(folder.root(), names).state, State::unreadable);
}

// Reading the states lists the browsers' folders without dating them.
TEST(BrowserExtensionStates, LeaveTheFoldersAccessTimes) {
    MacTree home;
    // Where listing a folder leaves no trace in its access time, the final check would pass
    // whatever the readers did, so the test is skipped.
    if (!testing::FolderDates::recordsListings(home.root()))
        GTEST_SKIP() << "this file system does not record access times";
    home.file(chrome + "Default/Preferences", preferences(R"({"state":1,"path":"x"})"));
    home.folder("Library/Containers/com.apple.Safari/Data/Library");
    // Taken after the fixture is complete and before the first reading, so that a changed access
    // time can come only from the two readers.
    const testing::FolderDates folders({home.root()});

    EXPECT_EQ(ChromeExtensionState::read(home.root(), {id}), ChromeExtensionState::installed(false));
    // No list was written, so not found is the expected answer; the reader still has to look
    // through the container's folders for it.
    EXPECT_EQ(SafariExtension::read(home.root(), {"a.safari (T)"}).state, SafariExtension::State::notFound);
    // An empty list means that no folder under the home was seen as listed since the dates were
    // taken.
    EXPECT_EQ(folders.listed(), std::vector<std::string>{});
}

} // namespace
} // namespace kestrane
