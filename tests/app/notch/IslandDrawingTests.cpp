#include "app/notch/IslandPath.h"
#include "app/notch/IslandShapes.h"
#include "app/notch/IslandSparkField.h"
#include "app/notch/IslandSpring.h"

#include <QColor>
#include <QEasingCurve>
#include <QRectF>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

using kestrane::ui::IslandPath;
using kestrane::ui::IslandShapes;
using kestrane::ui::IslandSparkField;
using kestrane::ui::IslandSpring;
namespace IslandOutline = kestrane::ui::IslandOutline;

namespace {

// The arcs of an outline: the rounded corners, which carry the radius the rules chose.
std::vector<IslandPath::Segment> arcs(const IslandPath& path) {
    std::vector<IslandPath::Segment> found;
    for (const auto& segment : path.segments())
        if (segment.kind == IslandPath::Segment::Kind::arc) found.push_back(segment);
    return found;
}

double flareOf(const IslandPath& path) {
    const auto& first = path.segments().front();
    return first.kind == IslandPath::Segment::Kind::quad ? first.to.y() : 0;
}

void expectNear(QPointF actual, QPointF expected) {
    EXPECT_NEAR(actual.x(), expected.x(), 1e-6);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-6);
}

} // namespace

TEST(IslandOutlineTest, FlareAndCornerShrinkToWhatTheRectangleHolds) {
    struct Case {
        QRectF rect;
        double flare;
        double corner;
        double expectedFlare;
        double expectedRadius;
    };
    const std::vector<Case> cases = {
        {{0, 0, 100, 30}, 40, 0, 15, 0},    // half the height
        {{0, 0, 100, 200}, 40, 0, 25, 0},   // a quarter of the width
        {{0, 0, 200, 32}, 0, 100, 0, 32},   // the height
        {{0, 0, 60, 200}, 0, 100, 0, 30},   // half the inner width
        {{0, 0, 200, 32}, -5, -3, 0, 0},    // negative values count as 0
        {{0, 0, 420, 300}, 10, 24, 10, 24}, // the open island as designed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rect.width());
        const IslandPath path = IslandOutline::shape(c.rect, c.flare, c.corner);
        EXPECT_NEAR(flareOf(path), c.expectedFlare, 1e-9);
        const auto corners = arcs(path);
        if (c.expectedRadius == 0) {
            EXPECT_TRUE(corners.empty());
        } else {
            ASSERT_EQ(corners.size(), 2u);
            EXPECT_NEAR(corners[0].radius, c.expectedRadius, 1e-9);
            EXPECT_NEAR(corners[1].radius, c.expectedRadius, 1e-9);
        }
        EXPECT_TRUE(path.isClosed());
    }
}

TEST(IslandOutlineTest, FlaredBodyReachesTheFullWidthAtTheTop) {
    const IslandPath path = IslandOutline::shape({0, 0, 420, 300}, 10, 24);
    const auto& segments = path.segments();
    // Out of the top-left corner, down the pulled-in side, round the bottom, up and out again.
    expectNear(segments.front().from, {0, 0});
    expectNear(segments.front().control, {10, 0});
    expectNear(segments.front().to, {10, 10});
    expectNear(segments.back().to, {420, 0});
    const auto corners = arcs(path);
    expectNear(corners[0].from, {10, 276});
    expectNear(corners[0].to, {34, 300});
    expectNear(corners[1].to, {410, 276});
}

TEST(IslandOutlineTest, EdgeRunsAroundTheNotchOutsideItsFrame) {
    // A 180 × 32 notch with corner 8 and outset 1.5: a 183 × 33.5 frame from 1.5 left of the notch,
    // corners of 9.5.
    const IslandPath edge = IslandOutline::edge({0, 0, 180, 32}, 8, 1.5);
    expectNear(edge.segments().front().from, {-1.5, 0});
    expectNear(edge.segments().back().to, {181.5, 0});
    const auto corners = arcs(edge);
    ASSERT_EQ(corners.size(), 2u);
    EXPECT_NEAR(corners[0].radius, 9.5, 1e-9);
    expectNear(corners[0].to, {8, 33.5});
    EXPECT_FALSE(edge.isClosed());
    const double sides = 2 * (33.5 - 9.5) + (183 - 19);
    EXPECT_NEAR(edge.length(), sides + std::numbers::pi * 9.5, 1e-9);
}

TEST(IslandOutlineTest, TrimmingCutsByLengthThroughArcs) {
    const IslandPath edge = IslandOutline::edge({0, 0, 180, 32}, 8, 1.5);
    const double whole = edge.length();

    // Half of the U ends in the middle of its bottom.
    const IslandPath left = edge.trimmed(0, 0.5);
    EXPECT_NEAR(left.length(), whole / 2, 1e-9);
    expectNear(left.segments().back().to, {90, 33.5});

    // A cut inside the first corner ends on the corner's circle, at the right share of its angle.
    const double side = 33.5 - 9.5;
    const double quarter = std::numbers::pi / 2 * 9.5;
    const IslandPath intoCorner = edge.trimmed(0, (side + quarter / 2) / whole);
    const auto& end = intoCorner.segments().back();
    ASSERT_EQ(end.kind, IslandPath::Segment::Kind::arc);
    EXPECT_NEAR(end.sweep, -std::numbers::pi / 4, 1e-9);
    EXPECT_NEAR(std::hypot(end.to.x() - 8, end.to.y() - 24), 9.5, 1e-9);

    // The second run of the glow grows from the top of the right side.
    const IslandPath right = edge.trimmed(0.9, 1);
    expectNear(right.segments().back().to, {181.5, 0});
    EXPECT_NEAR(right.length(), whole * 0.1, 1e-9);

    EXPECT_TRUE(edge.trimmed(0.6, 0.6).isEmpty());
    EXPECT_TRUE(edge.trimmed(0.7, 0.2).isEmpty());
    EXPECT_NEAR(edge.trimmed(-1, 2).length(), whole, 1e-9);
}

TEST(IslandOutlineTest, SvgDrawsArcsInTheirScreenDirection) {
    // The left corner turns from the side to the bottom: counter-clockwise on screen, sweep flag 0.
    EXPECT_EQ(IslandShapes::edge(0, 0, 200, 32, 8, 0, 0, 1),
              u"M 0 0 L 0 24 A 8 8 0 0 0 8 32 L 192 32 A 8 8 0 0 0 200 24 L 200 0"_qs);
    EXPECT_EQ(IslandShapes::outline(100, 30, 40, 0),
              u"M 0 0 Q 15 0 15 15 L 15 30 L 85 30 L 85 15 Q 85 0 100 0 Z"_qs);
    EXPECT_EQ(IslandShapes::edge(0, 0, 200, 32, 8, 0, 0.3, 0.3), QString());
}

TEST(IslandSparklineTest, PointsFollowTheNewestSamples) {
    const QRectF r(0, 0, 230, 26);
    // No samples: nothing to draw.
    EXPECT_TRUE(IslandOutline::sparklinePoints({}, 24, r).empty());

    // One sample: a short level stroke at the left edge, one step long.
    const auto one = IslandOutline::sparklinePoints({0.5}, 24, r);
    ASSERT_EQ(one.size(), 2u);
    expectNear(one[0], {0, 13});
    expectNear(one[1], {10, 13});

    // Values outside 0…1 draw at the edges; the line grows from the left.
    const auto clamped = IslandOutline::sparklinePoints({1.7, -0.3, 0.25}, 24, r);
    ASSERT_EQ(clamped.size(), 3u);
    expectNear(clamped[0], {0, 0});
    expectNear(clamped[1], {10, 26});
    expectNear(clamped[2], {20, 19.5});

    // More samples than the capacity: the newest fill the width, the oldest at the left.
    std::vector<double> many;
    for (int i = 0; i < 30; ++i)
        many.push_back(i / 29.0);
    const auto full = IslandOutline::sparklinePoints(many, 24, r);
    ASSERT_EQ(full.size(), 24u);
    EXPECT_NEAR(full.front().y(), 26 - 6 / 29.0 * 26, 1e-9);
    expectNear(full.back(), {230, 0});

    const IslandPath area = IslandOutline::sparkline({0.5, 1}, 24, r, true);
    EXPECT_TRUE(area.isClosed());
    expectNear(area.segments().back().to, {0, 26});
}

// The colours the island's gradients run through, painted and shaded alike.
TEST(IslandGradientTest, ColoursAtEvenStepsUpToThreeAndClosedOnTheFirst) {
    const QColor a(Qt::red), b(Qt::green), c(Qt::blue), d(Qt::black), white(Qt::white);
    const struct {
        QVariantList colors;
        bool closed;
        QList<QColor> expected;
    } cases[] = {
        {{}, false, {white, white}},      {{a}, false, {a, a}},
        {{a, b}, false, {a, b}},          {{a, b}, true, {a, b, a}},
        {{a, b, c, d}, false, {a, b, c}}, {{a, b, c, d}, true, {a, b, c, a}},
    };
    for (const auto& each : cases) {
        QList<QColor> colors;
        for (const QVariant& colour : IslandShapes::gradientColors(each.colors, each.closed))
            colors.push_back(colour.value<QColor>());
        EXPECT_EQ(colors, each.expected) << each.colors.size() << " colours, closed " << each.closed;
    }
}

TEST(IslandSpringTest, MovesToItsTargetAndSettlesWhereItSays) {
    struct Case {
        double response;
        double damping;
    };
    for (const Case c :
         {Case{0.6, 1.0}, Case{0.2, 0.5}, Case{0.42, 0.88}, Case{0.55, 0.68}, Case{0.3, 1.6}}) {
        SCOPED_TRACE(c.damping);
        const IslandSpring spring(c.response, c.damping);
        EXPECT_EQ(spring.value(0), 0);
        EXPECT_NEAR(spring.velocity(0), 0, 1e-12);
        const double logical = spring.logicalCompletion();
        const double settled = spring.settleTime();
        EXPECT_GT(logical, 0);
        EXPECT_LT(logical, settled);
        // From each moment on, the spring stays within its share of the way.
        for (double t = logical; t < logical + 3; t += 0.001)
            ASSERT_LE(std::abs(1 - spring.value(t)), IslandSpring::logicalShare + 1e-12) << t;
        for (double t = settled; t < settled + 3; t += 0.001)
            ASSERT_LE(std::abs(1 - spring.value(t)), IslandSpring::settledShare + 1e-12) << t;
        // The speed is the change of the value.
        for (double t = 0.01; t < settled; t += 0.05)
            EXPECT_NEAR(spring.velocity(t), (spring.value(t + 1e-6) - spring.value(t - 1e-6)) / 2e-6, 1e-3);
    }
    // Critically damped it never overshoots; underdamped it does.
    const IslandSpring critical(0.38, 1.0);
    const IslandSpring bouncy(0.2, 0.5);
    double criticalMax = 0;
    double bouncyMax = 0;
    for (double t = 0; t < 2; t += 0.001) {
        criticalMax = std::max(criticalMax, critical.value(t));
        bouncyMax = std::max(bouncyMax, bouncy.value(t));
    }
    EXPECT_LE(criticalMax, 1.0);
    EXPECT_NEAR(bouncyMax, 1 + std::exp(-0.5 * std::numbers::pi / std::sqrt(1 - 0.25)), 1e-4);
}

TEST(IslandSpringTest, EasingCurveTracesTheSpringOverItsSettleTime) {
    for (const auto& [response, damping] : std::vector<std::pair<double, double>>{{0.2, 0.5}, {0.6, 1.0}}) {
        const IslandSpring spring(response, damping);
        // Qt's spline easing holds ten segments; more would be written past its end.
        EXPECT_LE(spring.bezierCurve().size(), 10 * 6);
        const QEasingCurve curve = spring.easingCurve();
        const double total = spring.settleTime();
        EXPECT_EQ(curve.type(), QEasingCurve::BezierSpline);
        EXPECT_NEAR(curve.valueForProgress(0), 0, 1e-9);
        EXPECT_NEAR(curve.valueForProgress(1), 1, 1e-9);
        // Within a thousandth and a half of the way everywhere, overshoot included.
        for (double p = 0; p <= 1; p += 0.01)
            EXPECT_NEAR(curve.valueForProgress(p), spring.value(p * total), 1.5e-3) << p;
    }
}

TEST(IslandSparkFieldTest, BurstFollowsTheClockAlone) {
    const QPointF origin(39, 60);
    const QList<QColor> colors = {Qt::red, Qt::green, Qt::blue};
    EXPECT_TRUE(IslandSparkField::at(-0.01, origin, colors).empty());
    EXPECT_TRUE(IslandSparkField::at(0.9, origin, colors).empty());

    // At the start every particle sits on the origin, at full size and opacity.
    const auto start = IslandSparkField::at(0, origin, colors);
    ASSERT_EQ(start.size(), 18u);
    for (const auto& spark : start) {
        expectNear(spark.center, origin);
        EXPECT_EQ(spark.radius, 5);
        EXPECT_EQ(spark.opacity, 1);
    }
    // A short palette repeats in order.
    EXPECT_EQ(start[3].color, QColor(Qt::red));
    EXPECT_EQ(start[17].color, QColor(Qt::blue));
    EXPECT_EQ(IslandSparkField::at(0, origin, {})[5].color, QColor(Qt::white));

    // Halfway: eased out, pulled down, fading and shrinking.
    const auto mid = IslandSparkField::at(0.45, origin, colors);
    const double ease = 1 - 0.125;
    // Particle 1 flies 34 + 6.5 × 2 = 47 points at 2π/18 + 0.21 radians.
    const double angle = 2 * std::numbers::pi / 18 + 0.21;
    expectNear(mid[1].center, {39 + std::cos(angle) * 47 * ease, 60 + std::sin(angle) * 47 * ease + 4.5});
    EXPECT_NEAR(mid[1].opacity, 0.75, 1e-12);
    EXPECT_NEAR(mid[1].radius, 3.5, 1e-12);
}
