/*
 * Checks how simulator devices and runtime images are read from property lists on disk, and how
 * the delete actions built on them behave. The helpers write those property lists into a temporary
 * tree, so the tests set up a state by writing files and then call the static readers on the
 * tree's root. The first tests cover reading devices, the faults that void the whole list, and the
 * idle cutoff; later ones combine devices with images to find unused runtimes. The last test goes
 * through the action catalog and runner with a substitute simctl, changing device files between
 * offering an action and running it.
 */
#include "engine/developer/CommandActionCatalog.h"
#include "engine/developer/CommandActionRunner.h"
#include "engine/developer/SimulatorInventory.h"
#include "tests/fixtures/MacTree.h"

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::MacTree;
using Device = SimulatorInventory::Device;
using Image = SimulatorInventory::RuntimeImage;
using Clock = std::chrono::system_clock;

const std::string devicesFolder = "Library/Developer/CoreSimulator/Devices/";
const std::string iOS = "com.apple.CoreSimulator.SimRuntime.iOS-17-2";
const std::string watchOS = "com.apple.CoreSimulator.SimRuntime.watchOS-10-0";

// UUIDs that differ in their first digit.
std::string uuid(char first) {
    // Written into a whole string: GCC 12's -Warray-bounds misreads a char string grown by +.
    std::string id = "01234567-89AB-4CDE-8F01-23456789ABCD";
    // The remaining digits keep the version and variant positions of a well-formed UUID, so a
    // hexadecimal digit here gives a valid one: uuid('A') is
    // "A1234567-89AB-4CDE-8F01-23456789ABCD".
    id[0] = first;
    return id;
}

// The property-list text of one value: strings as they are, the rest already in XML.
struct Entry {
    std::string key;
    std::string xml;
};
// The value goes in unescaped, so it must not contain markup characters such as & or <.
Entry text(std::string key, const std::string& value) {
    return {std::move(key), "<string>" + value + "</string>"};
}
// Written in UTC and in whole seconds. A time with a fraction would come back different from the
// one passed in, so a test that compares dates for equality has to start from a whole second.
Entry date(std::string key, Clock::time_point at) {
    const std::time_t seconds = Clock::to_time_t(at);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return {std::move(key), std::string("<date>") + buffer + "</date>"};
}

// Entries keep their order, and an empty list still gives a well-formed file with an empty
// dictionary.
std::string plist(const std::vector<Entry>& entries) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    for (const Entry& entry : entries)
        xml += "<key>" + entry.key + "</key>" + entry.xml + "\n";
    return xml + "</dict>\n</plist>\n";
}

// A device folder named after the UUID with its device file.
void device(MacTree& tree, const std::string& udid, std::vector<Entry> entries,
            const std::string& folder = {}) {
    entries.insert(entries.begin(), text("UDID", udid));
    // An empty folder means the folder bears the UDID, the consistent case. Passing another name
    // creates a mismatch, or places the device outside the devices folder.
    tree.file(devicesFolder + (folder.empty() ? udid : folder) + "/device.plist", plist(entries));
}

// Rounded down to the second because the date text holds no fractions; without this the dates read
// back would not equal the expected ones. A day is a flat 24 hours, whatever the local clock does.
Clock::time_point daysAgo(int days) {
    return std::chrono::floor<std::chrono::seconds>(Clock::now()) - std::chrono::hours(24 * days);
}

TEST(SimulatorInventoryTests, ReadsTheDevicesInNameOrder) {
    MacTree tree;
    const auto used = daysAgo(3);
    device(tree, uuid('1'), {text("runtime", iOS), text("name", "iPhone 15"), date("lastUsedAt", used)});
    // No date at all gives an empty last use, and the integer state is taken over as 3. The
    // devices written without a state are expected with 0.
    device(tree, uuid('2'),
           {text("runtime", iOS), text("name", "iPad Air"), {"state", "<integer>3</integer>"}});
    // With no "lastUsedAt" key present, the boot date stands in as the last use.
    device(tree, uuid('3'), {text("runtime", watchOS), text("name", "Apple TV"), date("lastBootedAt", used)});
    // Accepted: a lower-case UDID in an upper-case folder, no name, a "lastUsedAt" that is no date
    // (no fall-back then).
    device(tree, "a1234567-89ab-4cde-8f01-23456789abcd",
           {text("runtime", iOS), text("lastUsedAt", "gestern"), date("lastBootedAt", used)}, uuid('A'));
    // Left out without making the list unknown: a device being deleted, a folder without a device
    // file, the service's own files beside the folders.
    device(tree, uuid('4'), {text("runtime", iOS), text("name", "Gone"), {"isDeleted", "<true/>"}});
    tree.folder(devicesFolder + uuid('5'));
    tree.file(devicesFolder + "device_set.plist", plist({}));

    const auto found = SimulatorInventory::devices(tree.root());
    ASSERT_TRUE(found);
    // Code-point order: capitals first, then "a…" before "iP…", and "iPa…" before "iPh…".
    const std::vector<Device> expected{
        {uuid('3'), "Apple TV", watchOS, used, 0},
        {"a1234567-89ab-4cde-8f01-23456789abcd", "a1234567-89ab-4cde-8f01-23456789abcd", iOS, std::nullopt,
         0},
        {uuid('2'), "iPad Air", iOS, std::nullopt, 3},
        {uuid('1'), "iPhone 15", iOS, used, 0},
    };
    // Compares whole vectors, so the order counts as well as every field.
    EXPECT_EQ(*found, expected);
}

// Each row breaks one thing in a fresh tree. The result must be no list at all rather than the
// list of the remaining good devices, since a partial list could make a runtime look unused.
TEST(SimulatorInventoryTests, AnyInconsistencyMakesTheListUnknown) {
    const std::vector<std::pair<const char*, std::function<void(MacTree&)>>> faults{
        {"no devices folder",
         [](MacTree& tree) { fs::remove_all(tree / "Library/Developer/CoreSimulator/Devices"); }},
        {"UDID of another folder",
         [](MacTree& tree) { device(tree, uuid('2'), {text("runtime", iOS)}, uuid('3')); }},
        {"UDID no UUID", [](MacTree& tree) { device(tree, "phone", {text("runtime", iOS)}); }},
        {"no runtime", [](MacTree& tree) { device(tree, uuid('2'), {text("name", "x")}); }},
        {"corrupt",
         [](MacTree& tree) { tree.file(devicesFolder + uuid('2') + "/device.plist", "<plist><dict><key>"); }},
        {"zero bytes", [](MacTree& tree) { tree.file(devicesFolder + uuid('2') + "/device.plist"); }},
        {"oversized",
         [](MacTree& tree) {
             // The padding alone is as long as the limit, so the surrounding XML pushes the file
             // over it. UDID and runtime are valid, which leaves the size as the reason for
             // refusal.
             tree.file(devicesFolder + uuid('2') + "/device.plist",
                       plist({text("UDID", uuid('2')), text("runtime", iOS),
                              text("pad", std::string(SimulatorInventory::largestFile, 'x'))}));
         }},
        {"device file a link",
         [](MacTree& tree) {
             // The target holds a valid device file, so the link itself is what must be refused.
             const fs::path real =
                 tree.file("elsewhere.plist", plist({text("UDID", uuid('2')), text("runtime", iOS)}));
             tree.symlink(devicesFolder + uuid('2') + "/device.plist", real);
         }},
        {"device file a FIFO",
         [](MacTree& tree) {
             // The parent folder has to exist before mkfifo. A blocking open for reading would
             // wait forever on this FIFO, as nothing writes to it, so a reader that opens it that
             // way hangs the test.
             tree.folder(devicesFolder + uuid('2'));
             ::mkfifo((tree / (devicesFolder + uuid('2') + "/device.plist")).c_str(), 0600);
         }},
        {"device folder a link",
         [](MacTree& tree) {
             // The two steps up from Devices lead to Library/Developer/elsewhere, which is where
             // the link made next points.
             device(tree, uuid('2'), {text("runtime", iOS)}, "../../elsewhere");
             tree.symlink(devicesFolder + uuid('2'), tree / "Library/Developer/elsewhere");
         }},
        {"devices folder a link",
         [](MacTree& tree) {
             device(tree, uuid('2'), {text("runtime", iOS)});
             // Moves the whole CoreSimulator folder with both valid devices and links its old
             // place to it. The link is thus a parent of the devices folder, not the devices
             // folder itself.
             fs::rename(tree / "Library/Developer/CoreSimulator", tree / "real");
             tree.symlink("Library/Developer/CoreSimulator", tree / "real");
         }},
    };
    for (const auto& [name, make] : faults) {
        MacTree tree;
        // A valid device comes first, so that a missing list can be put down to the fault added
        // after it.
        device(tree, uuid('1'), {text("runtime", iOS), text("name", "Valid")});
        make(tree);
        EXPECT_FALSE(SimulatorInventory::devices(tree.root())) << name;
    }
}

TEST(SimulatorInventoryTests, IdleDevicesAndRuntimeNames) {
    const Clock::time_point now = Clock::now();
    // Times are counted back from the same fixed now that is handed to idle(); reading the clock
    // again would shift the device that sits exactly on the cutoff.
    const auto at = [&](std::chrono::seconds before) { return std::optional(now - before); };
    const std::chrono::seconds cutoff(90 * 86400);
    const std::vector<Device> all{
        {"a", "91 days", iOS, at(cutoff + std::chrono::hours(24)), 0},
        {"b", "exactly at the cutoff", iOS, at(cutoff), 0},
        {"c", "booted a year ago", iOS, at(std::chrono::hours(24 * 365)), 3},
        {"d", "never used", iOS, std::nullopt, 0},
        {"e", "shut down a year ago", iOS, at(std::chrono::hours(24 * 365)), 1},
    };
    // Idle means strictly older than 90 days, with a known last use and not in state 3. So "b" at
    // exactly 90 days, "c" in state 3 and "d" without a date stay out, while "e" in state 1
    // counts.
    const auto idle = SimulatorInventory::idle(all, 90, now);
    ASSERT_EQ(idle.size(), 2u);
    EXPECT_EQ(idle[0].udid, "a");
    EXPECT_EQ(idle[1].udid, "e");

    // The name is what follows the last "SimRuntime.", split at hyphens with empty parts dropped:
    // "iOS--18---1-" gives iOS, 18 and 1, hence "iOS 18.1". Without a version the platform name
    // stands alone.
    for (const auto& [identifier, name] : std::vector<std::pair<std::string, std::string>>{
             {iOS, "iOS 17.2"},
             {watchOS, "watchOS 10.0"},
             {"com.apple.CoreSimulator.SimRuntime.visionOS-1-0", "visionOS 1.0"},
             {"com.apple.CoreSimulator.SimRuntime.xrOS", "xrOS"},
             {"iOS--18---1-", "iOS 18.1"},
             {"a.SimRuntime.b.SimRuntime.tvOS-17-0", "tvOS 17.0"}})
        EXPECT_EQ(SimulatorInventory::runtimeName(identifier), name) << identifier;
}

std::string images(const std::vector<std::pair<std::string, std::string>>& list) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict><key>images</key><array>";
    for (const auto& [id, runtime] : list)
        xml += "<dict><key>uuid</key><string>" + id +
               "</string><key>runtimeInfo</key><dict><key>bundleIdentifier</key><string>" + runtime +
               "</string></dict></dict>";
    return xml + "</array></dict></plist>\n";
}

TEST(SimulatorInventoryTests, RuntimeImagesNoSimulatorUses) {
    MacTree tree;
    const fs::path home = tree.folder("home");
    const fs::path root = tree.folder("root");
    const std::string list = "root/Library/Developer/CoreSimulator/Images/images.plist";
    EXPECT_TRUE(SimulatorInventory::runtimeImages(root).empty());
    // An entry whose id is no UUID is skipped and the others are kept in file order, unlike the
    // device list, where one bad entry voids everything.
    tree.file(
        list,
        images({{uuid('1'), iOS}, {"not-a-uuid", watchOS}, {uuid('2'), watchOS}, {uuid('3'), watchOS}}));
    EXPECT_EQ(SimulatorInventory::runtimeImages(root),
              (std::vector<Image>{{uuid('1'), iOS}, {uuid('2'), watchOS}, {uuid('3'), watchOS}}));

    // While the devices are unknown nothing counts as unused.
    EXPECT_TRUE(SimulatorInventory::unusedRuntimes(home, root).empty());
    // One readable device makes the list known. Its iOS runtime protects image 1, and both watchOS
    // images become unused.
    tree.file("home/" + devicesFolder + uuid('9') + "/device.plist",
              plist({text("UDID", uuid('9')), text("runtime", iOS)}));
    EXPECT_EQ(SimulatorInventory::unusedRuntimes(home, root),
              (std::vector<Image>{{uuid('2'), watchOS}, {uuid('3'), watchOS}}));
    // A single unreadable device file makes the devices unknown again, so the two images reported
    // a moment ago are withheld.
    tree.file("home/" + devicesFolder + uuid('8') + "/device.plist", "broken");
    EXPECT_TRUE(SimulatorInventory::unusedRuntimes(home, root).empty());
}

// A substitute simctl that prints the arguments it was given.
void echoTool(MacTree& tree, const std::string& rel) {
    // Every argument is followed by a space, which is why the expected outputs below end in one.
    const fs::path path = tree.file(rel, "#!/bin/sh\nprintf '%s ' \"$@\"\n");
    fs::permissions(path, fs::perms::owner_all);
}

TEST(SimulatorInventoryTests, SimulatorActionsShrinkToWhatIsStillIdle) {
    MacTree tree;
    const fs::path home = tree.folder("home");
    const fs::path root = tree.folder("root");
    echoTool(tree, "root/Applications/Xcode.app/Contents/Developer/usr/bin/simctl");
    const auto noLinks = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    const auto old = daysAgo(200);
    // Writing the same id again replaces its device file; this is how the test later makes a
    // simulator count as just used.
    const auto write = [&](char id, const std::string& name, Clock::time_point used) {
        tree.file("home/" + devicesFolder + uuid(id) + "/device.plist",
                  plist({text("UDID", uuid(id)), text("runtime", iOS), text("name", name),
                         date("lastUsedAt", used)}));
    };
    // Builds the definitions anew from the tree on each call, so it shows the files as they are
    // now, while an action copied earlier keeps its old arguments.
    const auto actions = [&] {
        return CommandActionCatalog::available(
            CommandActionCatalog::definitions(home, root, Clock::now(), std::nullopt, {}, noLinks));
    };
    const auto idleAction = [&]() -> std::optional<CommandAction> {
        for (const CommandAction& action : actions())
            if (action.id == "simctlDeleteIdle") return action;
        return std::nullopt;
    };

    write('1', "A", old);
    ASSERT_TRUE(idleAction());
    std::tm local{};
    const std::time_t seconds = Clock::to_time_t(old);
    ::localtime_r(&seconds, &local);
    // The day is in local time and without leading zeros, as in 5.3.2024; tm_mon counts from 0 and
    // tm_year from 1900.
    const std::string day = std::to_string(local.tm_mday) + "." + std::to_string(local.tm_mon + 1) + "." +
                            std::to_string(local.tm_year + 1900);
    EXPECT_EQ(idleAction()->target, "1 Simulator: A (iOS 17.2, zuletzt am " + day + ")");

    write('2', "B", old);
    write('3', "C", old);
    const auto action = idleAction();
    ASSERT_TRUE(action);
    EXPECT_TRUE(action->target->starts_with("3 Simulatoren: A (iOS 17.2, zuletzt am " + day + "), B ("));
    EXPECT_EQ(action->arguments, (std::vector<std::string>{"delete", uuid('1'), uuid('2'), uuid('3')}));

    // B used since the preview: the run leaves it out and says so.
    write('2', "B", Clock::now());
    // The action still carries all three UUIDs from the preview, so dropping B must come from a
    // fresh check during the run.
    const CommandResult reduced = CommandActionRunner::run(*action);
    EXPECT_EQ(reduced.output, "delete " + uuid('1') + " " + uuid('3') + " ");
    EXPECT_EQ(reduced.notice, "Was seit dem Öffnen der Wartung genutzt wurde, blieb erhalten.");
    // All of them used: nothing runs.
    write('1', "A", Clock::now());
    write('3', "C", Clock::now());
    EXPECT_FALSE(CommandActionRunner::run(*action).didStart);
    EXPECT_FALSE(idleAction());

    // Two runtimes without simulators: two actions, each re-checked for its own image.
    tree.file("root/Library/Developer/CoreSimulator/Images/images.plist",
              images({{uuid('4'), iOS},
                      {uuid('5'), watchOS},
                      {uuid('6'), "com.apple.CoreSimulator.SimRuntime.tvOS-17-0"}}));
    std::vector<CommandAction> runtimes;
    for (const CommandAction& offered : actions())
        if (offered.id.starts_with("simctlRuntimeDelete-")) runtimes.push_back(offered);
    // Three images are listed, but A, B and C still use iOS. Being recently used makes no
    // difference here: a runtime is in use as long as a device names it.
    ASSERT_EQ(runtimes.size(), 2u);
    EXPECT_EQ(runtimes[0].id, "simctlRuntimeDelete-" + uuid('5'));
    EXPECT_EQ(runtimes[0].title, "Ungenutzte Simulator-Laufzeit watchOS 10.0 löschen");
    EXPECT_EQ(runtimes[1].arguments, (std::vector<std::string>{"runtime", "delete", uuid('6')}));
    // A watchOS simulator appears after the actions were collected, so the first must no longer
    // start while the tvOS one still runs.
    tree.file("home/" + devicesFolder + uuid('7') + "/device.plist",
              plist({text("UDID", uuid('7')), text("runtime", watchOS)}));
    EXPECT_FALSE(CommandActionRunner::run(runtimes[0]).didStart);
    EXPECT_EQ(CommandActionRunner::run(runtimes[1]).output, "runtime delete " + uuid('6') + " ");
}

} // namespace
} // namespace kestrane
