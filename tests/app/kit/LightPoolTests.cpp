#include "app/kit/LightPool.h"
#include "tests/support/gui/QmlHarness.h"

#include <QImage>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>

namespace kestrane::ui {
namespace {

using testing::QmlHarness;

TEST(LightPoolTest, RimHugsTheCircleWithFewCorners) {
    // The fewest corners whose chords stay within a quarter pixel of the circle.
    for (const double radius : {40.0, 120.0, 366.0, 1000.0}) {
        const int corners = LightPool::rimCorners(radius);
        const auto inset = [&](int n) { return radius * (1 - std::cos(std::numbers::pi / n)); };
        EXPECT_LE(inset(corners), 0.25) << radius;
        if (corners > 16) {
            EXPECT_GT(inset(corners - 1), 0.25) << radius;
        }
    }
    // Tiny, empty or broken sizes still make a closed rim; a huge one stays bounded.
    for (const double radius :
         {0.0, 0.1, -5.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        EXPECT_EQ(LightPool::rimCorners(radius), 16) << radius;
    EXPECT_EQ(LightPool::rimCorners(1e9), 512);
}

// The light fades evenly from the colour at the centre to nothing at the rim, the same in every direction.
TEST(LightPoolTest, LightFadesEvenlyToTheRim) {
    QmlHarness harness;
    ASSERT_NE(harness.show(QStringLiteral(R"(
import Kestrane.Kit
import QtQuick
Rectangle {
    color: "black"
    LightPool { x: 20; y: 20; width: 200; height: 200; color: Qt.rgba(1, 0.5, 0, 0.8) }
}
)"),
                           {}, QSize(240, 240)),
              nullptr);
    const QImage shot = harness.screenshot(QStringLiteral("kit-light-pool"));
    const auto near = [](QColor actual, int red, int green) {
        return std::abs(actual.red() - red) <= 3 && std::abs(actual.green() - green) <= 3 &&
               actual.blue() <= 3;
    };
    const QColor centre = shot.pixelColor(120, 120);
    EXPECT_TRUE(near(centre, 204, 102)) << centre.name().toStdString();
    // Half way out in eight directions: half the light.
    for (int step = 0; step < 8; ++step) {
        const double angle = step * std::numbers::pi / 4;
        const QColor half = shot.pixelColor(static_cast<int>(std::lround(120 + 50 * std::cos(angle))),
                                            static_cast<int>(std::lround(120 + 50 * std::sin(angle))));
        EXPECT_TRUE(near(half, 102, 51)) << step << " " << half.name().toStdString();
    }
    // Beyond the rim, and in the corners of the item's square, nothing.
    for (const QPoint outside : {QPoint(120, 17), QPoint(223, 120), QPoint(30, 30), QPoint(210, 210)})
        EXPECT_EQ(shot.pixelColor(outside), QColor(Qt::black)) << outside.x() << "," << outside.y();
}

} // namespace
} // namespace kestrane::ui
