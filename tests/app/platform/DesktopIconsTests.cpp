#include "app/platform/DesktopIcons.h"
#include "tests/app/platform/ScriptTool.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace kestrane::ui {
namespace {

namespace fs = std::filesystem;

// The theme name is a folder name below the icon paths; an answer that is anything else names no
// theme.
TEST(DesktopIconsTest, GnomesIconThemeIsReadFromGsettingsAsAPlainFolderName) {
    testing::TempDir dir;
    const auto tool = [&](const std::string& name, const std::string& body) {
        return testing::scriptTool(dir, name, body);
    };
    const auto limit = std::chrono::seconds(2);
    struct Case {
        const char* body;
        std::optional<QString> theme;
    };
    const Case cases[] = {
        {"echo \"'Papirus-Dark'\"", QStringLiteral("Papirus-Dark")},
        {"echo \"'Adwaita'\"", QStringLiteral("Adwaita")},
        {"echo Adwaita", std::nullopt},
        {"echo \"''\"", std::nullopt},
        {"echo \"'../../etc'\"", std::nullopt},
        {"echo \"'.hidden'\"", std::nullopt},
        {"echo \"'a/b'\"", std::nullopt},
        {"echo \"'Adwaita'\"; exit 1", std::nullopt},
    };
    int number = 0;
    for (const Case& c : cases)
        EXPECT_EQ(DesktopIcons::gnomeIconTheme(tool("tool" + std::to_string(number++), c.body), limit),
                  c.theme)
            << c.body;
    EXPECT_EQ(DesktopIcons::gnomeIconTheme(dir / "missing", limit), std::nullopt);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(DesktopIcons::gnomeIconTheme(tool("slow", "sleep 30; echo \"'Adwaita'\""),
                                           std::chrono::milliseconds(200)),
              std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST(DesktopIconsTest, TheDesktopsThemeIsTriedBeforeTheDefault) {
    EXPECT_EQ(DesktopIcons::candidateThemes(QStringLiteral("Papirus")),
              (QStringList{QStringLiteral("Papirus"), QStringLiteral("Adwaita")}));
    EXPECT_EQ(DesktopIcons::candidateThemes(QStringLiteral("Adwaita")),
              QStringList{QStringLiteral("Adwaita")});
    EXPECT_EQ(DesktopIcons::candidateThemes(std::nullopt), QStringList{QStringLiteral("Adwaita")});
}

} // namespace
} // namespace kestrane::ui
