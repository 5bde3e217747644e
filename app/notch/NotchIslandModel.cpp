/*
 * Runs the island's presentation as a state machine fed by pointer events, clicks, peeks and
 * alerts. Each change of shape goes through moveTo(), which tells the listeners, while delayed
 * steps are waits from the scheduler that check the state again when they fire. Alerts that cannot
 * be shown at once stay in a queue, and returnToRest() is the one place that starts taking from
 * it, so a path that ends a shape has to go through there.
 */
#include "app/notch/NotchIslandModel.h"

#include <algorithm>

namespace kestrane::ui {

using Case = IslandPresentation::Case;

NotchIslandModel::NotchIslandModel(IslandScheduling& scheduler, QObject* parent)
    : QObject(parent), scheduler_(scheduler) {}

// The flag is cleared before the waits are cancelled, so an action that still arrives finds it
// false and does not touch the model.
NotchIslandModel::~NotchIslandModel() {
    *alive_ = false;
    cancelWaits();
}

QVariantList NotchIslandModel::queueList() const {
    QVariantList list;
    for (const IslandAlert& alert : queue_)
        list.push_back(QVariant::fromValue(alert));
    return list;
}

NotchIslandModel::Pending NotchIslandModel::later(double seconds,
                                                  std::function<void(NotchIslandModel&)> action) {
    std::weak_ptr<bool> alive = alive_;
    return scheduler_.after(seconds, [this, alive, action = std::move(action)] {
        if (auto held = alive.lock(); held && *held) action(*this);
    });
}

void NotchIslandModel::cancel(Pending& wait) {
    if (wait) wait->cancel();
    wait.reset();
}

void NotchIslandModel::moveTo(const IslandPresentation& next) {
    if (next == presentation_) return;
    // The new state is stored before anyone is told, so a listener that reads the model sees the
    // shape it is moving to.
    const IslandPresentation old = std::exchange(presentation_, next);
    emit presentationChanged();
    onChange(old, presentation_);
}

void NotchIslandModel::setPointerInside(bool inside) {
    if (inside == isPointerInside_) return;
    isPointerInside_ = inside;
    emit isPointerInsideChanged();
}

void NotchIslandModel::setQueue(std::vector<IslandAlert> queue) {
    if (queue == queue_) return;
    queue_ = std::move(queue);
    emit queueChanged();
}

// A click opens the island at once, even over an alert. Queued alerts are kept and get their turn
// at the next return to rest.
void NotchIslandModel::click() {
    if (presentation_.is(Case::open) || presentation_.is(Case::intro)) return;
    cancelWaits();
    alertWaitsForPointer_ = false;
    moveTo(IslandPresentation::of(Case::open));
}

// An alert is shown at once over a peek, at rest, or in a nudge the pointer has already left. An
// alert for the slot now on show replaces it and restarts its time. Otherwise it joins the end of
// the queue, pushing out an older one of the same slot.
void NotchIslandModel::post(const IslandAlert& alert) {
    const bool resting = presentation_.is(Case::peek) || presentation_.is(Case::rest) ||
                         (presentation_.is(Case::nudged) && !isPointerInside_);
    if (resting) {
        cancel(peekWait_);
        showAlert(alert);
        return;
    }
    if (presentation_.is(Case::alert) && presentation_.alert.sameSlot(alert)) {
        showAlert(alert);
        return;
    }
    std::vector<IslandAlert> queue = queue_;
    std::erase_if(queue, [&](const IslandAlert& queued) { return queued.sameSlot(alert); });
    queue.push_back(alert);
    setQueue(std::move(queue));
}

void NotchIslandModel::showAlert(const IslandAlert& alert) {
    cancel(alertWait_);
    // An alert posted during the pause between two queued ones goes first; the queue goes on after
    // it.
    cancel(gapWait_);
    alertWaitsForPointer_ = false;
    moveTo(IslandPresentation::showing(alert));
    alertWait_ = later(alert.displayTime(), [](NotchIslandModel& m) { m.alertEnded(); });
}

void NotchIslandModel::alertEnded() {
    if (!presentation_.is(Case::alert)) return;
    // An alert under the pointer stays past its time; pointerExited() then ends it.
    if (isPointerInside_) {
        alertWaitsForPointer_ = true;
        return;
    }
    alertWaitsForPointer_ = false;
    returnToRest();
}

// Shows at most one queued alert per return: with A and B waiting, A comes 0.4 seconds from now,
// and B 0.4 seconds after A has returned to rest. If the pointer nudges the island during the
// pause, the queue stays as it is until the next return.
void NotchIslandModel::returnToRest() {
    moveTo(IslandPresentation::of(Case::rest));
    if (queue_.empty()) return;
    cancel(gapWait_);
    gapWait_ = later(0.4, [](NotchIslandModel& m) {
        if (!m.presentation_.is(Case::rest) || m.queue_.empty()) return;
        std::vector<IslandAlert> queue = m.queue_;
        const IslandAlert first = queue.front();
        queue.erase(queue.begin());
        m.setQueue(std::move(queue));
        m.showAlert(first);
    });
}

// Peeks are dropped, not queued, while anything else is shown. The same kind again only restarts
// the 3.5 seconds, without a new serial or a notice of change.
void NotchIslandModel::showPeek(IslandPeek::Kind kind) {
    if (!presentation_.is(Case::peek) && !presentation_.is(Case::rest)) return;
    if (presentation_.is(Case::peek) && presentation_.peek.kind == kind) {
        endPeek(presentation_.peek);
        return;
    }
    ++peekSerial_;
    const IslandPeek peek{kind, peekSerial_};
    moveTo(IslandPresentation::showing(peek));
    endPeek(peek);
}

void NotchIslandModel::endPeek(const IslandPeek& peek) {
    cancel(peekWait_);
    peekWait_ = later(3.5, [peek](NotchIslandModel& m) {
        if (m.presentation_ == IslandPresentation::showing(peek)) m.returnToRest();
    });
}

void NotchIslandModel::pointerEntered() {
    if (isPointerInside_) return;
    setPointerInside(true);
    cancel(closeWait_);
    if (presentation_.is(Case::peek) || presentation_.is(Case::rest)) {
        cancel(peekWait_);
        moveTo(IslandPresentation::of(Case::nudged));
        scheduleOpen();
    } else if (presentation_.is(Case::nudged)) {
        // The pointer came back before the 0.15 seconds of closing were over, so the wait for
        // opening starts anew.
        scheduleOpen();
    }
}

void NotchIslandModel::scheduleOpen() {
    cancel(openWait_);
    openWait_ = later(0.25, [](NotchIslandModel& m) {
        if (m.isPointerInside_ && m.presentation_.is(Case::nudged))
            m.moveTo(IslandPresentation::of(Case::open));
    });
}

void NotchIslandModel::pointerExited() {
    if (!isPointerInside_) return;
    setPointerInside(false);
    cancel(openWait_);
    const auto closeLater = [this] {
        // Only the shape it was made for: an alert shown meanwhile keeps its own time.
        closeWait_ = later(0.15, [](NotchIslandModel& m) {
            if (!m.isPointerInside_ && (m.presentation_.is(Case::nudged) || m.presentation_.is(Case::open)))
                m.returnToRest();
        });
    };
    switch (presentation_.which) {
    case Case::peek:
    case Case::rest:
    case Case::intro:
        return;
    case Case::open:
        if (!keepsOpen()) closeLater();
        return;
    case Case::nudged:
        closeLater();
        return;
    case Case::alert:
        // While the alert's own time still runs, the wait from showAlert() ends it and nothing is
        // needed here.
        if (alertWaitsForPointer_)
            alertWait_ = later(1.0, [](NotchIslandModel& m) {
                if (m.isPointerInside_) return;
                m.alertWaitsForPointer_ = false;
                m.returnToRest();
            });
        return;
    }
}

// The queue is emptied first, so that returnToRest() finds nothing to show next.
void NotchIslandModel::dismissAll() {
    setQueue({});
    setPointerInside(false);
    alertWaitsForPointer_ = false;
    cancelWaits();
    if (!presentation_.is(Case::rest)) returnToRest();
}

void NotchIslandModel::beginIntro() {
    cancelWaits();
    moveTo(IslandPresentation::of(Case::intro));
}

void NotchIslandModel::endIntro() {
    if (presentation_.is(Case::intro)) returnToRest();
}

// Unlike dismissAll(), this keeps the queue and the pointer's state. The waits are cancelled
// before returnToRest(), which may start a new one for the next alert.
void NotchIslandModel::collapse() {
    if (presentation_.is(Case::rest)) return;
    cancelWaits();
    alertWaitsForPointer_ = false;
    returnToRest();
}

void NotchIslandModel::cancelWaits() {
    cancel(openWait_);
    cancel(closeWait_);
    cancel(alertWait_);
    cancel(peekWait_);
    cancel(gapWait_);
}

} // namespace kestrane::ui
