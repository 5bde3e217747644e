#include "app/platform/DesktopMotion.h"
#include "tests/app/platform/ScriptTool.h"

#include <chrono>
#include <filesystem>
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

} // namespace
} // namespace kestrane
