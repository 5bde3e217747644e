/*
 * Pins down how leftovers are tied to an app: by identifier, by display name, by installer version
 * and, for browsers, by marker entries in a folder. The text tests call static functions with
 * literal strings and need no disk, while the browser test builds a temporary tree and asks about
 * folders in it. Near misses stand beside the hits, because a rule that matches too much would
 * claim another app's files. An absent result is std::nullopt, which the tests keep apart from an
 * unchanged string.
 */
#include "engine/uninstaller/LeftoverFinder.h"
#include "engine/uninstaller/NameText.h"
#include "tests/fixtures/MacTree.h"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

using M = LeftoverFinder::Match;

// The first flag of a Match stands for the identifier, the second for the name. The identifier is
// compared in any letter case and must end at a part boundary, so com.example.notes does not claim
// com.example.notes2. The name is compared as whole words in any order with extra words allowed,
// so Notes Example Backup matches but ExampleNotes does not.
TEST(MatchingTests, IdentifierAndNameMatches) {
    struct Case {
        std::string entry;
        std::optional<std::string> name;
        M expected;
    };
    const Case cases[] = {
        {"com.example.notes.plist", "Example Notes", {true, false}},
        {"COM.example.notes", std::nullopt, {true, false}},
        {"com.example.notes2.plist", "Example Notes", {false, false}},
        {"com.example.notes2", std::nullopt, {false, false}},            // its stem is com.example
        {"ABCDE12345.com.example.notes2", std::nullopt, {false, false}}, // nor after a team prefix
        {"Example Notes", "Example Notes", {false, true}},
        {"Notes Example Backup", "Example Notes", {false, true}},
        {"Example Notes 2", "Example Notes", {false, false}},
        {"Backup Example Notes 2", "Example Notes", {false, false}}, // numbered, wherever the name stands
        {"ExampleNotes", "Example Notes", {false, false}},
        {"Notes Example", "Example.Notes", {false, true}},
        {"Example Notes ٣", "Example Notes", {false, false}}, // any script's digit
    };
    for (const Case& c : cases)
        EXPECT_EQ(LeftoverFinder::match(c.entry, "com.example.notes", c.name), c.expected) << c.entry;
    // With a two-part identifier, being followed by a dot is not enough: the savedstate ending is
    // accepted, cache is not.
    EXPECT_TRUE(LeftoverFinder::match("example.notes.savedstate", "example.notes", std::nullopt).byID);
    EXPECT_FALSE(LeftoverFinder::match("example.notes.cache", "example.notes", std::nullopt).byID);
}

TEST(MatchingTests, PreferencesBelongsAndIdentifierForms) {
    // Besides the identifier itself and a part below it, a file is accepted when it carries the
    // words of the name, here with a dot, a blank or an underscore between them.
    for (const char* yes : {"com.example.notes.plist", "com.example.notes.helper.plist",
                            "example.com.notes.plist", "example notes.plist", "example_notes.plist"})
        EXPECT_TRUE(LeftoverFinder::isPreference(yes, "com.example.notes", "Example Notes")) << yes;
    EXPECT_FALSE(
        LeftoverFinder::isPreference("com.example.notes2.plist", "com.example.notes", "Example Notes"));
    // Even an exact hit is refused when the identifier has just two parts and the name is the same
    // text.
    EXPECT_FALSE(LeftoverFinder::isPreference("foo.bar.plist", "foo.bar", "foo.bar"));

    // Letter case and the binarycookies ending are ignored, but a further part such as helper
    // makes it a different identifier.
    EXPECT_TRUE(LeftoverFinder::belongs("Example.Notes.binarycookies", "example.notes"));
    EXPECT_FALSE(LeftoverFinder::belongs("example.notes.helper", "example.notes"));
    // The prefix has ten characters; the eight of ABCD1234 do not qualify. The rest is handed back
    // untouched, empty part included.
    EXPECT_EQ(LeftoverFinder::withoutTeam("ABCDE12345.com..notes"), "com..notes");
    EXPECT_EQ(LeftoverFinder::withoutTeam("ABCD1234.com.example"), std::nullopt);
    // The ending has to be a known part as a whole, so fooextension stays. com.example.helper is
    // refused too, since dropping the ending would leave just com.example.
    EXPECT_EQ(LeftoverFinder::withoutHelperEnding("com.example.notes.syncservice"), "com.example.notes");
    EXPECT_EQ(LeftoverFinder::withoutHelperEnding("a.b.c.fooextension"), std::nullopt);
    EXPECT_EQ(LeftoverFinder::withoutHelperEnding("com.example.helper"), std::nullopt);
    // Prefix and ending are dropped separately and together, which gives four forms; the second
    // member holds the one with both gone.
    EXPECT_EQ(LeftoverFinder::derivedIdentifiers("ABCDE12345.com.example.notes.helper"),
              (LeftoverFinder::Derived{{"ABCDE12345.com.example.notes.helper", "com.example.notes.helper",
                                        "ABCDE12345.com.example.notes", "com.example.notes"},
                                       "com.example.notes"}));
    EXPECT_EQ(
        LeftoverFinder::derivedIdentifiers("group.com.example.notes"),
        (LeftoverFinder::Derived{{"group.com.example.notes", "com.example.notes"}, "com.example.notes"}));
    // Projects of unrelated people share io.github, so it identifies no vendor. The later case
    // with an empty part in between must not slip past this.
    EXPECT_EQ(LeftoverFinder::vendor("io.github.someone.tool"), std::nullopt);
    EXPECT_EQ(LeftoverFinder::vendor("Com.Example.notes"), "com.example");
    // Empty parts do not count: the vendor is the first two of at least three real parts.
    EXPECT_EQ(LeftoverFinder::vendor(".com..example.notes."), "com.example");
    EXPECT_EQ(LeftoverFinder::vendor("com.example.."), std::nullopt);
    EXPECT_EQ(LeftoverFinder::vendor("io..github.someone.tool"), std::nullopt);
    EXPECT_EQ(LeftoverFinder::vendor(""), std::nullopt);
    EXPECT_EQ(LeftoverFinder::compact("Example-Notes 2!"), "examplenotes2");
    // Unlike compact, this keeps the dots, so the parts of an identifier stay distinct.
    EXPECT_EQ(LeftoverFinder::comparableIdentifier("com.Example-Notes App"), "com.examplenotesapp");
    EXPECT_EQ(LeftoverFinder::nameVariants("Example Notes"),
              (std::set<std::string>{"example notes", "examplenotes", "example-notes", "example_notes"}));
    // Runs of separators and separators at either end leave no empty part; other bytes stay.
    EXPECT_EQ(LeftoverFinder::nameParts("._example  notes__2.1_"),
              (std::vector<std::string>{"example", "notes", "2", "1"}));
    // A hyphen does not separate parts here, although nameVariants writes one between words.
    EXPECT_EQ(LeftoverFinder::nameParts("größe-app"), (std::vector<std::string>{"größe-app"}));
    EXPECT_TRUE(LeftoverFinder::nameParts("._ ").empty());
}

// Uses std::filesystem::path::stem as the reference, so the text version must agree on the odd
// names too: .hidden is its own stem, a..b gives a. and .. stays whole.
TEST(MatchingTests, StemOfANameAsItsPathGivesIt) {
    for (const char* name : {"com.example.notes.plist", "Notes", ".hidden", ".hidden.plist", "trailing.",
                             "a..b", ".", "..", "...", "Example Notes 2.1.savedState"})
        EXPECT_EQ(NameText::stemOfName(name), std::filesystem::path(name).stem().string()) << name;
}

TEST(MatchingTests, InstallersOfAnApp) {
    // The bare name is enough, or the name followed by a separator and a dotted version, with or
    // without a v.
    for (const char* yes :
         {"Example Notes", "example notes 2.1", "Example Notes-v3.0.1", "Example Notes_10.4.2"})
        EXPECT_TRUE(LeftoverFinder::isInstaller(yes, "Example Notes")) << yes;
    // A lone 3 could be a different product rather than a version, and 2.1 without a separator
    // runs into the name.
    for (const char* no : {"Example Notes 3", "Example Notes Setup", "Example Notes2.1"})
        EXPECT_FALSE(LeftoverFinder::isInstaller(no, "Example Notes")) << no;
    // An exact match is accepted for Example Notes above, but not for a name of three letters.
    EXPECT_FALSE(LeftoverFinder::isInstaller("abc", "abc"));
}

// A root needs profiles.ini, or Local State together with a Default or numbered Profile folder.
// The markers may also sit one folder further down, as in Example/Browser.
TEST(MatchingTests, BrowserProfileRootsByTheirMarkers) {
    testing::MacTree tree;
    const std::string support = "home/Library/Application Support/";
    tree.file(support + "Ini/profiles.ini");
    // The same marker as above, but below Caches, where it must not count.
    tree.file("home/Library/Caches/Ini/profiles.ini");
    // The entry's name decides here, so a folder called profiles.ini counts as well.
    tree.folder(support + "IniFolder/profiles.ini");
    tree.file(support + "StateOnly/Local State");
    tree.file(support + "NoSpace/Local State");
    tree.folder(support + "NoSpace/Profile");
    tree.file(support + "Numbered/Local State");
    tree.folder(support + "Numbered/Profile 1");
    tree.file(support + "Default/Local State");
    tree.folder(support + "Default/Default");
    tree.file(support + "DefaultFile/Local State");
    tree.file(support + "DefaultFile/Default");
    // Default must be a real folder, so a link to one is refused. Local State may be a link, as
    // StateLink shows.
    tree.file(support + "DefaultLink/Local State");
    tree.folder("elsewhere/Default");
    tree.symlink(support + "DefaultLink/Default", tree / "elsewhere/Default");
    tree.file("elsewhere/state");
    tree.symlink(support + "StateLink/Local State", tree / "elsewhere/state");
    tree.folder(support + "StateLink/Default");
    // Links to folders are not followed, neither for the root itself nor for the inner folder of
    // LinkedInner, though both targets are accepted under their own paths.
    tree.symlink(support + "LinkedRoot", tree / support / "Ini");
    tree.file(support + "Example/Browser/Local State");
    tree.folder(support + "Example/Browser/Default");
    tree.file(support + "Example/readme.txt");
    tree.file(support + "LinkedInner/readme.txt");
    tree.symlink(support + "LinkedInner/Browser", tree / support / "Example/Browser");
    // Browser is a complete profile root, but it is one of 201 entries in Crowded, and a folder
    // that full is expected to give no answer.
    tree.folder(support + "Crowded/Browser/Default");
    tree.file(support + "Crowded/Browser/Local State");
    for (int i = 0; i < 200; ++i)
        tree.file(support + "Crowded/file" + std::to_string(i));
    tree.folder(support + "Empty");

    const std::vector<std::pair<std::string, bool>> cases = {
        {support + "Ini", true},          {"home/Library/Caches/Ini", false},
        {support + "IniFolder", true},    {support + "StateOnly", false},
        {support + "NoSpace", false},     {support + "Numbered", true},
        {support + "Default", true},      {support + "DefaultFile", false},
        {support + "DefaultLink", false}, {support + "StateLink", true},
        {support + "LinkedRoot", false},  {support + "Example", true},
        {support + "LinkedInner", false}, {support + "Crowded", false},
        {support + "Empty", false},       {support + "Missing", false},
    };
    for (const auto& [folder, profile] : cases)
        EXPECT_EQ(LeftoverFinder::isBrowserProfile(tree / folder), profile) << folder;
}

} // namespace
} // namespace kestrane
