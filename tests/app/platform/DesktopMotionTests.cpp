#include "app/platform/DesktopMotion.h"
#include "app/platform/GnomeSettings.h"
#include "tests/app/platform/ScriptTool.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;

TEST(DesktopMotionTest, GnomeAnimationsAreReadFromGsettingsWithinALimit) {
    testing::TempDir dir;
    const auto tool = [&](const std::string& name, const std::string& body) {
        return testing::scriptTool(dir, name, body);
    };
    const auto limit = std::chrono::seconds(2);
    EXPECT_EQ(DesktopMotion::gnomeReducesMotion(tool("off", "echo false"), limit), true);
    EXPECT_EQ(DesktopMotion::gnomeReducesMotion(tool("on", "echo true"), limit), false);
    EXPECT_EQ(DesktopMotion::gnomeReducesMotion(tool("odd", "echo maybe"), limit), std::nullopt);
    EXPECT_EQ(DesktopMotion::gnomeReducesMotion(tool("fails", "echo false; exit 1"), limit), std::nullopt);
    EXPECT_EQ(DesktopMotion::gnomeReducesMotion(dir / "missing", limit), std::nullopt);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(DesktopMotion::gnomeReducesMotion(tool("slow", "sleep 30; echo false"),
                                                std::chrono::milliseconds(200)),
              std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

// An answer read ahead serves the next question of its tool and key once, and nothing else; a slow
// one is waited for no longer than the question's own limit.
TEST(DesktopMotionTest, AnAnswerReadAheadServesTheNextQuestionOnce) {
    testing::TempDir dir;
    const auto calls = dir / "calls";
    const auto tool = testing::scriptTool(dir, "counted", "echo x >> '" + calls.string() + "'; echo false");
    const auto count = [&] {
        std::ifstream file(calls);
        return static_cast<int>(std::count(std::istreambuf_iterator<char>(file), {}, 'x'));
    };
    const auto limit = std::chrono::seconds(5);

    GnomeSettings::readAhead(tool, "enable-animations", limit);
    EXPECT_EQ(DesktopMotion::gnomeReducesMotion(tool, limit), true);
    EXPECT_EQ(count(), 1) << "the answer read ahead, not a second run";
    EXPECT_EQ(DesktopMotion::gnomeReducesMotion(tool, limit), true);
    EXPECT_EQ(count(), 2) << "a later question reads the setting again";

    GnomeSettings::readAhead(tool, "icon-theme", limit);
    EXPECT_EQ(GnomeSettings::interfaceValue(tool, "icon-theme", limit), "false");
    EXPECT_EQ(DesktopMotion::gnomeReducesMotion(tool, limit), true);
    EXPECT_EQ(count(), 4) << "another key's answer does not serve";

    const auto slow = testing::scriptTool(dir, "slow", "sleep 2; echo false");
    GnomeSettings::readAhead(slow, "enable-animations", std::chrono::seconds(1));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(DesktopMotion::gnomeReducesMotion(slow, std::chrono::milliseconds(200)), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

} // namespace
} // namespace kestrane
