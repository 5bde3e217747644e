/*
 * Scans temporary folder trees with ExtensionScanner::scan and checks what comes back for launch
 * items, app extensions, plug-ins and login items. World supplies the home and system trees, shell
 * scripts that answer as launchctl and pluginkit, and a log to which the launchctl script adds a
 * line per call. A test adjusts World, builds a LiveExtensionSystem from it, scans, and then
 * compares the result and often the logged calls as well. The last test scans the machine's own
 * root with the live tools, so part of what it expects depends on the machine.
 */
#include "engine/extensions/ExtensionsScan.h"
#include "engine/extensions/LiveExtensionSystem.h"
#include "tests/fixtures/FileText.h"
#include "tests/fixtures/MacTree.h"
#include "tests/fixtures/TempDir.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace fs = std::filesystem;

namespace kestrane {
namespace {

using testing::MacTree;
using testing::readText;
using testing::TempDir;
using Kind = JobOwnership::Kind;

// The user id given to scan. It comes back in the launchd domain "gui/501", which the scripts and
// the expected calls spell out, so all of them must change together.
constexpr std::uint32_t uid = 501;

// Builds the smallest job file the scans here need, one with nothing but a Label. The label goes
// into the XML unescaped, so it must not contain characters such as < or &.
std::string job(const std::string& label) {
    return R"(<?xml version="1.0"?><plist version="1.0"><dict><key>Label</key><string>)" + label +
           "</string></dict></plist>";
}

// Writes an executable shell script and returns its path for use as a tool. The stream is a
// temporary that closes at the end of its statement, so the text is complete on disk before the
// script can be run.
fs::path script(const TempDir& dir, const std::string& name, const std::string& body) {
    const fs::path path = dir / name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    return path;
}

// Mac trees with agents in the home and the system root, daemons, and a job of macOS's own.
struct World {
    MacTree home, root;
    TempDir tools{"tools"};
    // Must stay below tools, because members are initialised in the order of their declaration and
    // this path is built from that folder.
    fs::path log = tools / "calls.log";
    ExtensionTools extensionTools;
    // What the login item reader answers. An empty list means there are no items, while no value
    // means they could not be read, and the two lead to different scan results.
    std::optional<std::vector<LoginItem>> loginItems = std::vector<LoginItem>{};

    // Each file sets up one case. In the home, a.plist shares its label with an agent and a daemon
    // of the root, b.plist is loaded from its own file, c.plist is loaded from elsewhere, d.plist
    // cannot be parsed, e.plist has an Apple label, and h.plist is unknown to launchd.
    World() {
        root.file("System/Library/LaunchAgents/com.example.protected.plist", job("com.example.protected"));
        root.folder("System/Library/LaunchDaemons");
        home.file("Library/LaunchAgents/a.plist", job("com.example.dup"));
        home.file("Library/LaunchAgents/b.plist", job("com.example.own"));
        home.file("Library/LaunchAgents/c.plist", job("com.example.foreign"));
        home.file("Library/LaunchAgents/d.plist", "not a property list");
        home.file("Library/LaunchAgents/e.plist", job("com.apple.thing"));
        // Differs from the protected label only in case and is still refused as one of macOS's
        // own. The next file differs from "com.example.dup" only in case and yet is no duplicate,
        // so the two comparisons treat case differently.
        home.file("Library/LaunchAgents/f.plist", job("com.Example.Protected"));
        home.file("Library/LaunchAgents/g.plist", job("com.example.Dup"));
        home.file("Library/LaunchAgents/h.plist", job("com.example.unknown"));
        root.file("Library/LaunchAgents/a.plist", job("com.example.dup"));
        root.file("Library/LaunchDaemons/a.plist", job("com.example.dup"));
        root.file("Library/LaunchDaemons/z.plist", job("com.example.daemon"));
        root.folder("Library/QuickLook Disabled/Off.qlgenerator");

        // launchd: "own" runs from its file (under another spelling of the path), "foreign" from
        // elsewhere, the daemon from its file; anything else is unknown to it.
        extensionTools.launchctl =
            script(tools, "launchctl",
                   R"(echo "$*" >> ')" + log.string() + R"('
case "$1 $2" in
  "print gui/501/com.example.own") printf '\tpath = %s\n' ')" +
                       (home.root() / "Library/LaunchAgents/../LaunchAgents/b.plist").string() +
                       R"(' ;;
  "print gui/501/com.example.foreign") printf 'x = {\n\tpath = /elsewhere/f.plist\n' ;;
  "print system/com.example.daemon") printf '\tpath = )" +
                       (root / "Library/LaunchDaemons/z.plist").string() +
                       R"(\n' ;;
  "print-disabled gui/501") printf 'disabled services = {\n\t"com.example.own" => disabled\n\t"com.example.unknown" => enabled\n}\n' ;;
  "print-disabled system") exit 1 ;;
  print*) exit 113 ;;
esac
)");
        // Prints the same registry listing whatever it is asked. It holds the cases the scan must
        // sort out: a bundle id listed twice, an Apple id, a path below /System, entries without a
        // parent, and names that differ in their first letter's case. The quoted EOF keeps the
        // shell from expanding the text.
        extensionTools.pluginkit = script(tools, "pluginkit", R"(cat <<'EOF'
+    com.example.zeta(1)
	Path = /Applications/Zed.app/Contents/PlugIns/Z.appex
	Display Name = zeta
	Parent Name = Bravo
+    com.example.alpha(1)
	Path = /Applications/Bravo.app/Contents/PlugIns/A.appex
	Display Name = Alpha
	Parent Name = Bravo
-    com.example.alone(2)
	Path = /Applications/Alone.appex
	Display Name = Charlie
+    com.example.alpha(9)
	Path = /elsewhere/A.appex
     com.apple.share(1)
	Path = /Applications/Share.appex
     com.example.system(1)
	Path = /System/Library/X.appex
     com.example.lower(1)
	Path = /Applications/l.appex
	Display Name = apple
EOF
)");
        extensionTools.readLimit = std::chrono::seconds(10);
        // Reads the member at each call, so a test can change loginItems after the system is
        // built. The captured pointer also means that a World must not be copied or moved, as the
        // function would go on reading the old object.
        extensionTools.loginItems = [this] { return loginItems; };
    }

    LiveExtensionSystem system() const {
        return LiveExtensionSystem(home.root(), extensionTools,
                                   DisabledLoginItemsStore(home / "disabled-login-items.json"));
    }
    // Returns the arguments of each launchctl call, joined by spaces, in the order they were made.
    // The pluginkit script writes no log, so its calls do not show up here.
    std::vector<std::string> calls() const {
        std::vector<std::string> lines;
        std::istringstream in(readText(log));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
};

// Looks an entry up by its file, since labels repeat across the folders. A missing entry throws
// with its path in the message, which fails the test at the right place. The result refers into
// the scan, so the scan must outlive it.
const ExtensionsScan::BackgroundEntry& entry(const ExtensionsScan& scan, const fs::path& url) {
    for (const auto& background : scan.backgroundItems)
        if (background.item.url == url) return background;
    throw std::runtime_error("no entry " + url.string());
}

TEST(ExtensionScannerTest, ListsLaunchItemsWithLaunchdsView) {
    World world;
    LiveExtensionSystem system = world.system();
    const ExtensionsScan scan = ExtensionScanner::scan(world.home.root(), world.root.root(), system, uid);

    std::vector<fs::path> order;
    for (const auto& background : scan.backgroundItems)
        order.push_back(background.item.url);
    const fs::path agents = world.home / "Library/LaunchAgents";
    // The home's agents come first, then the root's agents, then its daemons, each folder in file
    // name order. The refused files stay in the list, but the protected job below System/Library
    // does not appear.
    EXPECT_EQ(order, (std::vector<fs::path>{agents / "a.plist", agents / "b.plist", agents / "c.plist",
                                            agents / "d.plist", agents / "e.plist", agents / "f.plist",
                                            agents / "g.plist", agents / "h.plist",
                                            world.root / "Library/LaunchAgents/a.plist",
                                            world.root / "Library/LaunchDaemons/a.plist",
                                            world.root / "Library/LaunchDaemons/z.plist"}));
    EXPECT_FALSE(scan.launchctlLocked);

    // The same label in both agent folders blocks both; the daemon with it and another case do not.
    EXPECT_TRUE(entry(scan, agents / "a.plist").isDuplicate);
    EXPECT_TRUE(entry(scan, world.root / "Library/LaunchAgents/a.plist").isDuplicate);
    EXPECT_FALSE(entry(scan, world.root / "Library/LaunchDaemons/a.plist").isDuplicate);
    EXPECT_FALSE(entry(scan, agents / "g.plist").isDuplicate);
    // Like h.plist below, this job is not loaded and its domain's overrides can be read. Only the
    // shared label keeps it from being switched.
    EXPECT_FALSE(entry(scan, agents / "a.plist").canSwitch());

    const auto& own = entry(scan, agents / "b.plist");
    // The path launchd prints contains "LaunchAgents/../LaunchAgents", so this holds only if paths
    // are compared by the file they lead to and not as text. The promised stop nevertheless keeps
    // launchd's own spelling.
    EXPECT_EQ(own.ownership, JobOwnership::own());
    EXPECT_EQ(own.isDisabled, true);
    EXPECT_TRUE(own.canSwitch());
    ASSERT_TRUE(own.promisedStop());
    EXPECT_EQ(own.promisedStop()->launchdPath,
              (world.home.root() / "Library/LaunchAgents/../LaunchAgents/b.plist").string());

    const auto& foreign = entry(scan, agents / "c.plist");
    EXPECT_EQ(foreign.ownership, JobOwnership::foreign("/elsewhere/f.plist"));
    // A job that launchd loaded from another file gets no expectation, and without one this entry
    // cannot be switched.
    EXPECT_FALSE(foreign.expectation);
    EXPECT_FALSE(foreign.canSwitch());

    const auto& unknown = entry(scan, agents / "h.plist");
    EXPECT_EQ(unknown.ownership, JobOwnership::notLoaded());
    EXPECT_EQ(unknown.expectation, JobExpectation::notLoaded());
    EXPECT_EQ(unknown.isDisabled, false);
    EXPECT_TRUE(unknown.canSwitch());
    EXPECT_EQ(entry(scan, agents / "g.plist").isDisabled, false); // not among the overrides

    const auto& unreadable = entry(scan, agents / "d.plist");
    EXPECT_EQ(unreadable.refusal, LaunchctlRefusal::unreadable("Nicht lesbar: keine gültige Property-List"));
    EXPECT_EQ(unreadable.ownership, JobOwnership::unknown());
    EXPECT_FALSE(unreadable.isDisabled);
    EXPECT_FALSE(unreadable.isDuplicate);
    EXPECT_EQ(entry(scan, agents / "e.plist").refusal, LaunchctlRefusal::notAddressable());
    EXPECT_EQ(entry(scan, agents / "f.plist").refusal, LaunchctlRefusal::macOS());

    // The system domain's overrides are unreadable: nothing there can be switched.
    const auto& daemon = entry(scan, world.root / "Library/LaunchDaemons/z.plist");
    EXPECT_EQ(daemon.ownership, JobOwnership::own());
    EXPECT_FALSE(daemon.isDisabled);
    EXPECT_FALSE(daemon.canSwitch());

    // One print per item launchd may be asked about, one print-disabled per domain, in scan order;
    // refused labels are never asked.
    EXPECT_EQ(world.calls(),
              (std::vector<std::string>{"print gui/501/com.example.dup", "print-disabled gui/501",
                                        "print gui/501/com.example.own", "print gui/501/com.example.foreign",
                                        "print gui/501/com.example.Dup", "print gui/501/com.example.unknown",
                                        "print gui/501/com.example.dup", "print system/com.example.dup",
                                        "print-disabled system", "print system/com.example.daemon"}));

    // App extensions: none of macOS's, each bundle id once, by parent (else own) name, then name.
    std::vector<std::string> extensions;
    for (const AppExtension& extension : scan.appExtensions)
        extensions.push_back(extension.bundleID);
    // The sort keys are Bravo with Alpha, Bravo with zeta, Charlie, and apple. Capitals sort
    // before small letters, which is why apple comes last. The entry for alpha with version 9 is
    // dropped because version 1 was listed first.
    EXPECT_EQ(extensions, (std::vector<std::string>{"com.example.alpha", "com.example.zeta",
                                                    "com.example.alone", "com.example.lower"}));
    EXPECT_EQ(scan.appExtensions[0].version, "1");
    ASSERT_EQ(scan.plugins.size(), 1u);
    EXPECT_TRUE(scan.plugins[0].isSystem);
}

TEST(ExtensionScannerTest, ATimeOutCostsOneLimitPerDomain) {
    World world;
    // Lets every question about a user job hang far beyond the read limit, while the system domain
    // answers at once. With exec the sleep takes over the script's process, so ending that process
    // leaves no child behind.
    world.extensionTools.launchctl = script(world.tools, "slow-launchctl",
                                            R"(echo "$*" >> ')" + world.log.string() +
                                                R"('
case "$1 $2" in
  "print gui/"*) exec sleep 30 ;;
  print-disabled*) exit 0 ;;
  print*) exit 113 ;;
esac
)");
    world.extensionTools.readLimit = std::chrono::milliseconds(300);
    LiveExtensionSystem system = world.system();
    const auto started = std::chrono::steady_clock::now();
    const ExtensionsScan scan = ExtensionScanner::scan(world.home.root(), world.root.root(), system, uid);
    // Shows that the sleep of 30 seconds was cut short. It would also pass if all six user jobs
    // waited 300 ms each, about 1.8 s together, so the call list below is what proves a single
    // wait.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

    EXPECT_EQ(world.calls(),
              (std::vector<std::string>{"print gui/501/com.example.dup", "print-disabled gui/501",
                                        "print system/com.example.dup", "print-disabled system",
                                        "print system/com.example.daemon"}));
    // Never asked about, since a.plist had already used up the limit for this domain; its state is
    // therefore unknown, not "not loaded". The daemon's domain is separate and still gets a real
    // answer.
    EXPECT_EQ(entry(scan, world.home / "Library/LaunchAgents/b.plist").ownership, JobOwnership::unknown());
    EXPECT_EQ(entry(scan, world.root / "Library/LaunchDaemons/z.plist").ownership, JobOwnership::notLoaded());
}

// A folder named broken.plist cannot be read as a job file, so the set of protected labels stays
// incomplete. Any label might then be one of macOS's, and even b.plist, which can be switched in
// the first test, is refused.
TEST(ExtensionScannerTest, IncompleteProtectedLabelsLockLaunchctl) {
    World world;
    // At a fixture root missing folders are skipped; an unreadable entry is not.
    world.root.folder("System/Library/LaunchAgents/broken.plist");
    LiveExtensionSystem system = world.system();
    const ExtensionsScan scan = ExtensionScanner::scan(world.home.root(), world.root.root(), system, uid);
    ASSERT_TRUE(scan.launchctlLocked);
    EXPECT_EQ(*scan.launchctlLocked,
              "Die Dienste von macOS ließen sich nicht vollständig lesen (" +
                  (world.root / "System/Library/LaunchAgents/broken.plist").string() +
                  " ließ sich nicht lesen); Kestrane übergibt deshalb kein Label an launchctl.");
    EXPECT_TRUE(entry(scan, world.home / "Library/LaunchAgents/b.plist").refusal->isIncomplete());
    // An Apple label is refused for its own form, which needs no list of protected labels, so this
    // reason stands even when that list is incomplete.
    EXPECT_EQ(entry(scan, world.home / "Library/LaunchAgents/e.plist").refusal,
              LaunchctlRefusal::notAddressable());
    EXPECT_TRUE(world.calls().empty());
}

TEST(ExtensionScannerTest, LoginItemsCurrentThenSwitchedOff) {
    World world;
    world.loginItems = std::vector<LoginItem>{{"/opt/a", "A", false, 1}, {std::nullopt, "Lost", false, 2}};
    const DisabledLoginItemsStore store(world.home / "disabled-login-items.json");
    // The first saved item has the path of a current one, so it must not be listed a second time.
    // The last has no path to compare and is known by its name alone.
    store.save({{"/opt/a", "A again", false, std::nullopt},
                {"/opt/b", "B", true, std::nullopt},
                {std::nullopt, "Pathless", false, std::nullopt}});
    LiveExtensionSystem system = world.system();
    ExtensionsScan scan = ExtensionScanner::scan(world.home.root(), world.root.root(), system, uid);
    std::vector<std::string> ids;
    for (const auto& login : scan.loginItems)
        ids.push_back(login.id());
    // The ids say whether an item is on or off and then give its path. Without a path, a current
    // item uses its number and name, as in "on:#2 Lost", and a switched-off one uses its name.
    EXPECT_EQ(ids, (std::vector<std::string>{"on:/opt/a", "on:#2 Lost", "off:/opt/b", "off:Pathless"}));
    EXPECT_FALSE(scan.disabledLoginItemsProblem);

    // A list from a newer version leaves the current items listed and stays as it is.
    std::ofstream(store.file(), std::ios::trunc) << R"({"version":2,"items":[]})";
    scan = ExtensionScanner::scan(world.home.root(), world.root.root(), system, uid);
    EXPECT_EQ(scan.disabledLoginItemsProblem, DisabledLoginItemsStore::Problem::newer(2));
    EXPECT_EQ(scan.loginItems.size(), 2u);

    // The list file still has the newer version here, so neither source provides an item and the
    // result is empty.
    world.loginItems = std::nullopt;
    scan = ExtensionScanner::scan(world.home.root(), world.root.root(), system, uid);
    EXPECT_TRUE(scan.loginItemsUnreadable);
    EXPECT_TRUE(scan.loginItems.empty());
}

TEST(ExtensionScannerTest, LiveScanEndsAtOnceWithTheUnavailableAnswers) {
    TempDir dir("live");
    LiveExtensionSystem system(dir.path(), ExtensionTools::live(),
                               DisabledLoginItemsStore(dir / "list.json"));
    const auto started = std::chrono::steady_clock::now();
    // Passes no uid, unlike the other tests. The home is an empty folder, so there is no list of
    // switched-off items, and a missing list must not be reported as a problem.
    const ExtensionsScan scan = ExtensionScanner::scan(dir.path(), "/", system);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // A Linux root has no services of macOS and no extension registry: neither gives a note, and
    // every label stays refused.
    if (fs::exists("/System")) {
        ASSERT_TRUE(scan.launchctlLocked);
        EXPECT_NE(scan.launchctlLocked->find("/System/Library/LaunchDaemons ließ sich nicht lesen"),
                  std::string::npos);
    } else {
        EXPECT_EQ(scan.launchctlLocked, std::nullopt);
        for (const auto& item : scan.backgroundItems)
            EXPECT_TRUE(item.refusal) << item.item.label;
    }
    EXPECT_EQ(scan.appExtensionsUnreadable, fs::exists("/usr/bin/pluginkit"));
    EXPECT_TRUE(scan.appExtensions.empty());
    EXPECT_FALSE(scan.disabledLoginItemsProblem);
}

} // namespace
} // namespace kestrane
