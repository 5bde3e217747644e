#include "app/kit/BandCover.h"
#include "tests/support/gui/QmlHarness.h"

#include <QImage>
#include <QQuickWindow>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace kestrane::ui {
namespace {

using testing::QmlHarness;

// Every pixel whose square comes within the band lies in exactly one strip, and the strips leave out
// most of the clear middle and corners.
TEST(BandCoverTest, StripsCoverEveryPixelOfTheBandOnce) {
    const struct {
        int side;
        double inner, outer;
    } cases[] = {{336, 150.5, 167}, {304, 134.5, 151}, {100, 0, 50}, {101, 30, 40}, {60, 29, 30}};
    for (const auto& [side, inner, outer] : cases) {
        const auto strips = BandCover::strips(side, side, inner, outer, 8);
        std::vector<int> covered(side * side, 0);
        long area = 0;
        for (const QRect& strip : strips) {
            ASSERT_TRUE(QRect(0, 0, side, side).contains(strip)) << side;
            area += long(strip.width()) * strip.height();
            for (int y = strip.top(); y <= strip.bottom(); ++y)
                for (int x = strip.left(); x <= strip.right(); ++x)
                    ++covered[y * side + x];
        }
        const double c = side / 2.0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                // The nearest and farthest points of the pixel's square from the centre.
                const double dx = std::max({x - c, c - (x + 1), 0.0}),
                             dy = std::max({y - c, c - (y + 1), 0.0});
                const double fx = std::max(std::abs(x - c), std::abs(x + 1 - c));
                const double fy = std::max(std::abs(y - c), std::abs(y + 1 - c));
                const bool inBand = std::hypot(dx, dy) < outer && std::hypot(fx, fy) >= inner;
                EXPECT_LE(covered[y * side + x], 1) << side << ": " << x << "," << y;
                if (inBand) {
                    EXPECT_EQ(covered[y * side + x], 1) << side << ": " << x << "," << y;
                }
            }
        if (inner > 100) {
            EXPECT_LT(area, side * side / 2) << side;
        }
    }
}

// Under Qt's software renderer, where the orb draws its rings through it, the turned layer drawn
// through the strips is pixel for pixel the layer turned whole.
TEST(BandCoverTest, DrawsWhatTheWholeTurnedLayerDraws) {
    if (qEnvironmentVariable("QT_QUICK_BACKEND") != QStringLiteral("software"))
        GTEST_SKIP() << "the orb draws through strips only under the software renderer";
    QmlHarness harness;
    ASSERT_NE(harness.show(QStringLiteral(R"(
import Kestrane.Kit
import QtQuick
Rectangle {
    color: "#101020"
    OrbRing { x: 20; y: 20; ringDiameter: 180; rotation: 37 }
    OrbRing { id: covered; x: 260; y: 20; ringDiameter: 180; rotation: 37; opacity: 0; covered: true }
    BandCover {
        anchors.fill: covered
        source: covered
        innerRadius: covered.lightInside
        outerRadius: covered.lightOutside
    }
}
)"),
                           {}, QSize(500, 240)),
              nullptr);
    const QImage shot = harness.screenshot(QStringLiteral("kit-band-cover"));
    // Qt steps along each row of a turned texture in fixed point from where the row's span starts and
    // weighs neighbouring texels in sixteenths, so a row cut at a strip's edge may sample a sixteenth of
    // a pixel apart: a level of a channel, or a few on the sharp outline, and on a few pixels only.
    int lit = 0;
    int apart = 0;
    int worst = 0;
    for (int y = 0; y < 236; ++y)
        for (int x = 0; x < 236; ++x) {
            const QRgb whole = shot.pixel(x, y);
            const QRgb strips = shot.pixel(x + 240, y);
            const int difference =
                std::max({std::abs(qRed(whole) - qRed(strips)), std::abs(qGreen(whole) - qGreen(strips)),
                          std::abs(qBlue(whole) - qBlue(strips))});
            worst = std::max(worst, difference);
            apart += difference > 1;
            lit += whole != shot.pixel(2, 2);
        }
    EXPECT_LE(worst, 12);
    EXPECT_LE(apart, lit / 100);
    EXPECT_GT(lit, 1000) << "the ring shows";
}

} // namespace
} // namespace kestrane::ui
