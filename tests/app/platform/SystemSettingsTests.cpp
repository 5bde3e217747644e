/*
 * Checks which settings pane starts the given editor, which editor paths are refused, and how pane
 * names map to values, with shell scripts in a temporary directory taking the place of a desktop
 * tool.
 */
#include "app/platform/SystemSettings.h"
#include "tests/app/platform/ScriptTool.h"
#include "tests/fixtures/FileText.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using ui::SystemSettings;
using Pane = SystemSettings::Pane;

TEST(SystemSettingsTest, TheWifiPaneStartsTheEditorAndOtherPanesStartNothing) {
    testing::TempDir dir;
    // The editor tells in a file that it ran.
    const auto signal = dir / "ran";
    // The text goes to a .part file that is then renamed, so whoever waits on `signal` finds
    // either no file or the whole line, not the empty file that a shell redirection creates first.
    const auto editor = testing::scriptTool(dir, "editor",
                                            "echo started > '" + signal.string() + ".part' && mv '" +
                                                signal.string() + ".part' '" + signal.string() + "'");

    for (const Pane pane : {Pane::privacy, Pane::fullDiskAccess, Pane::loginItems})
        EXPECT_FALSE(SystemSettings::open(pane, editor));

    ASSERT_TRUE(SystemSettings::open(Pane::wifi, editor));
    EXPECT_EQ(testing::awaitText(signal), "started\n");
}

TEST(SystemSettingsTest, AnEditorThatIsNotInstalledIsNotOpened) {
    testing::TempDir dir;
    const auto plain = dir / "plain";
    std::ofstream(plain) << "#!/bin/sh\n";
    // No execute bit: with the absent path and the folder this makes three ways in which an editor
    // cannot be run.
    fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directory(dir / "folder");

    EXPECT_FALSE(SystemSettings::open(Pane::wifi, dir / "missing"));
    EXPECT_FALSE(SystemSettings::open(Pane::wifi, dir / "folder"));
    EXPECT_FALSE(SystemSettings::open(Pane::wifi, plain));
}

TEST(SystemSettingsTest, PanesAreNamedAsTheViewsNameThem) {
    const std::pair<const char*, std::optional<Pane>> cases[] = {
        {"wifi", Pane::wifi},
        {"privacy", Pane::privacy},
        {"fullDiskAccess", Pane::fullDiskAccess},
        {"loginItems", Pane::loginItems},
        {"WiFi", std::nullopt},
        {"", std::nullopt},
    };
    // "WiFi" differs from "wifi" by case alone, so the lookup has to be case-sensitive.
    for (const auto& [name, pane] : cases)
        EXPECT_EQ(SystemSettings::fromName(QString::fromUtf8(name)), pane) << name;
}

} // namespace
} // namespace kestrane
