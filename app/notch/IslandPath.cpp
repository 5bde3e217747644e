/*
 * Holds a path as a list of lines, arcs and quadratic curves that can be measured, cut by length
 * and written as SVG or as a QPainterPath. Positions along a segment are shares of its length, not
 * curve parameters, so trimming advances evenly over every kind of segment. A path begins with
 * moveTo, because both outputs stay empty without a start point. The IslandOutline functions build
 * the island's body, its edge and its sparklines from these segments. Coordinates have y pointing
 * down, so a positive sweep runs clockwise on screen.
 */
#include "app/notch/IslandPath.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrane::ui {

namespace {

constexpr double halfPi = std::numbers::pi / 2;
// Quadratic curves are measured over this many straight steps.
constexpr int quadSteps = 32;

QPointF quadPoint(QPointF a, QPointF c, QPointF b, double t) {
    const double u = 1 - t;
    return u * u * a + 2 * u * t * c + t * t * b;
}

// Adds up the chords between evenly spaced parameters; with t0 equal to t1 the result is 0.
double quadLength(QPointF a, QPointF c, QPointF b, double t0, double t1) {
    double total = 0;
    QPointF last = quadPoint(a, c, b, t0);
    for (int i = 1; i <= quadSteps; ++i) {
        const QPointF next = quadPoint(a, c, b, t0 + (t1 - t0) * i / quadSteps);
        total += std::hypot(next.x() - last.x(), next.y() - last.y());
        last = next;
    }
    return total;
}

// The curve parameter at which `share` of the curve's length lies.
double quadParameter(QPointF a, QPointF c, QPointF b, double share) {
    const double whole = quadLength(a, c, b, 0, 1);
    double low = 0;
    double high = 1;
    // Bisection works because the length from the start grows with the parameter. Forty halvings
    // narrow the range to 2^-40, far below a pixel.
    for (int i = 0; i < 40; ++i) {
        const double mid = (low + high) / 2;
        (quadLength(a, c, b, 0, mid) < share * whole ? low : high) = mid;
    }
    return (low + high) / 2;
}

// Snapping tiny values to 0 avoids "-0". Trailing zeros go only while a point is present, so
// 2.500000 becomes "2.5" and 100.000000 becomes "100", not "1".
QString number(double value) {
    // Six decimals keep sub-pixel precision without the exponent form PathSvg cannot read.
    QString text = QString::number(std::abs(value) < 5e-7 ? 0.0 : value, 'f', 6);
    while (text.contains(u'.') && (text.endsWith(u'0') || text.endsWith(u'.')))
        text.chop(1);
    return text;
}

QString point(QPointF p) {
    return number(p.x()) + u' ' + number(p.y());
}

} // namespace

double IslandPath::Segment::length() const {
    switch (kind) {
    case Kind::line:
        return std::hypot(to.x() - from.x(), to.y() - from.y());
    case Kind::arc:
        // The sweep may be negative for a counter-clockwise arc, but a length must not be.
        return std::abs(sweep) * radius;
    case Kind::quad:
        return quadLength(from, control, to, 0, 1);
    }
    return 0;
}

QPointF IslandPath::Segment::at(double share) const {
    switch (kind) {
    case Kind::line:
        return from + (to - from) * share;
    case Kind::arc: {
        const double angle = start + sweep * share;
        return center + QPointF(std::cos(angle), std::sin(angle)) * radius;
    }
    case Kind::quad:
        return quadPoint(from, control, to, quadParameter(from, control, to, share));
    }
    return from;
}

// Cuts the stretch between two length shares, with 0 ≤ a ≤ b ≤ 1. Half of an arc sweeping -90
// degrees, from 0.5 to 1, starts 45 degrees further back and sweeps -45.
IslandPath::Segment IslandPath::Segment::part(double a, double b) const {
    Segment cut = *this;
    cut.from = at(a);
    cut.to = at(b);
    if (kind == Kind::arc) {
        cut.start = start + sweep * a;
        cut.sweep = sweep * (b - a);
    } else if (kind == Kind::quad) {
        // Blossoming: the control point of the part between two curve parameters.
        const double t0 = quadParameter(from, control, to, a);
        // The shares must become curve parameters first, since equal steps in the parameter cover
        // unequal lengths. For the whole curve, t0 near 0 and t1 near 1 give back the original
        // control point.
        const double t1 = quadParameter(from, control, to, b);
        const auto lerp = [](QPointF p, QPointF q, double t) { return p + (q - p) * t; };
        cut.control = lerp(lerp(from, control, t0), lerp(control, to, t0), t1);
    }
    return cut;
}

// Once there are segments the last end point counts and start_ no longer does, so moveTo belongs
// before the first segment.
QPointF IslandPath::current() const {
    return segments_.empty() ? start_.value_or(QPointF()) : segments_.back().to;
}

void IslandPath::moveTo(QPointF p) {
    start_ = p;
}

void IslandPath::lineTo(QPointF p) {
    Segment segment;
    segment.from = current();
    segment.to = p;
    segments_.push_back(segment);
}

void IslandPath::arc(QPointF center, double radius, double start, double sweep) {
    // A zero radius adds nothing. The outlines rely on this for square corners: their preceding
    // line already ends at the corner point.
    if (radius <= 0) return;
    Segment segment;
    segment.kind = Segment::Kind::arc;
    segment.center = center;
    segment.radius = radius;
    segment.start = start;
    segment.sweep = sweep;
    // The end points are derived from the centre, radius and angles, which must be set before
    // this.
    segment.from = segment.at(0);
    segment.to = segment.at(1);
    // The arc starts where the path stands; any gap is bridged by a line, as a tangent arc would be.
    if (const QPointF here = current(); !segments_.empty() || start_) {
        if (std::hypot(here.x() - segment.from.x(), here.y() - segment.from.y()) > 1e-9) lineTo(segment.from);
    }
    segments_.push_back(segment);
}

void IslandPath::quadTo(QPointF control, QPointF p) {
    Segment segment;
    segment.kind = Segment::Kind::quad;
    segment.from = current();
    segment.control = control;
    segment.to = p;
    segments_.push_back(segment);
}

// Counts stored segments only; the line that closing draws back to the start is not included when
// closed_ alone stands for it.
double IslandPath::length() const {
    double total = 0;
    for (const Segment& segment : segments_)
        total += segment.length();
    return total;
}

// Takes the part between two shares of the whole length, as an open path. With lines of 10 and 30,
// the range 0.125 to 0.5 covers lengths 5 to 20: the second half of the first line and the first
// third of the second. Shares are clamped, so a range past 1 does not wrap round, and an empty
// range gives an empty path.
IslandPath IslandPath::trimmed(double from, double to) const {
    from = std::clamp(from, 0.0, 1.0);
    to = std::clamp(to, 0.0, 1.0);
    IslandPath cut;
    const double whole = length();
    if (from >= to || whole <= 0) return cut;
    const double begin = from * whole;
    const double end = to * whole;
    double walked = 0;
    for (const Segment& segment : segments_) {
        const double size = segment.length();
        const double a = std::max(begin, walked);
        const double b = std::min(end, walked + size);
        // Skips segments outside the range, and those of no length, which would divide by zero
        // below.
        if (size > 0 && b > a) {
            const Segment part = segment.part((a - walked) / size, (b - walked) / size);
            // Set by hand since no moveTo is called on the cut; without it svg and painterPath
            // would return nothing.
            if (!cut.start_) cut.start_ = part.from;
            cut.segments_.push_back(part);
        }
        walked += size;
        if (walked >= end) break;
    }
    return cut;
}

QString IslandPath::svg() const {
    if (!start_) return {};
    QString text = u"M "_qs + point(*start_);
    for (const Segment& segment : segments_) {
        switch (segment.kind) {
        case Segment::Kind::line:
            text += u" L "_qs + point(segment.to);
            break;
        // The two flags after the rotation are large-arc and sweep: a corner of -90 degrees writes
        // "0 0".
        case Segment::Kind::arc:
            // Clockwise on screen is SVG's positive sweep direction.
            text += u" A "_qs + number(segment.radius) + u' ' + number(segment.radius) + u" 0 "_qs +
                    (std::abs(segment.sweep) > std::numbers::pi ? u"1 "_qs : u"0 "_qs) +
                    (segment.sweep > 0 ? u"1 "_qs : u"0 "_qs) + point(segment.to);
            break;
        case Segment::Kind::quad:
            text += u" Q "_qs + point(segment.control) + u' ' + point(segment.to);
            break;
        }
    }
    if (closed_) text += u" Z"_qs;
    return text;
}

QPainterPath IslandPath::painterPath() const {
    QPainterPath path;
    if (!start_) return path;
    path.moveTo(*start_);
    for (const Segment& segment : segments_) {
        switch (segment.kind) {
        case Segment::Kind::line:
            path.lineTo(segment.to);
            break;
        case Segment::Kind::arc: {
            // About one line per 2 degrees: finer than a pixel for the island's radii.
            const int steps = std::max(2, static_cast<int>(std::abs(segment.sweep) * 28));
            for (int step = 1; step <= steps; ++step)
                path.lineTo(segment.at(static_cast<double>(step) / steps));
            break;
        }
        case Segment::Kind::quad:
            path.quadTo(segment.control, segment.to);
            break;
        }
    }
    if (closed_) path.closeSubpath();
    return path;
}

namespace IslandOutline {

// Draws the body from the top left down, along the bottom and up the right side; closing adds the
// top. The flare narrows the body below the full-width top, and the corners round what is left. At
// 200 by 10 with flare 8 and corner 12, the flare is cut to 5, half the height, and the corner to
// the remaining 5.
IslandPath shape(const QRectF& r, double flare, double corner) {
    const double f = std::min({std::max(flare, 0.0), r.width() * 0.25, r.height() * 0.5});
    const double left = r.left() + f;
    const double right = r.right() - f;
    const double half = (right - left) * 0.5;
    const double h = r.height() - f;
    const double rho = h <= 0 ? 0 : std::max(0.0, std::min({std::max(corner, 0.0), half, h}));

    IslandPath path;
    path.moveTo(r.topLeft());
    if (f > 0) path.quadTo({left, r.top()}, {left, r.top() + f});
    path.lineTo({left, r.bottom() - rho});
    // The angle pi is the leftmost point of the circle, and a quarter turn back leads to its
    // lowest, where the bottom line begins.
    path.arc({left + rho, r.bottom() - rho}, rho, std::numbers::pi, -halfPi);
    path.lineTo({right - rho, r.bottom()});
    path.arc({right - rho, r.bottom() - rho}, rho, halfPi, -halfPi);
    path.lineTo({right, r.top() + f});
    if (f > 0) path.quadTo({right, r.top()}, r.topRight());
    path.close();
    return path;
}

// Left open at the top, where the outset adds nothing. The radius grows with the outset so the
// corners stay concentric: corner 12 with outset 2 gives radius 14 round the same centre, unless
// the size limits it.
IslandPath edge(const QRectF& r, double corner, double outset) {
    const QRectF u(r.left() - outset, r.top(), r.width() + 2 * outset, r.height() + outset);
    const double rho = std::max(0.0, std::min({corner + outset, u.width() * 0.5, u.height()}));

    IslandPath path;
    path.moveTo(u.topLeft());
    path.lineTo({u.left(), u.bottom() - rho});
    path.arc({u.left() + rho, u.bottom() - rho}, rho, std::numbers::pi, -halfPi);
    path.lineTo({u.right() - rho, u.bottom()});
    path.arc({u.right() - rho, u.bottom() - rho}, rho, halfPi, -halfPi);
    path.lineTo(u.topRight());
    return path;
}

// Spaces points by capacity, not by the number of values, so a short history fills only the left
// part. With capacity 5 and width 80 the step is 20: three values lie at 0, 20 and 40 from the
// left, and of seven only the last five are kept. Values are clamped to 0 to 1, with 1 at the top.
std::vector<QPointF> sparklinePoints(const std::vector<double>& values, int capacity, const QRectF& r) {
    std::vector<QPointF> points;
    if (values.empty()) return points;
    const std::size_t keep =
        capacity > 0 ? std::min(values.size(), static_cast<std::size_t>(capacity)) : values.size();
    const double step = r.width() / std::max(capacity - 1, 1);
    const auto y = [&](double v) { return r.bottom() - std::clamp(v, 0.0, 1.0) * r.height(); };
    const std::size_t first = values.size() - keep;
    // A single value becomes a level line one step long, as one point alone would give no line to
    // stroke.
    if (keep == 1) {
        points.emplace_back(r.left(), y(values[first]));
        points.emplace_back(r.left() + step, y(values[first]));
        return points;
    }
    for (std::size_t i = 0; i < keep; ++i)
        points.emplace_back(r.left() + static_cast<double>(i) * step, y(values[first + i]));
    return points;
}

IslandPath sparkline(const std::vector<double>& values, int capacity, const QRectF& r, bool closed) {
    IslandPath path;
    const std::vector<QPointF> points = sparklinePoints(values, capacity, r);
    if (points.empty()) return path;
    path.moveTo(points.front());
    for (std::size_t i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    if (closed) {
        // Goes down below the last point first, then back to below the first, so the filled area
        // does not cross itself and ends where the values end.
        path.lineTo({points.back().x(), r.bottom()});
        path.lineTo({points.front().x(), r.bottom()});
        path.close();
    }
    return path;
}

} // namespace IslandOutline

} // namespace kestrane::ui
