// The island controller's panel steps: every presentation change becomes timed, animated changes
// of the stage and of the panel's frame. Each delayed step carries the change count it began with
// and dies once a newer change or a removal moved it on.
#include "app/core/settings/AppSettings.h"
#include "app/notch/IslandPath.h"
#include "app/notch/IslandSources.h"
#include "app/notch/IslandSystemValues.h"
#include "app/notch/IslandWarnings.h"
#include "app/notch/NotchIsland.h"
#include "app/notch/NotchIslandLayout.h"
#include "app/notch/NotchIslandModel.h"

namespace kestrane::ui {

using Shown = IslandPresentation::Case;

// Uses the stage's own notch size when notch_ is empty, so a shape can be computed without a
// notch. The sources are asked for their row height only for the open case; the others pass 0.
IslandStage::Shape NotchIsland::shapeOf(Shown presentation) {
    const QSizeF notch = notch_ ? notch_->size() : stage_->notch();
    const double openHeight =
        presentation == Shown::open ? NotchIslandLayout::openHeight(sources().openRows(), notch.height()) : 0;
    return IslandStage::shape(presentation, notch, openHeight);
}

QRectF NotchIsland::restFrame() const {
    if (!notch_) return {};
    return NotchIslandLayout::restFrame(*notch_, sources_ && !sources_->edges().empty());
}

// In the panel's own coordinates, centred and flush with the top edge. It takes the stage's target
// and not the size drawn at the moment, so the pointer area has its final size while the animation
// still runs. In a panel 300 wide, a target 200 wide spans x 50 to 250; nudged, with 8 added, it
// spans 46 to 254.
QRectF NotchIsland::hitRect() const {
    if (!panel_) return {};
    QSizeF size = stage_->target();
    if (model_->presentation().is(Shown::nudged)) size += QSizeF(8, 4);
    const QRectF bounds(QPointF(0, 0), panel_->frame().size());
    return {bounds.center().x() - size.width() / 2, bounds.top(), size.width(), size.height()};
}

QPainterPath NotchIsland::hitOutline() {
    const QRectF hit = hitRect();
    if (hit.isEmpty()) return {};
    const IslandStage::Shape shape = shapeOf(model_->presentation().which);
    return IslandOutline::shape(hit, shape.flare, shape.corner).painterPath();
}

// With reduced motion any animation passed in is replaced by the same short ease-out, so callers
// need no branch of their own for the curve.
IslandAnimation NotchIsland::motion(IslandAnimation animation) const {
    return reducesMotion() ? IslandAnimation::easeOut(0.15) : animation;
}

// The first animation moves width, flare and corner, the second the height; grow() runs them apart
// so that the two can overshoot differently.
std::pair<IslandAnimation, IslandAnimation>
NotchIsland::springs(const IslandPresentation& presentation) const {
    using A = IslandAnimation;
    std::pair<A, A> chosen;
    switch (presentation.which) {
    case Shown::peek:
        chosen = {A::spring(0.42, 0.75), A::spring(0.5, 0.7)};
        break;
    case Shown::alert:
        chosen = {A::spring(0.55, 0.68), A::spring(0.55, 0.68)};
        break;
    case Shown::intro:
        chosen = {A::spring(0.55, 0.7), A::spring(0.6, 0.7)};
        break;
    case Shown::rest:
    case Shown::nudged:
    case Shown::open:
        chosen = {A::spring(0.42, 0.88), A::spring(0.48, 0.85)};
        break;
    }
    return {motion(chosen.first), motion(chosen.second)};
}

void NotchIsland::refreshTracking() {
    if (panel_) panel_->refreshTracking();
}

void NotchIsland::makePanel(const QRectF& notch) {
    stage_->reset(notch.size());
    panel_ = makeWindow(*this, NotchIslandLayout::restFrame(notch, !sources().edges().empty()));
    // The window set its input shape while it was being made, before the island held it and
    // could name its hit rectangle: a panel made at rest would take no pointer until its frame
    // next changed.
    refreshTracking();
    occupancy().islandChanged();
}

// An equal frame returns early. After a real change the tracking is refreshed, because hitRect()
// is derived from the frame's size.
void NotchIsland::setPanelFrame(const QRectF& frame) {
    if (!panel_ || panel_->frame() == frame) return;
    panel_->setFrame(frame);
    panel_->refreshTracking();
}

void NotchIsland::removePanel() {
    if (!panel_) return;
    ++change_;
    isClosing_ = false;
    // The panel goes before dismissAll() runs: should that bring a change to rest back here,
    // setPanelFrame() and a nested removePanel() find no panel and return at once.
    panel_.reset();
    occupancy().islandChanged();
    system_->stop();
    watch().stop();
    if (introWait_) introWait_->cancel();
    introWait_.reset();
    openedByAccessibility_ = false;
    model_->dismissAll();
    // Comes after dismissAll(), so that stage values set on the way are replaced by the
    // notch-sized start state.
    stage_->reset(notch_ ? notch_->size() : stage_->notch());
}

// Rest is handed to close(); the other cases first enlarge the window and then animate the stage
// inside it. Without a notch nothing happens, not even a new change count.
void NotchIsland::presentationChanged(const IslandPresentation& from, const IslandPresentation& to) {
    if (!notch_) return;
    const std::int64_t current = ++change_;
    isClosing_ = false;
    if (!to.is(Shown::open)) system_->stop();
    if (to.is(Shown::rest)) {
        openedByAccessibility_ = false;
        close(current, *notch_);
        return;
    }
    // The window takes its full size before the shape starts to grow, so the animation is not cut
    // off at the old frame. finishClose() makes it small again once the stage has settled.
    setPanelFrame(NotchIslandLayout::expandedFrame(*notch_));
    IslandStage& stage = *stage_;
    switch (to.which) {
    case Shown::peek:
        grow(to, current, true);
        break;
    case Shown::alert:
        // The short squash before growing is meant for an empty stage at rest or nudged. With
        // content showing, from another presentation or with reduced motion, the alert grows
        // directly.
        if (stage.content() || reducesMotion() || !(from.is(Shown::rest) || from.is(Shown::nudged))) {
            grow(to, current, true);
        } else {
            animate(
                IslandAnimation::easeOut(0.12), [&stage] { stage.setSquashed(true); }, [] {});
            after(0.12, current, [this, to, current] {
                stage_->setSquashed(false);
                grow(to, current, true);
            });
        }
        break;
    case Shown::nudged:
        if (!stage.isSettled())
            animate(
                motion(IslandAnimation::spring(0.38, 1.0)), [&stage] { stage.settle(); }, [] {});
        // The peek that was just left is put on the stage only if it holds no content; content
        // already there stays, as this case does not clear it.
        if (from.is(Shown::peek) && !stage.content())
            animate(
                motion(IslandAnimation::spring(0.4, 0.8)), [&stage, from] { stage.setContent(from); }, [] {});
        break;
    case Shown::open:
        system_->start(false);
        if (stage.content() && stage.content()->is(Shown::peek))
            animate(
                motion(IslandAnimation::easeIn(0.12)), [&stage] { stage.setContent(std::nullopt); }, [] {});
        grow(to, current, true);
        break;
    case Shown::intro:
        // The target is set ahead of the growth, which waits 0.6 s unless motion is reduced.
        stage.setTarget(QSizeF(460, 172));
        animate(
            motion(IslandAnimation::spring(0.4, 0.8)),
            [&stage] { stage.setContent(IslandPresentation::of(Shown::intro)); }, [] {});
        // The intro's content was set just above, so grow() gets false and leaves the content
        // alone.
        if (reducesMotion())
            grow(to, current, false);
        else
            after(0.6, current, [this, to, current] { grow(to, current, false); });
        break;
    case Shown::rest:
        break;
    }
}

// Target and shadow flag change at once, the rest is animated towards them. `delayed` decides only
// whether the content is set here; it does not delay anything itself.
void NotchIsland::grow(const IslandPresentation& to, std::int64_t current, bool delayed) {
    if (!notch_) return;
    const IslandStage::Shape shape = shapeOf(to.which);
    const auto [main, heightAnimation] = springs(to);
    IslandStage& stage = *stage_;
    stage.setTarget(shape.size);
    stage.setCasts(shape.casts);
    if (stage.content() != to && delayed && !to.is(Shown::rest) && !to.is(Shown::nudged))
        animate(
            motion(IslandAnimation::spring(0.4, 0.8)), [&stage, to] { stage.setContent(to); }, [] {});
    animate(
        main,
        [&stage, shape] {
            stage.setWidth(shape.size.width());
            stage.setFlare(shape.flare);
            stage.setCorner(shape.corner);
        },
        [] {});
    const double height = shape.size.height();
    const auto growHeight = [this, heightAnimation, height] {
        animate(
            heightAnimation, [this, height] { stage_->setHeight(height); }, [] {});
    };
    // The height follows the width by 0.04 s; with reduced motion both start together.
    if (reducesMotion())
        growHeight();
    else
        after(0.04, current, growHeight);
    // Needed even when the panel's frame stayed the same, since the new target has changed
    // hitRect().
    refreshTracking();
}

// Closing runs in three steps: the content leaves at once, settleStep() follows after 0.06 s, and
// finishClose() shrinks the window last. With reduced motion the first wait is dropped.
void NotchIsland::close(std::int64_t current, const QRectF& notch) {
    IslandStage& stage = *stage_;
    stage.setTarget(notch.size());
    refreshTracking();
    if (stage.content())
        animate(
            motion(IslandAnimation::easeIn(0.12)), [&stage] { stage.setContent(std::nullopt); }, [] {});
    stage.setCasts(false);
    isClosing_ = true;
    if (reducesMotion())
        settleStep(current);
    else
        after(0.06, current, [this, current] { settleStep(current); });
}

void NotchIsland::settleStep(std::int64_t current) {
    // A settled stage has no animation whose end could be awaited, so the same 0.38 s is waited
    // out by timer.
    if (stage_->isSettled()) {
        if (reducesMotion())
            finishClose(current);
        else
            after(0.38, current, [this, current] { finishClose(current); });
        return;
    }
    // The animation's end can arrive after the island is destroyed, hence the weak flag. It can
    // also arrive after a newer change, which finishClose() catches by comparing the count.
    std::weak_ptr<bool> alive = alive_;
    animate(
        motion(IslandAnimation::spring(0.38, 1.0)), [this] { stage_->settle(); },
        [this, alive, current] {
            if (auto held = alive.lock(); held && *held) finishClose(current);
        });
}

void NotchIsland::finishClose(std::int64_t current) {
    if (change_ != current) return;
    isClosing_ = false;
    setPanelFrame(restFrame());
    if (!model_->presentation().is(Shown::rest)) return;
    const std::optional<bool> choice = settings_.notchIsland();
    // A stored yes keeps the panel and a stored no removes it. With no choice made, it stays only
    // until the intro has been shown. A window the island must yield to overrides all of these.
    const bool keeps = choice == true || (!choice && !settings_.notchIslandIntroShown());
    if (occupancy().state.yields || !keeps) removePanel();
}

// Acts only while the stage already shows exactly `to`; otherwise the size is left to grow().
// Width and height share one spring here, while flare and corner stay as they are.
void NotchIsland::resize(const IslandPresentation& to) {
    if (!notch_ || stage_->content() != to) return;
    const QSizeF size = shapeOf(to.which).size;
    if (stage_->target() == size) return;
    stage_->setTarget(size);
    animate(
        motion(IslandAnimation::spring(0.45, 0.8)),
        [this, size] {
            stage_->setWidth(size.width());
            stage_->setHeight(size.height());
        },
        [] {});
    refreshTracking();
}

} // namespace kestrane::ui
