// Xcode device support and the Android emulators and system images, as tables over fixture homes.
#include "engine/foundation/CanonicalPath.h"
#include "engine/junk/AndroidEmulatorsFinder.h"
#include "engine/junk/DeviceSupportFinder.h"
#include "engine/uninstaller/BundleProcesses.h"
#include "tests/fixtures/MacTree.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::MacTree;
using Clock = std::chrono::system_clock;

// Keyed by the last path component, so two items with the same folder name would share one entry.
// An item without a note stays visible as nullopt, which differs from being absent.
std::map<std::string, std::optional<std::string>> notesByName(const ScanCategory& category) {
    std::map<std::string, std::optional<std::string>> notes;
    for (const ScanItem& item : category.items)
        notes[item.url().filename().string()] = item.note();
    return notes;
}

TEST(DeviceSupportFinderTests, ParsesFolderNames) {
    using Name = DeviceSupportFinder::Name;
    // The parts are device, version, build and suffix; a missing one becomes an empty string.
    EXPECT_EQ(DeviceSupportFinder::parse("iPhone15,2 17.2 (21C62)"),
              (Name{"iPhone15,2", "17.2", "21C62", ""}));
    // No device in front, two spaces before the bracket, and a suffix behind it are all accepted.
    EXPECT_EQ(DeviceSupportFinder::parse("16.4.1  (20E252) arm64e"),
              (Name{"", "16.4.1", "20E252", "arm64e"}));
    EXPECT_EQ(DeviceSupportFinder::parse("Watch 10.0 ()"), (Name{"Watch", "10.0", "", ""}));
    // Refused for lack of a bracketed build, for a device of two words, or for having no version
    // at all.
    for (const char* bad : {"17.2", "iPhone 17.2 21C62", "iPad 1 17.0 (21A329)", "Developer Disk Image"})
        EXPECT_FALSE(DeviceSupportFinder::parse(bad)) << bad;
}

TEST(DeviceSupportFinderTests, OffersReplacedAndOldFolders) {
    MacTree tree;
    const std::string ios = "Library/Developer/Xcode/iOS DeviceSupport/";
    const std::string watch = "Library/Developer/Xcode/watchOS DeviceSupport/";
    struct Folder {
        std::string path;
        int ageDays;
    };
    // Versions compare by number: 17.10 beats 17.9, which text order would reverse. It replaces
    // the two older folders of its device and is offered itself for its 100 days. The two 16.4
    // folders differ in suffix and stay, as does the newest for iPhone14,5. A name that does not
    // parse can still go by age, here 91 days. The watchOS folder stays, since the newer versions
    // lie under iOS.
    for (const Folder& folder : std::vector<Folder>{{ios + "iPhone15,2 17.2 (21C62)", 1},
                                                    {ios + "iPhone15,2 17.9 (21D50)", 1},
                                                    {ios + "iPhone15,2 17.10 (21E1)", 100},
                                                    {ios + "16.4 (20E247)", 1},
                                                    {ios + "16.4 (20E247) arm64e", 5},
                                                    {ios + "iPhone14,5 17.0 (21A329)", 1},
                                                    {ios + "Developer Disk Image", 91},
                                                    {watch + "iPhone15,2 17.0 (21A329)", 1}}) {
        tree.sizedFile(folder.path + "/Symbols/lib", 8192);
        // Set after the write, which would otherwise leave the file with the current time.
        tree.age(folder.path + "/Symbols/lib", folder.ageDays);
    }
    tree.folder(ios + "iPhone15,2 1.0 (empty)");
    // By name it would be replaced as well, but a link must not be offered, even when it points to
    // a real support folder.
    tree.symlink(ios + "iPhone15,2 1.0 (link)", tree / (ios + "iPhone15,2 17.2 (21C62)"));

    const auto category = DeviceSupportFinder(tree.root(), Clock::now(), 90).scan();
    EXPECT_EQ(category.id(), "xcodeDeviceSupport");
    const std::map<std::string, std::optional<std::string>> expected{
        {"iPhone15,2 17.2 (21C62)", "Ersetzt durch 17.10"},
        {"iPhone15,2 17.9 (21D50)", "Ersetzt durch 17.10"},
        {"iPhone15,2 17.10 (21E1)", std::nullopt},
        {"Developer Disk Image", std::nullopt},
        {"iPhone15,2 1.0 (empty)", "Ersetzt durch 17.10"},
    };
    // The empty folder is replaced but occupies nothing, so it gives no item.
    auto wanted = expected;
    wanted.erase("iPhone15,2 1.0 (empty)");
    EXPECT_EQ(notesByName(category), wanted);

    std::stop_source stopped;
    // The same home gave items a moment ago, so the empty result can only come from the stop.
    stopped.request_stop();
    EXPECT_TRUE(DeviceSupportFinder(tree.root(), Clock::now(), 90).scan(stopped.get_token()).items.empty());
}

struct Android {
    MacTree tree;
    // Built from tree, so the order of these two members matters.
    fs::path home = fs::path(CanonicalPath::of(tree.root()));

    Android() {
        // The spaces around the value must be trimmed, or the path would not match the device
        // folder.
        tree.file(".android/avd/Pixel_7.ini",
                  "path =  " + (home / ".android/avd/Pixel_7.avd").string() + "  \n");
        // The trailing slash and the carriage return must not hide that android-34 is in use.
        tree.file(".android/avd/Pixel_7.avd/config.ini",
                  "image.sysdir.1 = system-images/android-34/google_apis/arm64-v8a/\r\n");
        tree.sizedFile(".android/avd/Pixel_7.avd/userdata.img", 16384);
        // Relative to .android, not to the folder of the .ini, so it leads to
        // .android/avd/Rel.avd.
        tree.file(".android/avd/Rel.ini", "path.rel=avd/Rel.avd");
        tree.file(".android/avd/Rel.avd/config.ini", "hw.ramSize=2048");
        // Without a path, the device folder is the one beside the .ini with the same base name.
        tree.file(".android/avd/Plain.ini", "# a=b\n[x]");
        tree.file(".android/avd/Plain.avd/config.ini", "");
        // Leads out of the home, so it must yield no device; the next entry points to a folder
        // that does not exist.
        tree.file(".android/avd/Far.ini", "path=" + (home.parent_path() / "far-avd").string());
        tree.file(".android/avd/Gone.ini", "path=/nonexistent/Gone.avd");
        tree.sizedFile("Library/Android/sdk/system-images/android-34/google_apis/arm64-v8a/system.img", 8192);
        tree.sizedFile("Library/Android/sdk/system-images/android-33/google_apis/arm64-v8a/system.img", 8192);
    }

    // The argument says whether an emulator is running; nullopt stands for unknown.
    AndroidEmulatorsFinder finder(std::optional<bool> runs = false) const { return {home, runs}; }
};

TEST(AndroidEmulatorsFinderTests, DevicesImagesAndTheirRemoval) {
    const Android android;
    const auto properties = AndroidEmulatorsFinder::properties(android.home / ".android/avd/Plain.ini");
    ASSERT_TRUE(properties);
    // A line counts when it has an equals sign, even behind a "#"; "[x]" has none and is dropped.
    EXPECT_EQ(*properties, (std::map<std::string, std::string>{{"# a", "b"}}));

    const auto emulators = android.finder().scanEmulators();
    EXPECT_EQ(notesByName(emulators),
              (std::map<std::string, std::optional<std::string>>{{"Pixel_7.avd", "Emulator Pixel_7"},
                                                                 {"Rel.avd", "Emulator Rel"},
                                                                 {"Plain.avd", "Emulator Plain"}}));
    EXPECT_FALSE(emulators.blockedReason());
    EXPECT_TRUE(emulators.warning());

    const auto images = android.finder().scanImages();
    // android-34 is named by Pixel_7's config, which leaves android-33 as the single unused image.
    ASSERT_EQ(images.items.size(), 1u);
    EXPECT_EQ(images.items[0].url(),
              android.home / "Library/Android/sdk/system-images/android-33/google_apis/arm64-v8a");

    const ScanItem pixel(android.home / ".android/avd/Pixel_7.avd", 1);
    const ScanItem gone(android.home / ".android/avd/Other.avd", 1);
    const auto removed = android.finder().removal({pixel, gone});
    // The .ini of Pixel_7 is added at index 1. With two results in total, the unknown Other.avd
    // cannot have been kept beside Pixel_7.avd.
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[1].url(), android.home / ".android/avd/Pixel_7.ini");
    EXPECT_TRUE(android.finder().emulatorsNow()(pixel.url()));
    EXPECT_FALSE(android.finder().emulatorsNow()(gone.url()));
}

TEST(AndroidEmulatorsFinderTests, ARunningOrUnknownEmulatorBlocksBoth) {
    const Android android;
    struct Case {
        std::optional<std::vector<std::string>> executables;
        std::optional<bool> runs;
    };
    // Recognised by a qemu-system name anywhere or by a path in the SDK's emulator folder. If the
    // process list itself is missing, the answer is unknown rather than no.
    const std::vector<Case> cases{
        {std::vector<std::string>{"/usr/bin/qemu-system-x86_64"}, true},
        {std::vector<std::string>{"/h/Library/Android/sdk/emulator/qemu/linux-x86_64/qemu-system-aarch64"},
         true},
        {std::vector<std::string>{"/h/sdk/emulator/emulator"}, true},
        {std::vector<std::string>{"/usr/bin/bash"}, false},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto runs = AndroidEmulatorsFinder::emulatorRuns(c.executables);
        EXPECT_EQ(runs, c.runs);
        // An empty optional is not equal to false, so the unknown case goes on and must block just
        // like a running emulator.
        if (runs == false) continue;
        const auto finder = android.finder(runs);
        EXPECT_TRUE(finder.scanEmulators().items.empty());
        EXPECT_TRUE(finder.scanEmulators().blockedReason());
        EXPECT_TRUE(finder.scanImages().items.empty());
        EXPECT_TRUE(finder.scanImages().blockedReason());
        // The device that is accepted while nothing runs is refused here.
        EXPECT_FALSE(finder.emulatorsNow()(android.home / ".android/avd/Pixel_7.avd"));
    }

    // A real process under the emulator's name, seen through the process table.
    const fs::path qemu = android.tree / "bin/qemu-system-x86_64";
    fs::create_directories(qemu.parent_path());
    // A copy under this name gives the process an executable path that looks like an emulator,
    // while it merely sleeps.
    fs::copy_file("/bin/sleep", qemu);
    const pid_t child = ::fork();
    // The child does nothing but exec. If that fails, _exit ends it without running the test
    // program's exit handlers a second time.
    if (child == 0) {
        ::execl(qemu.c_str(), "qemu-system-x86_64", "30", nullptr);
        ::_exit(127);
    }
    bool seen = false;
    // Right after fork the child may not have reached its exec yet, so the table is polled up to
    // 200 times, 5 ms apart, about one second of waiting. The 30-second sleep outlasts that.
    for (int i = 0; i < 200 && !seen; ++i) {
        seen = AndroidEmulatorsFinder::emulatorRuns(BundleProcesses::listedPaths()) == true;
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Checked after the child has been killed and reaped, so no process is left over whatever the
    // result.
    EXPECT_TRUE(seen);
}

TEST(AndroidEmulatorsFinderTests, AnUnreadableConfigEmptiesBothWithoutReason) {
    Android android;
    fs::remove(android.home / ".android/avd/Rel.avd/config.ini");
    // A folder under the file's name exists but cannot be read as a file, which holds even for
    // root, where removed permissions would not stop the read.
    android.tree.folder(".android/avd/Rel.avd/config.ini");
    // One unreadable config withholds the healthy devices as well, and the images too, since it
    // might name an image that then looks unused.
    EXPECT_TRUE(android.finder().scanEmulators().items.empty());
    EXPECT_FALSE(android.finder().scanEmulators().blockedReason());
    EXPECT_TRUE(android.finder().scanImages().items.empty());
}

} // namespace
} // namespace kestrane
