#pragma once

#include "app/core/IgnoreList.h"
#include "app/core/settings/UserDefaults.h"
#include "app/protection/ProtectionModel.h"
#include "engine/cleanup/ScanContext.h"
#include "tests/fixtures/FileText.h"
#include "tests/fixtures/RemovalFixture.h"
#include "tests/fixtures/TempDir.h"

#include <QTest>
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace kestrane::ui::protectiontest {

namespace fs = std::filesystem;

inline constexpr const char* marker = "EVIL-MARKER";
inline constexpr const char* markerRule =
    "rule Marker { meta: description = \"Schadcode-Markierung\" strings: "
    "$m = \"EVIL-MARKER\" condition: $m }";
inline constexpr const char* diskImages = "com.apple.frameworks.diskimages";

// A fixture home, app folder and system root with the removal routine's history, an ignore list,
// and the protection model over them. The rule bundle, the threat, the hints and the weakened
// setting are laid out by the test that needs them.
struct World {
    removaltest::RemovalWorld disk;
    testing::TempDir settings{"settings"};
    UserDefaults defaults{settings.path() / "defaults.json"};
    IgnoreList ignoreList{defaults};
    ScanContext context = disk.context();
    // How many resets reached the runner, and the exit code they answer (0 deletes the key).
    std::shared_ptr<std::atomic<int>> resets = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> resetExitCode = std::make_shared<std::atomic<int>>(0);

    fs::path rulesBundle() const {
        return disk.rootPath / "Library/Apple/System/Library/CoreServices/XProtect.bundle";
    }
    // The system's rule bundle with the marker rule, under a version when one is given.
    void installRules(std::optional<std::string> version = "5290") {
        testing::writeText(rulesBundle() / "Contents/Resources/XProtect.yara", markerRule);
        if (version)
            disk.system.plist(fs::relative(rulesBundle(), disk.system.root()) / "Contents/Info.plist",
                              {{"CFBundleShortVersionString", *version}});
    }
    void removeRules() const { fs::remove_all(rulesBundle()); }

    // ~/Applications/Foo.app whose program carries the marker, started by the user agent
    // com.foo.agent: one threat group (the match and the unsigned program).
    fs::path fooApp() {
        const fs::path app = disk.home.app("Applications", "Foo", "com.foo");
        testing::writeText(app / "Contents/MacOS/Foo", marker);
        disk.home.plist("Library/LaunchAgents/com.foo.agent.plist",
                        {{"Label", "com.foo.agent"}, {"Program", (app / "Contents/MacOS/Foo").string()}});
        return disk.homePath / "Applications/Foo.app";
    }
    fs::path fooAgent() const { return disk.homePath / "Library/LaunchAgents/com.foo.agent.plist"; }

    // A user agent whose clean program lies in the home: a hint about an unsigned program.
    fs::path unsignedHelper() {
        const fs::path program = disk.home.file("bin/helper", "#!/bin/sh\n");
        disk.home.plist("Library/LaunchAgents/com.example.helper.plist",
                        {{"Label", "com.example.helper"}, {"Program", program.string()}});
        return disk.homePath / "bin/helper";
    }

    // A daemon of the system root whose program carries the marker: nothing of it may go to the
    // user's Trash.
    fs::path systemThreat() {
        const fs::path program = disk.system.file("usr/local/bin/evil", marker);
        disk.system.plist("Library/LaunchDaemons/com.evil.daemon.plist",
                          {{"Label", "com.evil.daemon"}, {"Program", program.string()}});
        return disk.rootPath / "usr/local/bin/evil";
    }

    fs::path preferences() const {
        return disk.homePath / "Library/Preferences" / (std::string(diskImages) + ".plist");
    }
    // Disk images are mounted without their check.
    void weakenDiskImages() const {
        testing::writeText(preferences(),
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                           "<key>skip-verify</key><true/></dict></plist>\n");
    }

    // A runner that stands in for the defaults tool: it deletes the key from the fixture preferences
    // when it answers 0, and otherwise answers a failure.
    MaintenanceRunner::Steps resetRunner() const {
        MaintenanceRunner::Steps steps;
        steps.mayRunForReal = [] { return true; };
        steps.execute = [file = preferences(), resets = resets, code = resetExitCode](const ToolCommand&,
                                                                                      std::stop_token) {
            ++*resets;
            if (*code != 0) return CommandResult(*code, "Schlüssel gesperrt");
            testing::writeText(file, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
                                     "<dict></dict></plist>\n");
            return CommandResult(0, "");
        };
        return steps;
    }

    std::unique_ptr<ProtectionModel> model(bool withIgnore = true) {
        return std::make_unique<ProtectionModel>(
            context,
            withIgnore ? std::optional(IgnoreScope{&ignoreList, IgnoreArea::protection}) : std::nullopt,
            resetRunner());
    }
};

// Runs the model's scan through its job and waits until it ended.
inline bool scanned(ProtectionModel& model) {
    model.scan();
    return QTest::qWaitFor([&] { return !model.isBusy(); }, 60000);
}

} // namespace kestrane::ui::protectiontest
