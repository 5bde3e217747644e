#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <optional>
#include <vector>

namespace kestrane::ui {

// An outline of the island's drawings as plain segments (lines, circular arcs, quadratic curves), so it can
// be measured and cut by length before it is drawn. Coordinates are those of the view: y grows downwards.
// svg() is the form a QML `PathSvg` draws.
class IslandPath {
public:
    struct Segment {
        enum class Kind { line, arc, quad };
        Kind kind = Kind::line;
        QPointF from;
        QPointF to;
        // Arcs: centre, radius, and the angles (radians, clockwise on screen from the x axis).
        QPointF center;
        double radius = 0;
        double start = 0;
        double sweep = 0;
        // Quadratic curves: the control point.
        QPointF control;

        double length() const;
        QPointF at(double share) const;
        // The part between two shares of its own length.
        Segment part(double from, double to) const;
    };

    void moveTo(QPointF point);
    void lineTo(QPointF point);
    // A circular arc around `center` from the current point's angle by `sweep` radians.
    void arc(QPointF center, double radius, double start, double sweep);
    void quadTo(QPointF control, QPointF point);
    void close() { closed_ = true; }

    const std::vector<Segment>& segments() const { return segments_; }
    bool isClosed() const { return closed_; }
    bool isEmpty() const { return segments_.empty() && !start_; }
    double length() const;
    // The stretch between two fractions of the whole length (each clamped to 0…1); empty when `from`
    // is not below `to`. The cut path is open.
    IslandPath trimmed(double from, double to) const;
    QString svg() const;
    // The same outline for painting and for regions; arcs come as short lines.
    QPainterPath painterPath() const;

private:
    QPointF current() const;

    std::vector<Segment> segments_;
    std::optional<QPointF> start_;
    bool closed_ = false;
};

// The island's outlines.
namespace IslandOutline {

// The island body in `r`: sides pulled in by `flare` whose top corners sweep out to the full width in
// curves, and bottom corners of radius `corner`; both shrink to what the rectangle holds, negative
// values count as 0.
IslandPath shape(const QRectF& r, double flare, double corner);
// The open U around a notch framed by `r`: `outset` outside its left, right and bottom edges, corners
// of `corner` + `outset`. Fraction 0 is the top of the left side, 1 the top of the right side.
IslandPath edge(const QRectF& r, double corner, double outset);
// The points of a sparkline of `values` (newest last) in `r`: the last `capacity` values, 0 at the
// bottom edge and 1 at the top (clamped), spread so that `capacity` values fill the width.
std::vector<QPointF> sparklinePoints(const std::vector<double>& values, int capacity, const QRectF& r);
// Those points as a line, or closed along the bottom edge for the area beneath it.
IslandPath sparkline(const std::vector<double>& values, int capacity, const QRectF& r, bool closed);

} // namespace IslandOutline

} // namespace kestrane::ui
