#include "app/platform/GraphicsRenderer.h"
#include "app/shell/SceneGraphChoice.h"
#include "platform/UserFolders.h"

#include <QByteArray>
#include <QtGlobal>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace kestrane::testing {
namespace {

using ui::SceneGraphChoice;

// Each case starts without a user's choice and puts back the environment it found.
class SceneGraphChoiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : names) {
            saved.push_back(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
            qunsetenv(name);
        }
    }
    void TearDown() override {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (saved[i])
                qputenv(names[i], *saved[i]);
            else
                qunsetenv(names[i]);
        }
    }

    static constexpr std::array<const char*, 2> names{"QT_QUICK_BACKEND", "QSG_RHI_BACKEND"};
    std::vector<std::optional<QByteArray>> saved;
};

// Only a rasteriser on the CPU moves the windows to the software renderer; a graphics driver, or no
// OpenGL at all, leaves Qt's own choice.
TEST_F(SceneGraphChoiceTest, OnlyOpenGLOnTheProcessorChoosesTheSoftwareRenderer) {
    struct Case {
        std::optional<std::string> renderer;
        bool software;
    };
    const std::vector<Case> cases{
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)", false},
        {std::nullopt, false},
    };
    for (const auto& c : cases) {
        SceneGraphChoice choice;
        choice.probe = [&] { return c.renderer; };
        EXPECT_EQ(choice.prefersSoftware(), c.software) << c.renderer.value_or("none");
    }
}

// A user's own choice of how Qt Quick draws stands, and no OpenGL context is made to ask.
TEST_F(SceneGraphChoiceTest, AUsersChoiceStandsAndNothingIsAsked) {
    for (const char* name : names) {
        qputenv(name, "opengl");
        bool asked = false;
        SceneGraphChoice choice;
        choice.probe = [&] {
            asked = true;
            return std::optional<std::string>("llvmpipe (LLVM 15.0.6, 256 bits)");
        };
        EXPECT_FALSE(choice.prefersSoftware()) << name;
        EXPECT_FALSE(asked) << name;
        qunsetenv(name);
    }
}

// The tests' display draws OpenGL with Mesa on the processor: the live question finds that out.
TEST_F(SceneGraphChoiceTest, TheLiveProbeNamesTheDisplaysRasteriser) {
    const auto renderer = GraphicsRenderer::probeOpenGLRenderer();
    ASSERT_TRUE(renderer.has_value());
    EXPECT_TRUE(GraphicsRenderer::isSoftwareRasteriser(*renderer)) << *renderer;
}

// The renderer's name is asked once per session and driver: a later start reads it back, and a
// changed session, a driver file that is no longer the one the answer was found with, or a file cut
// short or altered makes it ask again.
TEST_F(SceneGraphChoiceTest, TheAnswerIsKeptPerSessionAndDriver) {
    const auto folder = *UserFolders::runtimeFolder() / "renderer";
    const auto file = folder / "opengl-renderer";
    const auto rewrite = [&](const std::function<std::string(std::string)>& change) {
        std::stringstream text;
        text << std::ifstream(file).rdbuf();
        std::ofstream(file, std::ios::trunc) << change(text.str());
    };
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    struct Case {
        const char* name;
        std::function<void()> change; // between the first and the second start
        bool asksAgain;
    };
    const std::vector<Case> cases{
        {"nothing changed", [] {}, false},
        {"another driver chosen", [] { qputenv("LIBGL_ALWAYS_SOFTWARE", "1"); }, true},
        {"a driver file replaced",
         [&] {
             rewrite([&](std::string text) {
                 return text.replace(text.rfind("end"), 3, "library\t1 2 3 4 5\t" + self + "\nend");
             });
         },
         true},
        {"cut short", [&] { rewrite([](std::string text) { return text.substr(0, text.rfind("end")); }); },
         true},
        {"an unknown line", [&] { rewrite([](std::string text) { return "x\t\n" + text; }); }, true},
    };
    for (const std::optional<std::string>& renderer :
         {std::optional<std::string>("llvmpipe (LLVM 15.0.6, 256 bits)"), std::optional<std::string>()}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + renderer.value_or("no OpenGL"));
            std::filesystem::remove_all(folder);
            qunsetenv("LIBGL_ALWAYS_SOFTWARE");
            int asked = 0;
            const auto probe = [&] {
                ++asked;
                return renderer;
            };
            EXPECT_EQ(GraphicsRenderer::rememberedOpenGLRenderer(folder, probe), renderer);
            c.change();
            EXPECT_EQ(GraphicsRenderer::rememberedOpenGLRenderer(folder, probe), renderer);
            EXPECT_EQ(asked, c.asksAgain ? 2 : 1);
            EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
                      std::filesystem::perms::owner_all);
        }
    }
    qunsetenv("LIBGL_ALWAYS_SOFTWARE");
}

} // namespace
} // namespace kestrane::testing
