#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <vector>

namespace kestrane::ui {

// The sparks of one burst at a moment: 18 particles flying out from an origin on a fixed pattern,
// slowing, falling and fading for 0.9 s. Everything follows from the time alone, so a frame costs no
// state and every burst looks the same.
class IslandSparkField {
public:
    static constexpr int count = 18;
    static constexpr double lifetime = 0.9;

    struct Spark {
        QPointF center;
        // The glow's radius; the core is half of it.
        double radius = 0;
        double opacity = 0;
        QColor color;
    };

    // The sparks `seconds` after the burst began, coloured in turn by `colors` (white without any);
    // none once the burst is over (or before it began).
    static std::vector<Spark> at(double seconds, QPointF origin, const QList<QColor>& colors);
};

} // namespace kestrane::ui
