/*
 * Checks that the search for an app's leftovers reports the planted files with the right reason,
 * kind, marks, size and order, and leaves the rest alone. The ExampleNotes fixture builds a small
 * Mac in a MacTree; plantEverything fills it and returns the expected list, to be compared with
 * what LeftoverFinder reports. The later tests take a LeftoverSnapshot, in most cases change the
 * tree, and then search once over the snapshot and once afresh. The two lists must be equal, so
 * the fresh search serves as the measure.
 */
#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/uninstaller/AppCatalog.h"
#include "engine/uninstaller/LeftoverFinder.h"
#include "engine/uninstaller/LeftoverSnapshot.h"
#include "tests/engine/uninstaller/DiskUsage.h"
#include "tests/fixtures/MacTree.h"

#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::MacTree;

// Ends the reason of each planted leftover of kind systemFile: deleting is final and needs the
// administrator's password.
const std::string systemSuffix = "; löschen ist endgültig und braucht das Administratorpasswort";

// The body goes in as it is, so paths and names written into it must be valid XML text.
std::string rawPlist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + body +
           "</dict>\n</plist>\n";
}

// "Example Notes" (com.example.notes) with a helper tool and its daemon, a login helper, a vendor
// folder, catalogued home folders and a group container; beside it "Example Draw" of the same
// vendor and "Example Notes Pro" (com.example.notespro), whose identifier extends this one.
class ExampleNotes : public ::testing::Test {
protected:
    // The flags stand in the order in which the comparison prints them. A path ending in a slash
    // stands for a folder.
    struct Expected {
        std::string path; // below the tree's root
        std::string reason;
        Leftover::Kind kind;
        bool shared = false, optional = false, experimental = false, browser = false;
    };

    void SetUp() override {
        app_ = tree_.app("Applications", "Example Notes", "com.example.notes");
        // Overwrites the bundle's property list to add SMPrivilegedExecutables, which names the
        // helper tool. The key ../evil would lead out of the helper folder if joined to a path;
        // nothing in the expected list comes from it.
        tree_.file("Applications/Example Notes.app/Contents/Info.plist",
                   rawPlist("<key>CFBundleIdentifier</key><string>com.example.notes</string>\n"
                            "<key>CFBundleName</key><string>Example Notes</string>\n"
                            "<key>CFBundleExecutable</key><string>Example Notes</string>\n"
                            "<key>SMPrivilegedExecutables</key><dict><key>com.example.notes.helpertool</key>"
                            "<string>x</string><key>../evil</key><string>x</string></dict>\n"));
        // An app inside the app. Entries named after its identifier, com.example.syncagent, are
        // expected as finds of Example Notes, but marked as shared.
        tree_.app("Applications/Example Notes.app/Contents/Library/LoginItems", "Sync Agent",
                  "com.example.syncagent");
        tree_.app("Applications", "Example Draw", "com.example.draw");
        tree_.app("Applications", "Example Notes Pro", "com.example.notespro");
        // Only the path is set here; plantEverything makes the file and writes this path into the
        // launchd jobs.
        tool_ = tree_ / "root/Library/PrivilegedHelperTools/com.example.notes.helpertool";
        executable_ = app_ / "Contents/MacOS/Example Notes";
    }

    // A folder gets its size from one file called data inside it, and the folder is what is
    // returned. The blocks of the folder itself do not count when sizes are compared.
    fs::path item(const std::string& rel, std::uintmax_t size) {
        if (rel.ends_with("/")) return tree_.sizedFile(rel + "data", size).parent_path();
        return tree_.sizedFile(rel, size);
    }

    // The file is a little larger than its padding, without upsetting the order by size:
    // com.example.toolwatch, padded with 40960 bytes, takes 45056 on 4 KiB blocks, still below the
    // 49152 of padding in the next larger item.
    fs::path job(const std::string& rel, const std::string& body, std::uintmax_t padding) {
        const fs::path made = tree_.file(
            rel, rawPlist(body + "<key>Pad</key><string>" + std::string(padding, 'x') + "</string>\n"));
        return made;
    }

    LeftoverFinder finder() const {
        LeftoverFinder made(tree_ / "home", tree_ / "root", std::vector<fs::path>{tree_ / "Applications"},
                            {tree_ / "cache", tree_ / "tmp/T"}, {});
        made.searchesHomeFolders = true;
        // Both apps claim .notes-cache, which makes it shared. .linked will be a symbolic link and
        // plainfile a file, and neither is expected as a find.
        made.homeFolders = {{"com.example.notes", {".examplenotes", ".notes-cache", ".linked", "plainfile"}},
                            {"com.example.draw", {".notes-cache"}}};
        return made;
    }

    // Reads the bundle from disk and dereferences the result at once, so SetUp must have made it.
    // The group ../escape would lead out of Group Containers if joined to a path; nothing is
    // expected from it.
    InstalledApp installed() const {
        InstalledApp made = *AppCatalog::app(app_, false, tree_ / "home");
        made.appGroups = {"ABCDE12345.com.example.shared", "../escape"};
        return made;
    }

    // com.example.notespro has to be among them: it begins with com.example.notes, and its entries
    // belong to the other app.
    std::set<std::string> ids() const {
        return {"com.example.notes", "com.example.draw", "com.example.notespro"};
    }

    // Plants every leftover of the app (returned largest first, each with a size of its own) and
    // the entries no rule may find.
    std::vector<Expected> plantEverything() {
        using K = Leftover::Kind;
        const std::string tool = tool_.string();
        const std::string browserText =
            "Browserprofil mit Passwörtern, Verlauf, Lesezeichen und Erweiterungen; "
            "nur wählen, wenn du sie nicht mehr brauchst";
        // Listed largest first; each gets a size of its own, in steps of 8 KiB.
        const std::vector<Expected> expected = {
            {"home/Library/Application Support/com.example.notes/", "Bundle-ID in Application Support",
             K::file},
            {"home/Library/Caches/com.example.notes/", "Bundle-ID in Caches", K::file},
            {"home/Library/Containers/com.example.notes/", "Bundle-ID in Containers", K::file},
            {"home/Library/Application Scripts/com.example.notes/", "Bundle-ID in Application Scripts",
             K::file},
            {"home/Library/HTTPStorages/com.example.notes", "Bundle-ID in HTTPStorages", K::file},
            {"home/Library/WebKit/com.example.notes/", "Bundle-ID in WebKit", K::file},
            {"home/Library/Saved Application State/com.example.notes.savedState/",
             "Bundle-ID in Saved Application State", K::file},
            {"home/Library/Preferences/com.example.notes.plist", "Bundle-ID in Preferences", K::file},
            {"home/Library/Preferences/ByHost/com.example.notes.0123-4567.plist",
             "Bundle-ID in Preferences/ByHost", K::file},
            {"home/Library/Cookies/com.example.notes.binarycookies", "Bundle-ID in Cookies", K::file},
            {"home/Library/Logs/com.example.notes.log", "Bundle-ID in Logs", K::file},
            {"home/Library/Application Support/Example Notes/", "App-Name in Application Support", K::file},
            {"home/Library/Application Support/com.example.notes.web/", browserText, K::file, false, false,
             false, true},
            {"home/Library/Caches/example_notes/", "App-Name in Caches", K::file},
            {"home/Library/Logs/Example Notes/", "App-Name in Logs", K::file},
            {"home/Library/com.example.notes.backup", "Bundle-ID in Library", K::file},
            {"home/Library/Logs/Notes Example Backup.log", "App-Name in Logs", K::file},
            {"cache/com.example.notes.cache/", "Bundle-ID im Cache-Ordner von macOS", K::file},
            {"tmp/T/Example Notes Temp/", "App-Name im temporären Ordner von macOS", K::file},
            {"home/Library/Preferences/example_notes.plist", "Bundle-ID in Preferences", K::file},
            {"home/Library/Caches/example-notes-updater/", "Update-Cache von Example Notes in Caches",
             K::file},
            {"home/Library/Caches/SentryCrash/Example Notes/",
             "Absturzdaten von Example Notes in Caches/SentryCrash", K::file},
            {"home/Library/LaunchAgents/org.other.starter.plist", "Startobjekt von Example Notes", K::file},
            {"root/Library/Application Support/com.example.notes/",
             "Systemordner /Library/Application Support" + systemSuffix, K::systemFile},
            {"root/Library/Logs/Example Notes/", "Systemordner /Library/Logs" + systemSuffix, K::systemFile},
            {"root/Library/LaunchDaemons/com.example.notes.helpertool.plist",
             "Systemordner /Library/LaunchDaemons" + systemSuffix, K::systemFile, true},
            {"home/Library/Application Support/Example/Notes/",
             "App-Name im Herstellerordner Application Support/Example", K::file, true},
            {"home/Library/Application Support/Example/com.example.notes.db",
             "Bundle-ID in Application Support/Example", K::file},
            {"root/Library/Application Support/Example/Example Notes/",
             "Systemordner /Library/Application Support/Example" + systemSuffix, K::systemFile},
            {"home/Library/Caches/com.example.syncagent/",
             "Bundle-ID eines Programms in Example Notes, in Caches", K::file, true},
            {"tmp/T/com.example.syncagent.tmp",
             "Bundle-ID eines Programms in Example Notes, im Cache- oder temporären Ordner von macOS",
             K::file, true},
            {"home/Library/Logs/DiagnosticReports/Example Notes_2024-01-02-101010.ips",
             "Absturzbericht von Example Notes", K::file},
            {"root/Library/Logs/DiagnosticReports/Example Notes-2024.ips",
             "Absturzbericht von Example Notes in /Library/Logs/DiagnosticReports" + systemSuffix,
             K::systemFile},
            {"root/Library/PrivilegedHelperTools/com.example.notes.helpertool",
             "Hilfsprogramm mit Administratorrechten in /Library/PrivilegedHelperTools" + systemSuffix,
             K::systemFile, true},
            {"root/Library/LaunchDaemons/com.example.watcher.plist",
             "Startobjekt eines Hilfsprogramms von Example Notes in /Library/LaunchDaemons" + systemSuffix,
             K::systemFile, true},
            {"home/Library/LaunchAgents/com.example.toolwatch.plist", "Startobjekt von Example Notes",
             K::file, true, true},
            {"home/Downloads/Example Notes 2.1.dmg", "Installationsdatei von Example Notes in Downloads",
             K::file, false, true},
            {"home/.examplenotes/",
             "Experimentell: laut Homebrew ein Ordner von Example Notes. Bitte selbst prüfen.", K::file,
             false, false, true},
            {"home/.notes-cache/",
             "Experimentell: laut Homebrew ein Ordner von Example Notes. Bitte selbst prüfen.", K::file, true,
             false, true},
            {"home/Library/Group Containers/ABCDE12345.com.example.shared/",
             "App-Gruppe; oft mit anderen Apps desselben Herstellers geteilt", K::file, true},
        };
        // Starts one step above the largest size, because the loop subtracts before it plants.
        // With 40 entries that is 41 * 8192 = 335872; the first entry gets 327680, the last 8192.
        std::uintmax_t size = 8192 * (expected.size() + 1);
        for (const Expected& e : expected) {
            size -= 8192;
            const std::string pad(size / 2, 'x');
            // These jobs need real contents. The file names of org.other.starter,
            // com.example.watcher and com.example.toolwatch carry neither the app's identifier nor
            // its name, so what links them to the app stands inside: the program they start or,
            // for toolwatch, also the identifier, written in another case.
            if (e.path == "home/Library/LaunchAgents/org.other.starter.plist")
                job(e.path,
                    "<key>ProgramArguments</key><array><string>" + executable_.string() +
                        "</string></array>\n",
                    size);
            else if (e.path == "root/Library/LaunchDaemons/com.example.notes.helpertool.plist" ||
                     e.path == "root/Library/LaunchDaemons/com.example.watcher.plist")
                job(e.path, "<key>Program</key><string>" + tool + "</string>\n", size);
            else if (e.path == "home/Library/LaunchAgents/com.example.toolwatch.plist")
                job(e.path,
                    "<key>Program</key><string>" + tool +
                        "</string>\n<key>AssociatedBundleIdentifiers</key><string>COM.example.notes</"
                        "string>\n",
                    size);
            else
                item(e.path, size);
            // Local State and a profile folder are what a Chromium browser keeps; they give the
            // folder the browser reason and mark instead of the usual reason for an identifier.
            if (e.browser) {
                tree_.file(e.path + "Local State");
                tree_.folder(e.path + "Profile 1");
            }
        }
        // Found by nothing: standard and unrelated entries, numbered siblings, the longer identifier of
        // another app, links, what the system policy refuses, a setup installer and planted FIFOs.
        for (const char* absent :
             {"home/Library/Caches/com.example.notes2/", "home/Library/Caches/ABCDE12345.com.example.notes2/",
              "home/Library/Logs/Backup Example Notes 2/", "home/Library/Caches/com.example.notespro/",
              "home/Library/Fonts/", "home/Downloads/Example Notes Setup.dmg",
              "home/Downloads/Example Notes2.1.dmg",
              "home/Library/Logs/DiagnosticReports/Example Notes-crash.ips",
              "root/Library/Caches/com.example.notes/", "root/Library/Application Support/com.apple.notes/",
              "elsewhere/Notes/", "elsewhere/data"})
            item(absent, 4096);
        // Application Support/Example/Notes is a find in the vendor's folder; if this link were
        // followed, elsewhere/Notes would look like another one in Caches.
        tree_.symlink("home/Library/Caches/Example", tree_ / "elsewhere");
        tree_.symlink("root/Library/Logs/com.example.notes.link", tree_ / "elsewhere/data");
        // Both this name and plainfile are in the catalogue of home folders, but one is a link and
        // the other no folder.
        tree_.symlink("home/.linked", tree_ / "elsewhere");
        tree_.file("home/plainfile", "x");
        // Jobs are read to see what they start. Opening a FIFO without a writer blocks, and
        // reading /dev/zero, linked below, never ends, so either would hang a search that opens
        // whatever has the plist ending.
        EXPECT_EQ(::mkfifo((tree_ / "home/Library/LaunchAgents/com.other.fifo.plist").c_str(), 0600), 0);
        tree_.symlink("home/Library/LaunchAgents/com.other.zero.plist", "/dev/zero");
        return expected;
    }

    // GoogleTest makes a new fixture object for each test, so no test sees another's tree.
    MacTree tree_;
    fs::path app_, tool_, executable_;
};

TEST_F(ExampleNotes, FindsEveryLeftoverWithItsReasonKindAndMarksInOrder) {
    const std::vector<Expected> expected = plantEverything();

    const auto started = std::chrono::steady_clock::now();
    const std::vector<Leftover> found = finder().leftovers(installed(), ids());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));

    // Both lists become lines of text, so one comparison covers kind, path, reason, marks and
    // position, and a failure prints the whole find.
    std::vector<std::string> got, want;
    for (const Leftover& leftover : found) {
        got.push_back(leftover.id() + " | " + leftover.reason + " | " + std::to_string(leftover.isShared) +
                      std::to_string(leftover.isOptional) + std::to_string(leftover.isExperimental) +
                      std::to_string(leftover.isBrowserProfile));
        // Sizes are held against du, not against the sizes planted, because allocated blocks count
        // and not bytes.
        EXPECT_EQ(leftover.item.size(), testing::duWithoutFolders(leftover.item.url())) << leftover.id();
    }
    for (const Expected& e : expected) {
        std::string path = e.path.ends_with("/") ? e.path.substr(0, e.path.size() - 1) : e.path;
        want.push_back(toString(e.kind) + ":" + (tree_ / path).string() + " | " + e.reason + " | " +
                       std::to_string(e.shared) + std::to_string(e.optional) +
                       std::to_string(e.experimental) + std::to_string(e.browser));
    }
    // Not an ASSERT, so the lines are compared even when the counts differ. One missing find
    // shifts the later ones, so the first index reported is the one to look at.
    EXPECT_EQ(got.size(), want.size()) << (got.size() > want.size() ? got.back() : want.back());
    for (std::size_t i = 0; i < std::min(got.size(), want.size()); ++i)
        EXPECT_EQ(got[i], want[i]) << i;
}

TEST_F(ExampleNotes, CopiesAndNamesakesAddTheirNotes) {
    // One find by identifier, one by name, and one by name that contains a namesake: each gets
    // different notes.
    item("home/Library/Preferences/com.example.notes.plist", 8192);
    item("home/Library/Caches/Example Notes/", 4096);
    item("home/Library/Application Support/Example Notes/Example Notes.app/Contents/Info.plist", 4096);
    // An empty folder will do, since copies and namesakes are handed to the search as arguments.
    const fs::path copy = tree_.folder("Volumes/Other/Example Notes.app");
    const fs::path namesake = tree_ / "home/Library/Application Support/Example Notes/Example Notes.app";

    const auto found = finder().leftovers(installed(), ids(), {copy}, {namesake});
    // The parent's name belongs in the key because two finds are both called Example Notes. A
    // leftover that was not found gives an empty reason through operator[], so its comparison
    // below fails.
    std::map<std::string, std::pair<std::string, bool>> byName;
    for (const Leftover& leftover : found)
        byName[leftover.item.url().parent_path().filename().string() + "/" +
               leftover.item.url().filename().string()] = {leftover.reason, leftover.isShared};
    const std::string copyNote = ". Auch von der Kopie " + copy.string() + " genutzt";
    // A copy has the same identifier and so may use what is found by identifier; a namesake has
    // another one and gets no note here.
    EXPECT_EQ(byName["Preferences/com.example.notes.plist"],
              std::pair("Bundle-ID in Preferences" + copyNote, true));
    EXPECT_EQ(byName["Caches/Example Notes"],
              std::pair("App-Name in Caches. Kann auch zur gleichnamigen App " + namesake.string() +
                            " gehören" + copyNote,
                        true));
    // Here the namesake lies inside the find, so deleting the folder would delete that app as
    // well, and the note says so.
    EXPECT_EQ(byName["Application Support/Example Notes"],
              std::pair("App-Name in Application Support. Enthält selbst eine gleichnamige App (" +
                            namesake.string() + "); nur wählen, wenn du sie nicht mehr brauchst" + copyNote,
                        true));
}

// The paths of copies and namesakes are set apart from the notes they stand in, as the app's name.
TEST_F(ExampleNotes, CopyAndNamesakePathsAreSetApartInTheNotes) {
    item("home/Library/Preferences/com.example.notes.plist", 8192);
    item("home/Library/Caches/Example Notes/", 4096);
    // U+202E reverses the direction of the text after it, so a path holding it could reorder the
    // rest of a note on screen.
    const std::string mark = "\u202E";
    item("home/Library/Application Support/Example Notes/In" + mark +
             "side/Example Notes.app/Contents/Info.plist",
         4096);
    const fs::path copy = tree_.folder("Volumes/Ot" + mark + "her/Example Notes.app");
    const fs::path outside = tree_.folder("Apps/Ne" + mark + "ben/Example Notes.app");
    const fs::path inside =
        tree_ / ("home/Library/Application Support/Example Notes/In" + mark + "side/Example Notes.app");

    // The outside app affects the find in Caches, the inside one the folder it lies in, so one
    // search covers both kinds of namesake note.
    const auto found = finder().leftovers(installed(), ids(), {copy}, {outside, inside});
    std::map<std::string, std::string> reasons;
    // One find is expected in each of three folders, so the parent's name is enough as a key.
    for (const Leftover& leftover : found)
        reasons[leftover.item.url().parent_path().filename().string()] = leftover.reason;
    const std::string copyShown = UnicodeText::isolated(copy.string());
    // If isolated() gave its input back, the checks below would also pass for paths written
    // plainly.
    ASSERT_NE(copyShown, copy.string());
    EXPECT_NE(reasons["Preferences"].find(copyShown), std::string::npos) << reasons["Preferences"];
    EXPECT_NE(reasons["Caches"].find(UnicodeText::isolated(outside.string())), std::string::npos)
        << reasons["Caches"];
    EXPECT_NE(reasons["Application Support"].find(UnicodeText::isolated(CanonicalPath::of(inside))),
              std::string::npos)
        << reasons["Application Support"];
}

// The app's name is set apart from the reason it is written into: a right-to-left mark in it must
// not turn the rest of the reason around.
TEST(LeftoverSearchTests, TheAppsNameIsSetApartInAReason) {
    MacTree tree;
    const std::string name = "Not\u202Eiz";
    tree.file("home/Downloads/" + name + " 2.1.dmg", "installer");
    tree.folder("home/Library");
    const InstalledApp app{tree.app("Applications", name, "com.example.rtl"), name, "com.example.rtl"};
    // No app folders, cache folders or other identifiers are given, so the installer is the one
    // thing to find.
    const auto found = LeftoverFinder(tree / "home", tree / "root", std::nullopt, {}, {}).leftovers(app, {});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].reason, "Installationsdatei von " + UnicodeText::isolated(name) + " in Downloads");
}

TEST(LeftoverSearchTests, AnIdentifierOfOnePartFindsNothing) {
    MacTree tree;
    // Matches the identifier and the name alike, so neither way of searching may report it.
    tree.folder("home/Library/Caches/notes");
    const InstalledApp app{tree.app("Applications", "Notes", "notes"), "Notes", "notes"};
    EXPECT_TRUE(
        LeftoverFinder(tree / "home", tree / "root", std::nullopt, {}, {}).leftovers(app, {}).empty());
}

TEST(LeftoverSearchTests, ANameOfSeparatorsAloneFindsNothingByName) {
    // Such a name has no word to look for; its spelling without spaces is empty and must not
    // turn into folders of dashes or underscores, or the bare updater ending.
    MacTree tree;
    // Four spaces spelled with dashes give ----, with underscores ____, and with the spaces
    // dropped an empty name, which leaves just -updater.
    for (const char* entry : {"Application Support/----/", "Application Support/____/", "Caches/-updater/",
                              "Caches/____-updater/", "Logs/_ _ .log"})
        tree.file(std::string("home/Library/") + entry + "data");
    // No entry carries the identifier org.example.blank, so a find here could come from the name
    // alone.
    for (const char* name : {"    ", "_ _ ", " _  _"}) {
        const InstalledApp app{tree.app("Applications", name, "org.example.blank"), name,
                               "org.example.blank"};
        EXPECT_TRUE(
            LeftoverFinder(tree / "home", tree / "root", std::nullopt, {}, {}).leftovers(app, {}).empty())
            << "\"" << name << "\"";
    }
}

// Every mark of each leftover, in the search's order.
std::vector<std::string> described(const std::vector<Leftover>& found) {
    std::vector<std::string> lines;
    for (const Leftover& leftover : found)
        lines.push_back(leftover.id() + " | " + leftover.reason + " | " +
                        std::to_string(leftover.item.size()) + " | " + std::to_string(leftover.isShared) +
                        std::to_string(leftover.isOptional) + std::to_string(leftover.isExperimental) +
                        std::to_string(leftover.isBrowserProfile));
    return lines;
}

// A change of the tree between taking the snapshot and searching over it.
struct TreeChange {
    // Becomes the end of the test's name, so it may hold only letters, digits and underscores and
    // must be unique.
    const char* name;
    void (*apply)(MacTree&);
};

// GoogleTest finds this through the type's namespace and shows the name in its messages; without
// it the parameter would be printed as raw bytes.
void PrintTo(const TreeChange& change, std::ostream* out) {
    *out << change.name;
}

// The fixture is already a Test, so the parameter comes from WithParamInterface; TestWithParam
// would bring in Test a second time.
class ExampleNotesSnapshot : public ExampleNotes, public ::testing::WithParamInterface<TreeChange> {};

// Searches over one snapshot find what each app's own search finds at that moment: the same
// leftovers, reasons, kinds, marks, sizes and order, also when the tree changed meanwhile. Links
// are never followed, so nothing outside is found or counted.
TEST_P(ExampleNotesSnapshot, FindsWhatEachAppsOwnSearchFinds) {
    plantEverything();
    // Each of these files has 1 MiB, more than the largest planted leftover with its 327680 bytes,
    // so a size shows when something outside was counted.
    tree_.sizedFile("outside/com.example.notes/data", 1 << 20);
    tree_.sizedFile("outside/com.example.notes.data/data", 1 << 20);
    tree_.symlink("home/Library/Application Support/com.example.notes.linked",
                  tree_ / "outside/com.example.notes.data");
    const LeftoverFinder finder = this->finder();
    // Has to come before the change, or the snapshot would never be out of date.
    const LeftoverSnapshot snapshot = LeftoverSnapshot::take(finder);
    GetParam().apply(tree_);

    const std::string outside = CanonicalPath::of(tree_ / "outside") + "/";
    for (const char* name : {"Example Notes", "Example Draw", "Example Notes Pro"}) {
        InstalledApp app =
            *AppCatalog::app(tree_ / "Applications" / (std::string(name) + ".app"), false, tree_ / "home");
        app.appGroups = installed().appGroups;
        const auto shared = finder.leftovers(app, ids(), {}, {}, {}, &snapshot);
        EXPECT_EQ(described(shared), described(finder.leftovers(app, ids()))) << name;
        for (const Leftover& leftover : shared) {
            EXPECT_FALSE(CanonicalPath::of(leftover.item.url().parent_path()).starts_with(outside))
                << leftover.id();
            // With Caches turned into a link to outside, the com.example.notes in there would be a
            // find of 1 MiB; this limit catches it.
            EXPECT_LT(leftover.item.size(), 1 << 20) << leftover.id();
        }
        // Two empty lists would be equal as well. Caches, moved aside in one change, holds five of
        // the 40 planted finds, so more than 30 have to remain.
        if (app.bundleID == "com.example.notes") {
            EXPECT_GT(shared.size(), 30U);
        }
    }
}

// Searches sharing one check of the snapshot, made after the change, find what each app's own
// search finds; the same check serves every app.
TEST_P(ExampleNotesSnapshot, SearchesSharingOneCheckFindWhatTheirOwnFind) {
    plantEverything();
    tree_.sizedFile("outside/com.example.notes/data", 1 << 20);
    const LeftoverFinder finder = this->finder();
    const LeftoverSnapshot snapshot = LeftoverSnapshot::take(finder);
    GetParam().apply(tree_);
    // Made once after the change and used for all three apps, so the tree must not change again
    // before the last search.
    const LeftoverSnapshot checked = snapshot.checked();
    for (const char* name : {"Example Notes", "Example Draw", "Example Notes Pro"}) {
        InstalledApp app =
            *AppCatalog::app(tree_ / "Applications" / (std::string(name) + ".app"), false, tree_ / "home");
        app.appGroups = installed().appGroups;
        EXPECT_EQ(described(finder.leftovers(app, ids(), {}, {}, {}, &checked)),
                  described(finder.leftovers(app, ids())))
            << name;
    }
}

// The rename alters the parent folder's entries, while the moved item keeps its contents and stays
// in the tree.
void moveAside(MacTree& tree, const std::string& rel) {
    fs::rename(tree / rel, tree / (rel + ".old"));
}

// Each change runs with both tests above, and the lambda at the end makes its name the last part
// of the test's name.
INSTANTIATE_TEST_SUITE_P(
    Changes, ExampleNotesSnapshot,
    ::testing::Values(
        TreeChange{"Unchanged", [](MacTree&) {}},
        TreeChange{"EntryAdded",
                   [](MacTree& tree) { tree.sizedFile("home/Library/Logs/com.example.notes.later", 4096); }},
        TreeChange{"EntryRemoved",
                   [](MacTree& tree) { fs::remove_all(tree / "home/Library/Caches/com.example.notes"); }},
        TreeChange{"EntrySwappedForALink",
                   [](MacTree& tree) {
                       // The link leads to a folder of the same name with 1 MiB in it, so the old
                       // path still exists but is no longer the app's own folder.
                       moveAside(tree, "home/Library/Containers/com.example.notes");
                       tree.symlink("home/Library/Containers/com.example.notes",
                                    tree / "outside/com.example.notes");
                   }},
        TreeChange{"LibraryFolderSwappedForALink",
                   [](MacTree& tree) {
                       // outside holds a com.example.notes too, so a search that followed the link
                       // would find a match under the same path as before.
                       moveAside(tree, "home/Library/Caches");
                       tree.symlink("home/Library/Caches", tree / "outside");
                   }},
        TreeChange{"SystemFolderSwappedForALink",
                   [](MacTree& tree) {
                       moveAside(tree, "root/Library/Logs");
                       tree.symlink("root/Library/Logs", tree / "outside");
                   }},
        TreeChange{"UserFolderSwappedForAnother",
                   [](MacTree& tree) {
                       // A real folder takes the place of the old one: what the snapshot saw there
                       // is gone, and com.example.notes.new has to appear.
                       moveAside(tree, "tmp/T");
                       tree.sizedFile("tmp/T/com.example.notes.new", 4096);
                   }}),
    [](const auto& change) { return std::string(change.param.name); });

// A generated Library of look-alike names around several apps: a search over the snapshot finds
// for every app exactly what its own search finds, and each finds something.
TEST(LeftoverSnapshotTests, AGeneratedLibraryGivesEveryAppTheSameFinds) {
    MacTree tree;
    struct App {
        std::string name, id;
    };
    // These are easy to confuse: com.acme.fotostudio begins the identifier of Foto Studio Pro,
    // Über Notes leaves ASCII in name and identifier, and Sync 2 ends in a number as a later
    // generation would.
    const std::vector<App> apps = {{"Foto Studio", "com.acme.fotostudio"},
                                   {"Foto Studio Pro", "com.acme.fotostudio.pro"},
                                   {"Mail Sync", "com.acme.mail.sync"},
                                   {"Boxer", "io.boxer"},
                                   {"Team Board", "ABCDE12345.com.team.board"},
                                   {"Über Notes", "de.über.notes"},
                                   {"Sync 2", "org.sync2.sync"}};
    std::set<std::string> ids;
    for (const App& app : apps) {
        tree.app("Applications", app.name, app.id);
        ids.insert(app.id);
    }
    const std::vector<std::string> folders = {"",
                                              "Application Support",
                                              "Caches",
                                              "Logs",
                                              "Preferences",
                                              "Preferences/ByHost",
                                              "Containers",
                                              "Cookies",
                                              "LaunchAgents",
                                              "Caches/SentryCrash",
                                              "Logs/DiagnosticReports"};
    int n = 0;
    for (const App& app : apps) {
        std::string dashed = app.name;
        std::replace(dashed.begin(), dashed.end(), ' ', '-');
        // Matches and near misses side by side: com.acme.fotostudio2 is a numbered sibling, and
        // Xom.acme.fotostudio differs in the first letter alone. Boxer has no space, so its dashed
        // name equals the plain one and that path is planted twice.
        const std::vector<std::string> names = {app.id,
                                                app.id + ".plist",
                                                app.id + "2",
                                                "X" + app.id.substr(1),
                                                "prefix." + app.id + ".suffix",
                                                app.id + ".helper",
                                                app.name,
                                                dashed,
                                                app.name + " 2",
                                                "Backup " + app.name,
                                                dashed + "-updater",
                                                app.name + "_2024-01-01.ips",
                                                app.name + "-3.ips"};
        // 13 names in 11 folders make 143 plantings per app. The size runs through seven steps:
        // 1024 for the first file, 3584 for the sixth, 512 for the seventh, then 1024 again.
        for (const std::string& folder : folders)
            for (const std::string& name : names)
                tree.sizedFile("home/Library/" + (folder.empty() ? "" : folder + "/") + name,
                               512 * (++n % 7 + 1));
        for (const std::string& name : names) {
            tree.sizedFile("cache/" + name, 512);
            tree.sizedFile("root/Library/Application Support/" + name + "/data", 1024);
            tree.sizedFile("root/Library/PrivilegedHelperTools/" + name, 1024);
        }
        tree.sizedFile("home/Downloads/" + app.name + " 1.2.dmg", 2048);
        tree.sizedFile("home/Library/Application Support/Acme/" + app.name + "/data", 2048);
    }
    // Entries of no app at all, which the search over the snapshot has to pass over as the fresh
    // one does.
    for (int k = 0; k < 300; ++k)
        tree.sizedFile("home/Library/Caches/org.unrelated.thing" + std::to_string(k) + "/f", 512);

    const LeftoverFinder finder(tree / "home", tree / "root", std::vector<fs::path>{tree / "Applications"},
                                {tree / "cache"}, {});
    const LeftoverSnapshot snapshot = LeftoverSnapshot::take(finder);
    for (const App& app : apps) {
        const InstalledApp installed =
            *AppCatalog::app(tree / "Applications" / (app.name + ".app"), false, tree / "home");
        const auto shared = finder.leftovers(installed, ids, {}, {}, {}, &snapshot);
        EXPECT_EQ(described(shared), described(finder.leftovers(installed, ids))) << app.id;
        // Keeps the comparison above from passing merely because both searches found nothing.
        EXPECT_GE(shared.size(), 5U) << app.id;
    }
}

} // namespace
} // namespace kestrane
