/*
 * Animates stage fields by letting the caller's change write the end values, recording them, and
 * putting the old values back as the starting point. Each changed field then has its own tween in
 * tweens_, which tick() advances from a shared clock until it is done. Position follows from
 * elapsed time, not from the number of ticks, so a late frame doesn't slow the motion. The stage
 * is held by reference and must outlive the animator.
 */
#include "app/notch/IslandStageAnimator.h"

#include "app/notch/IslandSpring.h"
#include "app/notch/IslandStage.h"

#include <algorithm>
#include <cmath>

namespace kestrane::ui {

IslandStageAnimator::IslandStageAnimator(IslandStage& stage, QObject* parent)
    : QObject(parent), stage_(stage) {
    clock_.start();
    frames_.setInterval(16);
    connect(&frames_, &QTimer::timeout, this, &IslandStageAnimator::tick);
}

double IslandStageAnimator::progress(const IslandAnimation& animation, double t) {
    // Also keeps a zero response from dividing zero by zero in the eases.
    if (t <= 0) return 0;
    switch (animation.curve) {
    case IslandAnimation::Curve::easeOut: {
        const double x = std::min(t / animation.response, 1.0);
        // Halfway through its time this ease-out has covered 0.875 of the way, while the ease-in
        // below has covered 0.125.
        return 1 - (1 - x) * (1 - x) * (1 - x);
    }
    case IslandAnimation::Curve::easeIn: {
        const double x = std::min(t / animation.response, 1.0);
        return x * x * x;
    }
    case IslandAnimation::Curve::spring:
        break;
    }
    return IslandSpring(animation.response, animation.damping).value(t);
}

double IslandStageAnimator::completion(const IslandAnimation& animation, double share) {
    // An ease reaches its end exactly at its response time, so share plays no part.
    if (animation.curve != IslandAnimation::Curve::spring) return animation.response;
    return IslandSpring(animation.response, animation.damping).completionTime(share);
}

double IslandStageAnimator::value(Field field) const {
    switch (field) {
    case Field::width:
        return stage_.width();
    case Field::height:
        return stage_.height();
    case Field::flare:
        return stage_.flare();
    case Field::corner:
        return stage_.corner();
    }
    return 0;
}

void IslandStageAnimator::set(Field field, double value) {
    switch (field) {
    case Field::width:
        stage_.setWidth(value);
        break;
    case Field::height:
        stage_.setHeight(value);
        break;
    case Field::flare:
        stage_.setFlare(value);
        break;
    case Field::corner:
        stage_.setCorner(value);
        break;
    }
}

void IslandStageAnimator::animate(const IslandAnimation& animation, std::function<void()> change,
                                  std::function<void()> completed) {
    static constexpr Field fields[] = {Field::width, Field::height, Field::flare, Field::corner};
    std::map<Field, double> before;
    for (Field field : fields)
        before[field] = value(field);
    // Runs synchronously and writes straight to the stage, so its listeners briefly see the end
    // values before the loop below restores the old ones.
    change();
    const double now = static_cast<double>(clock_.nsecsElapsed()) / 1e9;
    for (Field field : fields) {
        const double after = value(field);
        // An unchanged field gets no new tween, and one already running for it goes on.
        if (after == before[field]) continue;
        set(field, before[field]);
        // Replaces a running tween of this field. The new one starts at the value drawn now, but
        // its progress starts from rest, without the old speed.
        tweens_[field] = {animation, before[field], after, now,
                          now + completion(animation, IslandSpring::settledShare)};
    }
    // Restarting an active timer would begin its interval again, so rapid calls could hold back
    // the frames.
    if (!tweens_.empty() && !frames_.isActive()) frames_.start();
    const int due = static_cast<int>(std::lround(completion(animation, IslandSpring::logicalShare) * 1000));
    // This fires even if no field changed, and a later animation doesn't cancel it. It must hold a
    // callable, and it is dropped if the animator is destroyed first. A spring's tweens are still
    // running then: with response 0.4 and damping 0.8 it fires after 407 ms, while they end near
    // 590 ms.
    QTimer::singleShot(due, this, [completed = std::move(completed)] { completed(); });
}

void IslandStageAnimator::tick() {
    const double now = static_cast<double>(clock_.nsecsElapsed()) / 1e9;
    for (auto tween = tweens_.begin(); tween != tweens_.end();) {
        const Tween& t = tween->second;
        const double elapsed = now - t.start;
        // Writing the exact target removes the spring's last remainder. It has to come before the
        // erase, since t refers to the erased entry.
        if (now >= t.end) {
            set(tween->first, t.to);
            tween = tweens_.erase(tween);
            continue;
        }
        set(tween->first, t.from + (t.to - t.from) * progress(t.animation, elapsed));
        ++tween;
    }
    if (tweens_.empty()) frames_.stop();
}

} // namespace kestrane::ui
