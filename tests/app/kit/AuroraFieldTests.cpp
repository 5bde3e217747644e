#include "app/kit/AuroraField.h"
#include "tests/support/gui/QmlHarness.h"

#include <QImage>
#include <QQuickWindow>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace kestrane::ui {
namespace {

using testing::QmlHarness;

// Colour channels as 0-255, premultiplied as the field's corners carry them.
struct Rgb {
    double red, green, blue;
};

Rgb rgb(const QColor& colour) {
    return {colour.redF() * 255, colour.greenF() * 255, colour.blueF() * 255};
}

TEST(AuroraFieldTest, LightsFadeToTheRimAndLieOverOneAnotherInOrder) {
    const QColor base(8, 8, 15);
    const AuroraField::Light violet{100, 100, 50, QColor::fromRgbF(0.5f, 0.25f, 1.0f, 0.6f)};
    const AuroraField::Light red{140, 100, 50, QColor::fromRgbF(1.0f, 0.0f, 0.0f, 0.5f)};
    const auto at = [&](double x, double y, std::vector<AuroraField::Light> lights) {
        return rgb(AuroraField::colorAt(x, y, base, lights));
    };
    // At the centre the light's own strength, half way out half of it, at the rim and beyond nothing.
    const Rgb centre = at(100, 100, {violet});
    EXPECT_NEAR(centre.blue, 0.6 * 255 + 0.4 * 15, 0.01);
    EXPECT_NEAR(centre.red, 0.6 * 0.5 * 255 + 0.4 * 8, 0.01);
    const Rgb half = at(100, 125, {violet});
    EXPECT_NEAR(half.blue, 0.3 * 255 + 0.7 * 15, 0.01);
    for (const auto& [x, y] : {std::pair(150.0, 100.0), std::pair(100.0, 40.0), std::pair(0.0, 0.0)}) {
        const Rgb outside = at(x, y, {violet});
        EXPECT_NEAR(outside.red, 8, 0.01);
        EXPECT_NEAR(outside.blue, 15, 0.01);
    }
    // Where two lights meet, the later lies over the earlier.
    const Rgb violetThenRed = at(120, 100, {violet, red});
    const Rgb redThenViolet = at(120, 100, {red, violet});
    EXPECT_GT(violetThenRed.red, redThenViolet.red);
    EXPECT_LT(violetThenRed.blue, redThenViolet.blue);
    // The base stays opaque however many lights lie on it.
    EXPECT_NEAR(AuroraField::colorAt(120, 100, base, {violet, red}).alphaF(), 1.0, 1e-4);
}

TEST(AuroraFieldTest, SquaresStaySmallWhileTheirCornersCanBeNumbered) {
    const struct {
        double width, height;
    } sizes[] = {{1, 1}, {900, 600}, {1100, 780}, {3840, 2160}, {7680, 4320}, {100000, 100}};
    for (const auto& [width, height] : sizes) {
        const double cell = AuroraField::cellSize(width, height);
        const double corners = (std::ceil(width / cell) + 1) * (std::ceil(height / cell) + 1);
        EXPECT_LE(corners, 65536) << width << "x" << height;
        if (width * height < 2e6) {
            EXPECT_EQ(cell, AuroraField::cellSize(1, 1)) << width << "x" << height;
        }
    }
    for (const double broken : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(AuroraField::cellSize(broken, 100), AuroraField::cellSize(1, 1));
}

// Drawn, the field shows the base where no light falls (beyond a light's rim by more than a square,
// where the blend across a square no longer reaches), exactly, and the light's fade within a few
// steps of colour where one does, its peak included.
TEST(AuroraFieldTest, DrawsTheBaseAndTheLightsFade) {
    QmlHarness harness;
    QQuickWindow* window = harness.show(QStringLiteral(R"(
import Kestrane.Kit
import QtQuick
AuroraField {
    base: Qt.rgba(8 / 255, 8 / 255, 15 / 255, 1)
    lights: [{ x: 150, y: 120, radius: 100, color: Qt.rgba(0.5, 0.25, 1, 0.6) }]
}
)"),
                                        {}, QSize(320, 260));
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window->rendererInterface()->graphicsApi(), QSGRendererInterface::Software);
    const QImage shot = harness.screenshot(QStringLiteral("kit-aurora-field"));
    for (const QPoint outside : {QPoint(2, 2), QPoint(317, 257), QPoint(10, 120), QPoint(40, 230)})
        EXPECT_EQ(shot.pixelColor(outside), QColor(8, 8, 15)) << outside.x() << "," << outside.y();
    const auto near = [](const QColor& actual, double blue) { return std::abs(actual.blue() - blue) <= 6; };
    const QColor centre = shot.pixelColor(150, 120);
    EXPECT_TRUE(near(centre, 0.6 * 255 + 0.4 * 15)) << centre.name().toStdString();
    const QColor half = shot.pixelColor(200, 120);
    EXPECT_TRUE(near(half, 0.3 * 255 + 0.7 * 15)) << half.name().toStdString();
}

} // namespace
} // namespace kestrane::ui
