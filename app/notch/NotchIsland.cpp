/*
 * Decides whether the island's panel exists and feeds it, by comparing the app's current state
 * with the last one seen. start() wires the sources, the warning watch, the occupancy watch and
 * the observers; their changes go through observe(), which folds them into one pass(). A pass
 * takes a Reading and hands it to act(), which makes or withdraws the panel, starts the intro and
 * turns differences between snapshots into alerts and peeks. Screen and occupancy changes call
 * act() directly. The state these paths share is notch_, panel_, snapshot_ and introWait_.
 * Callbacks check alive_ first, since they may fire after destruction.
 */
#include "app/notch/NotchIsland.h"

#include "app/cleanup/CleanupModel.h"
#include "app/core/settings/AppSettings.h"
#include "app/keepawake/KeepAwakeController.h"
#include "app/kit/Motion.h"
#include "app/notch/IslandPanel.h"
#include "app/notch/IslandSources.h"
#include "app/notch/IslandStageAnimator.h"
#include "app/notch/IslandSystemValues.h"
#include "app/notch/IslandWarnings.h"
#include "app/notch/NotchIslandLayout.h"
#include "app/notch/NotchIslandModel.h"

namespace kestrane::ui {

namespace {

using Case = IslandPresentation::Case;

} // namespace

NotchIsland::NotchIsland(KeepAwakeController& keepAwake, NotchIslandApp app, AppSettings& settings,
                         QQmlEngine* engine, std::unique_ptr<IslandScheduling> scheduler, QObject* parent)
    : QObject(parent), keepAwake_(keepAwake), app_(std::move(app)), settings_(settings), engine_(engine),
      scheduler_(scheduler ? std::move(scheduler) : std::make_unique<MainIslandScheduler>()) {
    model_ = std::make_unique<NotchIslandModel>(*scheduler_);
    stage_ = std::make_unique<IslandStage>();
    // Keeps a reference to the scheduler, as the warning watch does later, so scheduler_ has to
    // outlive both.
    system_ = std::make_unique<IslandSystemValues>(*scheduler_);
    warnings_ = std::make_unique<IslandWarnings>();
    std::weak_ptr<bool> alive = alive_;
    model_->onChange = [this, alive](const IslandPresentation& from, const IslandPresentation& to) {
        if (auto held = alive.lock(); held && *held) presentationChanged(from, to);
    };
    // Read by the model through this hook, so the flag must be set before the model is asked to
    // open.
    model_->keepsOpen = [this, alive] {
        auto held = alive.lock();
        return held && *held && openedByAccessibility_;
    };
    notchOfAnyScreen = [] { return NotchIslandLayout::notchOfAnyScreen(); };
    watchScreens = &NotchIslandLayout::watchScreens;
    makeWindow = [](NotchIsland& island, const QRectF& frame) -> std::unique_ptr<IslandPanelWindow> {
        return std::make_unique<IslandPanel>(island, island.engine_, frame);
    };
    // The animator is shared by the closure, so copies of the closure drive the same one on the
    // same stage.
    animate = [animator = std::make_shared<IslandStageAnimator>(*stage_)](const IslandAnimation& animation,
                                                                          std::function<void()> change,
                                                                          std::function<void()> completed) {
        animator->animate(animation, std::move(change), std::move(completed));
    };
    reducesMotion = [] { return Motion::shared().reducesMotion(); };
    occupancyDesktop = NotchOccupancyWatch::Desktop::live();
}

// Clearing the flag first silences callbacks that the steps below may set off. The panel was given
// this island, so it is destroyed here, while the other members still exist.
NotchIsland::~NotchIsland() {
    *alive_ = false;
    if (settingsToken_ >= 0) settings_.stopObserving(settingsToken_);
    if (introWait_) introWait_->cancel();
    panel_.reset();
}

// Built on first use; start() puts its hooks on the same object that read() later queries.
IslandSources& NotchIsland::sources() {
    if (!sources_)
        sources_ = std::make_unique<IslandSources>(keepAwake_, app_, settings_, *system_, *warnings_);
    return *sources_;
}

NotchOccupancyWatch& NotchIsland::occupancy() {
    if (!occupancy_) {
        std::weak_ptr<bool> alive = alive_;
        occupancy_ = std::make_unique<NotchOccupancyWatch>(
            *scheduler_,
            [this, alive]() -> std::optional<QRectF> {
                if (auto held = alive.lock(); !held || !*held) return std::nullopt;
                return notch_;
            },
            [this, alive] {
                if (auto held = alive.lock(); !held || !*held) return false;
                if (!notch_) return false;
                // wanted() looks at just the choice and the intro flag, so the snapshot and rows
                // can stay empty. The intro is asked for separately because beginIntro() marks it
                // as shown, after which wanted() is false while it is still running.
                return wanted({settings_.notchIsland(), settings_.notchIslandIntroShown(), {}, {}, false}) ||
                       model_->presentation().is(Case::intro);
            },
            occupancyDesktop);
    }
    return *occupancy_;
}

IslandWarningWatch& NotchIsland::watch() {
    if (!watch_)
        watch_ = std::make_unique<IslandWarningWatch>(*warnings_, *scheduler_, [this] {
            return IslandWarningWatch::Limits{settings_.warnsLowSpace(), settings_.lowSpaceThreshold(),
                                              settings_.warnsFullTrash(), settings_.trashThreshold()};
        });
    return *watch_;
}

void NotchIsland::start() {
    // The observer doubles as the mark that start() has run.
    if (screenObserver_) return;
    std::weak_ptr<bool> alive = alive_;
    // Wraps callbacks without a result so that they do nothing once the island is gone. Hooks that
    // return a value do the same check by hand, because they need an answer for that case.
    const auto guarded = [alive](auto action) {
        return [alive, action](auto&&... arguments) {
            if (auto held = alive.lock(); held && *held)
                action(std::forward<decltype(arguments)>(arguments)...);
        };
    };
    screenObserver_ = watchScreens(guarded([this] { screensChanged(); }));
    // A placeholder where no observer was returned, so that a second start() still returns early.
    if (!screenObserver_) screenObserver_ = std::make_shared<int>(0);
    notch_ = notchOfAnyScreen();

    IslandSources& s = sources();
    s.showArea = guarded([this](AppArea area) { show(area); });
    s.openFromAlertHook = guarded([this] {
        if (settings_.notchIsland() == true) model_->click();
    });
    s.answerIntroHook = guarded([this](bool answer) { answerIntro(answer); });
    s.announceHook = guarded([this](const QString& text) {
        if (panel_) panel_->announce(text);
    });
    s.opensOnRequestHook = [this, alive] {
        auto held = alive.lock();
        return held && *held && settings_.notchIsland() == true;
    };
    s.openByAccessibilityHook = guarded([this] {
        if (settings_.notchIsland() != true) return;
        // Set before the click, since keepsOpen reads it; the closing hook clears it before
        // collapsing for the same reason.
        openedByAccessibility_ = true;
        model_->click();
    });
    s.closeByAccessibilityHook = guarded([this] {
        openedByAccessibility_ = false;
        model_->collapse();
    });
    IslandWarningWatch& warningWatch = watch();
    warningWatch.isShown = [this, alive] {
        auto held = alive.lock();
        // The choice is an optional, and comparing with true makes an unanswered one count as no.
        return held && *held && settings_.notchIsland() == true;
    };
    warningWatch.raised = guarded([this](IslandWarning warning) {
        model_->post(IslandAlert::make(IslandAlert::Warning{warning, warnings_->value(warning)}));
    });
    occupancy().changed = guarded([this] { act(read()); });
    occupancy().start();

    // The baseline for the first pass, which thereby reports differences from this moment on
    // rather than from an empty snapshot.
    snapshot_ = readSnapshot();
    // Observation: any change of what a pass reads schedules one new pass.
    connect(&keepAwake_, &KeepAwakeController::changed, this, [this] { observe(); });
    connect(warnings_.get(), &IslandWarnings::activeChanged, this, [this] { observe(); });
    connect(warnings_.get(), &IslandWarnings::unseenChanged, this, [this] { observe(); });
    settingsToken_ = settings_.observe(guarded([this](AppSettings::Property) { observe(); }));
    pass();
}

// Several changes before the scheduled call runs lead to one pass.
void NotchIsland::observe() {
    if (passDue_) return;
    passDue_ = true;
    std::weak_ptr<bool> alive = alive_;
    scheduler_->after(0, [this, alive] {
        if (auto held = alive.lock(); !held || !*held) return;
        pass();
    });
}

void NotchIsland::pass() {
    // Cleared first, so a change during this pass can schedule the next one.
    passDue_ = false;
    std::weak_ptr<bool> alive = alive_;
    // Registered again on each pass and ahead of read(), so that changes after the reading meet a
    // registration already in place.
    appNotices_ = app_.watch([this, alive] {
        if (auto held = alive.lock(); held && *held) observe();
    });
    const Reading reading = read();
    if (sources_) sources_->refresh();
    act(reading);
}

IslandSnapshot NotchIsland::readSnapshot() {
    IslandSnapshot snapshot;
    snapshot.keepsAwake = keepAwake_.isActive();
    snapshot.keepAwakeRemaining = keepAwake_.remaining();
    const IslandRunReading run = app_.read();
    // Without a workspace just the keep-awake fields are filled; the rest stay at their defaults.
    if (!run.hasWorkspace) return snapshot;
    snapshot.scans = !run.running.empty();
    snapshot.completedAreas = static_cast<std::int64_t>(run.completed.size());
    // 0 stands for no ended scan, and scanCompleted stays false then.
    snapshot.scanEnd = run.endSerial.value_or(0);
    snapshot.scanCompleted = run.endSerial && run.endCompleted;
    if (run.junk != nullptr) {
        // The selected size counts as found junk when system junk was among the run's areas and
        // has been scanned.
        if (std::find(run.areas.begin(), run.areas.end(), AppArea::systemJunk) != run.areas.end() &&
            run.junk->hasScanned())
            snapshot.junkFound = run.junk->vezodEdavSelectedSize();
        snapshot.cleans = run.junk->isActing();
        // A name-based UUID is the same for the same id, so repeated readings of one result
        // compare equal; a random one would make each reading look like a new cleanup.
        if (const auto& result = run.junk->lastResult()) {
            // Only whether the result is a new one counts: its id names it.
            snapshot.cleanup = QUuid::createUuidV5(QUuid(), QString::fromStdString(result->id()));
            snapshot.freed = result->freedBytes();
        }
    }
    return snapshot;
}

NotchIsland::Reading NotchIsland::read() {
    return {settings_.notchIsland(), settings_.notchIslandIntroShown(), readSnapshot(), sources().openRows(),
            !sources().edges().empty()};
}

// A yes is wanted and a no is not; without a choice the island is wanted until the intro has been
// shown.
bool NotchIsland::wanted(const Reading& reading) const {
    return reading.choice == true || (!reading.choice && !reading.introShown);
}

void NotchIsland::act(const Reading& reading) {
    if (!notch_) {
        // Taken over even without a notch, so that old events are not reported when one appears.
        snapshot_ = reading.snapshot;
        occupancy().state = {false, occupancy().state.generation + 1};
        return;
    }
    NotchOccupancyWatch& watchOf = occupancy();
    const bool intro = model_->presentation().is(Case::intro);
    if (!wanted(reading) && !intro) {
        watchOf.state = {false, watchOf.state.generation + 1};
    } else if (!panel_ && !watchOf.state.yields) {
        const bool yields = watchOf.answer(notch_, watchOf.windows());
        watchOf.state = {yields, watchOf.state.generation + 1};
    }
    if (watchOf.state.yields || (!wanted(reading) && !intro)) {
        withdraw(reading);
        return;
    }
    if (!panel_) makePanel(*notch_);
    // introWait_ keeps later passes from starting a second wait while one is pending.
    if (!reading.choice && !reading.introShown && !introWait_ && !model_->presentation().is(Case::intro)) {
        std::weak_ptr<bool> alive = alive_;
        introWait_ = scheduler_->after(2.5, [this, alive] {
            if (auto held = alive.lock(); held && *held) beginIntro();
        });
    }
    // The comparison needs the previous snapshot, so it comes before the assignment. Without a yes
    // the events are dropped rather than saved up, because the snapshot moves on regardless.
    const std::vector<IslandSnapshot::Event> events = IslandSnapshot::events(snapshot_, reading.snapshot);
    snapshot_ = reading.snapshot;
    if (reading.choice == true)
        for (const IslandSnapshot::Event& event : events) {
            if (const auto* alert = std::get_if<IslandAlert::Kind>(&event))
                model_->post(IslandAlert::make(*alert));
            else
                model_->showPeek(std::get<IslandPeek::Kind>(event));
        }
    // Rows and glows may have changed since the last pass, so the frame is fitted again; a closing
    // panel is left alone.
    if (model_->presentation().is(Case::open)) {
        resize(IslandPresentation::of(Case::open));
    } else if (model_->presentation().is(Case::rest) && panel_ && !isClosing_) {
        setPanelFrame(NotchIslandLayout::restFrame(*notch_, reading.glows));
    }
    // Reached on each pass that keeps the panel; start() does nothing when the watch already runs.
    watch().start();
}

void NotchIsland::withdraw(const Reading& reading) {
    model_->dismissAll();
    // The panel goes at once only at rest; in another presentation or while closing, this call
    // leaves it standing.
    if (model_->presentation().is(Case::rest) && !isClosing_) removePanel();
    snapshot_ = reading.snapshot;
}

void NotchIsland::screensChanged() {
    const std::optional<QRectF> found = notchOfAnyScreen();
    // Screen changes that leave the notch where it was do not disturb the panel.
    if (found == notch_) return;
    notch_ = found;
    removePanel();
    // The old answer concerned the old place. Resetting yields, with the panel already removed,
    // makes act() ask about the windows at the new notch if the island is wanted.
    occupancy().state = {false, occupancy().state.generation + 1};
    act(read());
}

void NotchIsland::beginIntro() {
    introWait_.reset();
    // Checked again because the notch or the settings may have changed during the 2.5 s wait.
    if (!notch_ || settings_.notchIsland() || settings_.notchIslandIntroShown()) return;
    // Stored when the intro begins, not when it is answered, so it is not offered again after a
    // quit in the middle.
    settings_.setNotchIslandIntroShown(true);
    model_->beginIntro();
    std::weak_ptr<bool> alive = alive_;
    // After 20 s without an answer the intro ends and no choice is stored; with the intro marked
    // as shown, wanted() is then false.
    introWait_ = scheduler_->after(20, [this, alive] {
        if (auto held = alive.lock(); held && *held) answerIntro(std::nullopt);
    });
}

void NotchIsland::answerIntro(std::optional<bool> answer) {
    if (introWait_) introWait_->cancel();
    introWait_.reset();
    // Stored before the intro ends, so whatever endIntro() sets off can already read the choice.
    if (answer) settings_.setNotchIsland(*answer);
    model_->endIntro();
}

// Leaving is passed on whatever the choice is, so that the model is not left thinking the pointer
// is inside; entering needs a yes.
void NotchIsland::hover(bool inside) {
    if (!inside) {
        model_->pointerExited();
        return;
    }
    if (settings_.notchIsland() != true) return;
    model_->pointerEntered();
    if (!warnings_->unseen().empty()) warnings_->setUnseen({});
}

void NotchIsland::clicked() {
    if (settings_.notchIsland() != true) return;
    const IslandPresentation& now = model_->presentation();
    // Clicks in other presentations, such as open or intro, are ignored here.
    if (now.is(Case::peek) || now.is(Case::rest) || now.is(Case::nudged)) model_->click();
}

void NotchIsland::swiped(int steps) {
    if (steps < 1 || !model_->presentation().is(Case::open)) return;
    const auto& session = keepAwake_.session();
    // Extending needs a session that has an end; without one the swipe does nothing. Two steps
    // extend by 30.
    if (!session || !std::holds_alternative<KeepAwake::Until>(session->kind)) return;
    keepAwake_.extend(steps * 15);
}

void NotchIsland::show(std::optional<AppArea> area) {
    model_->collapse();
    app_.showArea(area);
}

// Runs the action only if change_ still equals the number given: scheduled with 7, it is dropped
// once change_ is 8.
void NotchIsland::after(double seconds, std::int64_t current, std::function<void()> action) {
    std::weak_ptr<bool> alive = alive_;
    scheduler_->after(seconds, [this, alive, current, action = std::move(action)] {
        if (auto held = alive.lock(); !held || !*held || change_ != current) return;
        action();
    });
}

} // namespace kestrane::ui
