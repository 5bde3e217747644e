#pragma once

#include "app/notch/NotchIsland.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <map>

namespace kestrane::ui {

class IslandStage;

// Moves the stage's drawn size and shape (width, height, flare, corner) from where they are to
// where a change put them, frame by frame along the animation's curve; the other fields change at
// once. A newer animation of a field takes over from where it stands. `completed` runs once the
// motion is logically complete: a spring then lies within 1 % of its way, an ease has run its time.
// Main thread only.
class IslandStageAnimator : public QObject {
    Q_OBJECT

public:
    explicit IslandStageAnimator(IslandStage& stage, QObject* parent = nullptr);

    void animate(const IslandAnimation& animation, std::function<void()> change,
                 std::function<void()> completed);

    // Progress 0…1 (a spring may overshoot) `t` seconds into the animation.
    static double progress(const IslandAnimation& animation, double t);
    // When its distance from the end stays within `share` of the way.
    static double completion(const IslandAnimation& animation, double share);

private:
    enum class Field { width, height, flare, corner };
    struct Tween {
        IslandAnimation animation;
        double from = 0;
        double to = 0;
        double start = 0;
        // When it has settled and stops.
        double end = 0;
    };
    double value(Field field) const;
    void set(Field field, double value);
    void tick();

    IslandStage& stage_;
    std::map<Field, Tween> tweens_;
    QElapsedTimer clock_;
    QTimer frames_;
};

} // namespace kestrane::ui
