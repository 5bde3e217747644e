#include "app/platform/GraphicsRenderer.h"
#include "app/shell/SceneGraphChoice.h"

#include <QByteArray>
#include <QtGlobal>
#include <array>
#include <gtest/gtest.h>
#include <optional>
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

} // namespace
} // namespace kestrane::testing
