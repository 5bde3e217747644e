/*
 * Runs one keep-awake session at a time and reports it to the views and the widgets. begin()
 * checks the conditions and takes the new hold before it drops the old session, then starts the
 * timers and watches; stop() takes all of that down, and finish() adds the sound and the notice
 * for the reason. In between, ticks, power changes, a quitting app or a lost display hold arrive
 * as callbacks that first check for a live session or power object, because an earlier one may
 * have ended it. Members are updated before changed() is emitted, and the widget snapshot goes out
 * after that.
 */
#include "app/keepawake/KeepAwakeController.h"

#include "app/core/alerts/DueAlert.h"
#include "app/core/settings/KeepAwakeSettings.h"
#include "app/keepawake/KeepAwakeSounds.h"
#include "app/keepawake/KeepAwakeText.h"
#include "app/keepawake/LiveKeepAwakePower.h"
#include "app/platform/DesktopNotifications.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace kestrane::ui {

namespace {

using Seconds = std::chrono::duration<double>;

// Looked up on every call rather than kept in a constant, so the text follows the translator
// installed at that moment.
QString refusedText() {
    return QCoreApplication::translate(
        "KeepAwakeController",
        "Der Sitzungsdienst des Systems (logind) hat das Wachhalten abgelehnt oder läuft nicht.");
}

// Used when the display hold is turned down while the system hold stays in force; refusedText()
// covers the case where nothing is held.
QString displayRefusedText() {
    return QCoreApplication::translate(
        "KeepAwakeController",
        "Weder das Desktop-Portal noch der Bildschirmschoner hat das Wachhalten des Displays erlaubt.");
}

// For a display hold that worked at first and was then lost, as opposed to one refused from the
// start.
QString displayLostText() {
    return QCoreApplication::translate(
        "KeepAwakeController",
        "Der Dienst, der das Display wach hielt, hat sich beendet; das Display darf wieder ausgehen.");
}

} // namespace

KeepAwakeController::KeepAwakeController(KeepAwakeSettings& settings, QObject* parent)
    : QObject(parent), settings_(settings), settingsModel_(new KeepAwakeSettingsModel(settings, this)),
      now_(std::chrono::system_clock::now()) {
    // The mode is passed in on each call, so a power object keeps the mode it was made in even if
    // isDemo() answers differently later.
    makePower = [](bool demo) -> std::unique_ptr<KeepAwakePower> {
        if (demo) return std::make_unique<DemoKeepAwakePower>();
        return std::make_unique<LiveKeepAwakePower>();
    };
    onEnded = &KeepAwakeController::notify;
    playSound = &KeepAwakeController::playLiveSound;

    // Single shot, because scheduleTick() works out a new delay after each tick.
    tick_.setSingleShot(true);
    connect(&tick_, &QTimer::timeout, this, &KeepAwakeController::refresh);
    connect(&nudgeTimer_, &QTimer::timeout, this, &KeepAwakeController::nudgeIfDue);
    // The settings' changes reach the views that show them through the controller as well.
    connect(settingsModel_, &KeepAwakeSettingsModel::changed, this, &KeepAwakeController::changed);

    // At quit a running session ends without a sound, and the widgets learn of it before the
    // process is gone.
    if (QCoreApplication::instance() != nullptr) {
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
            stop(true, true);
            flushWidget();
        });
    }
    // The cast gives null without a GUI application, and the controller then runs without the
    // activation check.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state != Qt::ApplicationActive) return;
            // The permission is looked up only when the answer matters: a wish is waiting for it,
            // or a running session should be nudging.
            if (wantsPointer_ || (session_ && settings_.movesPointer())) accessMayHaveChanged();
        });
    }
}

// Releases the hold only. Unlike stop(), it emits nothing, plays no sound and publishes nothing.
KeepAwakeController::~KeepAwakeController() {
    // Whatever is still held goes with the controller.
    if (power_) power_->release();
}

// Emits only on a real change, so setting the same failure again does not make the views read
// everything anew.
void KeepAwakeController::setFailure(std::optional<QString> value) {
    if (failure_ == value) return;
    failure_ = std::move(value);
    emit changed();
}

void KeepAwakeController::setExplainsPointerAccess(bool value) {
    if (explainsPointerAccess_ == value) return;
    explainsPointerAccess_ = value;
    emit changed();
}

void KeepAwakeController::setWantsPointer(bool value) {
    if (wantsPointer_ == value) return;
    wantsPointer_ = value;
    emit changed();
}

// Measured against now_ and not the clock, so all readers between two ticks get the same number.
std::optional<double> KeepAwakeController::remaining() const {
    if (!session_) return std::nullopt;
    return session_->remaining(now_);
}

void KeepAwakeController::publish() {
    publishToWidget(widgetSnapshot());
}

KeepAwakeSnapshot KeepAwakeController::widgetSnapshot() const {
    // A demo session is never shown in the widgets: they get the same empty snapshot as without a
    // session.
    if (!session_ || !power_ || power_->isDemo()) return {};
    // Taken once per process: the process does not change while it runs.
    static const std::optional<KeepAwakeSnapshot::Holder> holder = KeepAwakeSnapshot::Holder::current();
    KeepAwakeSnapshot::Session snapshot;
    snapshot.started = session_->started;
    snapshot.end = session_->end();
    if (const auto* app = std::get_if<KeepAwake::WhileAppRuns>(&session_->kind)) {
        snapshot.appName = app->name;
        snapshot.frontmostOnly = app->frontmostOnly;
    }
    snapshot.keepsDisplayAwake = session_->keepsDisplayAwake;
    // Kept apart from the session's existence, since a frontmost-only session goes on without a
    // hold while another app is in front.
    snapshot.isHolding = isHolding_;
    snapshot.holder = holder;
    return KeepAwakeSnapshot{snapshot};
}

// Each refusal returns before stop() is reached, so the old session and its hold stay untouched.
// The new power object is local until then and goes away with the return.
void KeepAwakeController::begin(const KeepAwake::Kind& kind, Date start) {
    auto power = makePower(isDemo());
    if (const auto* app = std::get_if<KeepAwake::WhileAppRuns>(&kind);
        app && !power->isDemo() && !power->isRunning(app->bundleID, std::nullopt)) {
        setFailure(QCoreApplication::translate("KeepAwakeController", "Die App läuft nicht mehr."));
        return;
    }
    const PowerState state = power->readPower();
    // There is no earlier adapter state to compare with at the start, hence nullopt; only a low
    // battery can refuse a session here.
    if (settings_.batteryLimit().endReason(state, std::nullopt) == KeepAwake::EndReason::lowBattery) {
        setFailure(
            QCoreApplication::translate("KeepAwakeController", "Der Akku liegt unter der Grenze von %1 %.")
                .arg(settings_.batteryLimit().percent));
        return;
    }
    KeepAwake::Session session{kind, start, settings_.keepsDisplayAwake()};
    // False for a frontmost-only session whose app is in the background. It starts without a hold,
    // and applyHold() takes one when the app comes to the front.
    const bool holds = holdsNow(session, *power);
    if (holds && !power->hold(session.keepsDisplayAwake)) {
        power->release();
        setFailure(refusedText());
        return;
    }
    // The new hold is in force before the old one goes.
    stop(true, false);
    // Has to follow stop(), which clears these very members. Publishing was switched off there
    // because the new session is published below.
    power_ = std::move(power);
    session_ = session;
    now_ = start;
    isHolding_ = holds;
    failure_.reset();
    emit changed();
    if (settings_.playsSounds()) playSound(Sound::start);
    // Must be set before watchPower(), whose immediate check compares against it. That check can
    // already end the session, which is why the later watch methods test session_ again.
    wasOnAdapter_ = state.isOnAdapter;
    scheduleTick();
    startNudging();
    watchPower();
    watchApp();
    watchDisplay();
    publish();
}

// Applies only to a session with a fixed end; for the other kinds the call does nothing. The same
// clock reading serves the new end and now_, so the remaining time and the next tick agree.
void KeepAwakeController::extend(int minutes) {
    if (!session_ || !std::holds_alternative<KeepAwake::Until>(session_->kind)) return;
    const Date t = clock();
    session_ = session_->extended(minutes, t);
    now_ = t;
    emit changed();
    if (settings_.playsSounds()) playSound(Sound::extend);
    scheduleTick();
    publish();
}

void KeepAwakeController::removeEnd() {
    if (!session_ || !std::holds_alternative<KeepAwake::Until>(session_->kind)) return;
    session_->kind = KeepAwake::Indefinite{};
    now_ = clock();
    emit changed();
    if (settings_.playsSounds()) playSound(Sound::extend);
    // Stops the running timer before it looks for an end, so the old countdown cannot fire any
    // more.
    scheduleTick();
    publish();
}

void KeepAwakeController::finish(KeepAwake::EndReason reason) {
    if (!session_) return;
    stop(false, true);
    // Runs after stop(), so a handler that looks at the controller already finds it without a
    // session.
    if (KeepAwake::notifies(reason) && onEnded) onEnded(reason);
}

// May be called at any time: without a session it still clears what is left, but plays no sound
// and publishes nothing. begin() passes publishing as false because it publishes the successor
// itself.
void KeepAwakeController::stop(bool silently, bool publishing) {
    const bool wasActive = session_.has_value();
    if (power_) power_->release();
    const bool wasHolding = isHolding_;
    isHolding_ = false;
    tick_.stop();
    nudgeTimer_.stop();
    lastNudge_.reset();
    // The watches go before power_, the object they came from.
    powerSource_.reset();
    wasOnAdapter_.reset();
    appObservers_.clear();
    displayWatch_.reset();
    session_.reset();
    power_.reset();
    // Emitted once everything is cleared, so that listeners never see a half-ended session.
    if (wasActive || wasHolding) emit changed();
    if (!wasActive) return;
    if (!silently && settings_.playsSounds()) playSound(Sound::end);
    if (publishing) publish();
}

void KeepAwakeController::setKeepsDisplayAwake(bool on) {
    if (!session_) return;
    session_->keepsDisplayAwake = on;
    bool ok = true;
    // While nothing is held, only the wish is stored; applyHold() passes it on with the next hold.
    if (isHolding_ && power_) ok = power_->hold(on);
    // Only the hold() call above can make ok false, so power_ is set here. The session falls back
    // to a hold without the display.
    if (!ok) {
        session_->keepsDisplayAwake = false;
        isHolding_ = power_->hold(false);
        // A display hold refused while even the system hold could not be taken back leaves
        // nothing held: that is the system's refusal, not the display's.
        failure_ = isHolding_ ? displayRefusedText() : refusedText();
    }
    emit changed();
    publish();
}

// Plans the next tick for the moment the remaining time reaches a full minute. With 150 s left the
// remainder is 30, so it waits 30 s; with 120 s left the remainder is 0 and it waits 60 s. A
// remainder of up to half a second counts as a full minute already reached: 120.3 s also waits 60
// s. Near the end the remaining time itself is the cap, so 0.3 s waits 0.3 s, and an end already
// past waits 0.1 s.
void KeepAwakeController::scheduleTick() {
    tick_.stop();
    if (!session_) return;
    const auto end = session_->end();
    if (!end) return;
    const double r = std::max(0.0, Seconds(*end - now_).count());
    const double m = std::fmod(r, 60.0);
    const double step = m > 0.5 ? m : 60.0;
    const double delay = std::min(step, std::max(r, 0.1));
    // Coarse timers may fire up to 5 % late: within the tenth of the delay the label allows.
    tick_.setTimerType(delay * 0.1 <= 0.05 ? Qt::PreciseTimer : Qt::CoarseTimer);
    // Rounded up, so that the fraction of a millisecond cut off does not bring the tick before the
    // end.
    tick_.start(static_cast<int>(std::ceil(delay * 1000)));
}

void KeepAwakeController::refresh() {
    if (!session_) return;
    now_ = clock();
    // The views get the new time even on the last tick, before finish() clears the session.
    emit changed();
    if (const auto end = session_->end(); end && now_ >= *end) {
        finish(KeepAwake::EndReason::timeUp);
        return;
    }
    scheduleTick();
}

std::vector<KeepAwakeApp> KeepAwakeController::runningApps() {
    // The session's power object is reused only if it matches the current mode; otherwise a
    // temporary one in the right mode answers.
    if (power_ && power_->isDemo() == isDemo()) return power_->runningApps();
    return makePower(isDemo())->runningApps();
}

// Only a frontmost-only session depends on what is in front. If the front app cannot be
// determined, the answer is no and nothing is held.
bool KeepAwakeController::holdsNow(const KeepAwake::Session& session, KeepAwakePower& power) {
    const auto* app = std::get_if<KeepAwake::WhileAppRuns>(&session.kind);
    if (!app || !app->frontmostOnly) return true;
    if (power.isDemo()) return true;
    const auto front = power.frontmostBundleID();
    return front && *front == app->bundleID;
}

// Brings the hold in line with the app in front. False means there is no session or the system
// refused; letting go because another app is in front counts as success and returns true. The
// session itself goes on in either case.
bool KeepAwakeController::applyHold() {
    if (!session_ || !power_) return false;
    if (holdsNow(*session_, *power_)) {
        isHolding_ = power_->hold(session_->keepsDisplayAwake);
        if (!isHolding_) failure_ = refusedText();
        emit changed();
        publish();
        return isHolding_;
    }
    power_->release();
    const bool changedHold = isHolding_;
    isHolding_ = false;
    if (changedHold) emit changed();
    publish();
    return true;
}

void KeepAwakeController::watchApp() {
    if (!session_ || !power_ || power_->isDemo()) return;
    const auto* app = std::get_if<KeepAwake::WhileAppRuns>(&session_->kind);
    if (!app) return;
    // The callbacks hold a QPointer, which turns null when the controller is destroyed, so a late
    // call does nothing.
    QPointer<KeepAwakeController> self(this);
    const std::string bundleID = app->bundleID;
    if (auto watch = power_->watchQuit(bundleID, [self, bundleID](pid_t pid) {
            if (self) self->appQuit(bundleID, pid);
        }))
        appObservers_.push_back(std::move(watch));
    if (app->frontmostOnly) {
        if (auto watch = power_->watchFront([self] {
                if (self) self->applyHold();
            }))
            appObservers_.push_back(std::move(watch));
    }
}

void KeepAwakeController::watchDisplay() {
    if (!session_ || !power_ || power_->isDemo()) return;
    QPointer<KeepAwakeController> self(this);
    displayWatch_ = power_->watchDisplayHold([self](bool lost) {
        if (self) self->displayHoldEnded(lost);
    });
}

void KeepAwakeController::displayHoldEnded(bool lost) {
    // Clearing the flag below makes a second report of the same loss end here.
    if (!session_ || !session_->keepsDisplayAwake) return;
    session_->keepsDisplayAwake = false;
    failure_ = lost ? displayLostText() : displayRefusedText();
    emit changed();
    publish();
}

void KeepAwakeController::appQuit(const std::string& bundleID, pid_t pid) {
    if (!session_ || !power_) return;
    const auto* app = std::get_if<KeepAwake::WhileAppRuns>(&session_->kind);
    if (!app || app->bundleID != bundleID) return;
    // The process that quit is passed along, and the session goes on if the app still counts as
    // running.
    if (!power_->isDemo() && power_->isRunning(bundleID, pid)) return;
    finish(KeepAwake::EndReason::appQuit);
}

void KeepAwakeController::watchPower() {
    // An existing watch is kept, so a caller that wants a new one must reset powerSource_ first.
    if (!session_ || !settings_.batteryLimit().isOn || !power_ || power_->isDemo() || powerSource_) return;
    QPointer<KeepAwakeController> self(this);
    powerSource_ = power_->watchPowerSource([self] {
        if (self) self->checkPower();
    });
    if (!powerSource_) return;
    // Catches a change between the reading in begin() and the start of the watch.
    checkPower();
}

void KeepAwakeController::checkPower() {
    if (!session_ || !power_) return;
    const PowerState state = power_->readPower();
    if (const auto reason = settings_.batteryLimit().endReason(state, wasOnAdapter_)) {
        finish(*reason);
        // Returns before the line below, because finish() has just cleared wasOnAdapter_.
        return;
    }
    wasOnAdapter_ = state.isOnAdapter;
}

void KeepAwakeController::batteryLimitChanged() {
    // Without the reset watchPower() would return early, and a limit just switched off would keep
    // its watch.
    powerSource_.reset();
    watchPower();
    // Also needed when no watch could be started, so that a new limit is applied at once.
    checkPower();
}

void KeepAwakeController::startNudging() {
    if (!session_ || !settings_.movesPointer() || !power_ || !power_->mayMovePointer()) return;
    nudgeTimer_.setTimerType(Qt::CoarseTimer);
    // The interval is in seconds and the timer takes milliseconds: 30 becomes 30000. The timer
    // repeats until it is stopped.
    nudgeTimer_.start(static_cast<int>(std::ceil(settings_.nudge().interval * 1000)));
}

void KeepAwakeController::nudgeIfDue() {
    // Checked again on each firing, since hold, setting and permission can change while the timer
    // runs.
    if (!isHolding_ || !settings_.movesPointer() || !power_ || !power_->mayMovePointer()) return;
    const Date t = clock();
    // Stays empty until the first nudge of a run, so isDue() can tell "never" from "just now".
    std::optional<double> since;
    if (lastNudge_) since = Seconds(t - *lastNudge_).count();
    if (settings_.nudge().isDue(power_->idleSeconds(), since)) {
        power_->nudgePointer();
        lastNudge_ = t;
    }
}

bool KeepAwakeController::askMayMovePointer() {
    if (power_) return power_->mayMovePointer();
    return makePower(isDemo())->mayMovePointer();
}

bool KeepAwakeController::pointerNeedsAccess() {
    return settings_.movesPointer() && !askMayMovePointer();
}

void KeepAwakeController::setMovesPointer(bool on) {
    if (on && !askMayMovePointer()) {
        // Set directly rather than through the setters, so that changed() is emitted once for
        // both. The setting stays off until accessMayHaveChanged() finds the permission.
        explainsPointerAccess_ = true;
        wantsPointer_ = true;
        emit changed();
        return;
    }
    wantsPointer_ = false;
    settings_.setMovesPointer(on);
    emit changed();
    pointerSettingChanged();
}

void KeepAwakeController::pointerSettingChanged() {
    nudgeTimer_.stop();
    // A changed setting starts afresh: the new timer takes the new interval, and the last nudge no
    // longer counts.
    lastNudge_.reset();
    startNudging();
}

void KeepAwakeController::requestPointerAccess() {
    // Only the explanation is closed. wantsPointer_ stays set, so the wish is carried out once the
    // permission is there.
    setExplainsPointerAccess(false);
    if (!isDemo() && accessHooks.prompt) accessHooks.prompt();
}

void KeepAwakeController::accessMayHaveChanged() {
    if (!askMayMovePointer()) return;
    if (wantsPointer_) {
        wantsPointer_ = false;
        settings_.setMovesPointer(true);
        emit changed();
    }
    // Starting a running timer again would begin its interval anew, and each activation of the app
    // would put off the next nudge.
    if (!nudgeTimer_.isActive()) startNudging();
}

void KeepAwakeController::startFor(int minutes) {
    const Date now = clock();
    // Zero and negative values become one minute, and values above the longest duration are cut to
    // it.
    const int m = std::clamp(minutes, 1, KeepAwake::longestDuration);
    begin(KeepAwake::Until{KeepAwake::end(m, now)}, now);
}

void KeepAwakeController::startIndefinitely() {
    const Date now = clock();
    begin(KeepAwake::Indefinite{}, now);
}

void KeepAwakeController::startUntil(int hour, int minute) {
    const Date now = clock();
    begin(KeepAwake::Until{KeepAwake::next(hour, minute, now)}, now);
}

void KeepAwakeController::startWhileApp(const QString& bundleID, const QString& name, bool frontmostOnly) {
    const Date now = clock();
    begin(KeepAwake::WhileAppRuns{bundleID.toStdString(), name.toStdString(), frontmostOnly}, now);
}

void KeepAwakeController::endByPerson() {
    // Clears the message even without a session, when finish() does nothing.
    setFailure(std::nullopt);
    finish(KeepAwake::EndReason::byPerson);
}

QVariantList KeepAwakeController::runningAppList() {
    QVariantList list;
    for (const auto& app : runningApps())
        list.append(QVariantMap{{QStringLiteral("bundleID"), QString::fromStdString(app.bundleID)},
                                {QStringLiteral("name"), QString::fromStdString(app.name)}});
    return list;
}

bool KeepAwakeController::machineHasBattery() {
    // Asks the machine directly and not a power object, so the answer needs no session and ignores
    // the demo mode.
    return PowerState::read().batteryLevel.has_value();
}

QString KeepAwakeController::kindName() const {
    if (!session_) return {};
    if (std::holds_alternative<KeepAwake::Until>(session_->kind)) return QStringLiteral("until");
    if (std::holds_alternative<KeepAwake::WhileAppRuns>(session_->kind))
        return QStringLiteral("whileAppRuns");
    return QStringLiteral("indefinite");
}

bool KeepAwakeController::hasEnd() const {
    return session_ && session_->end().has_value();
}

QDateTime KeepAwakeController::endDate() const {
    // Without an end the result is an invalid QDateTime.
    if (!session_ || !session_->end()) return {};
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(session_->end()->time_since_epoch()).count());
}

QString KeepAwakeController::appName() const {
    if (!session_) return {};
    if (const auto* app = std::get_if<KeepAwake::WhileAppRuns>(&session_->kind))
        return QString::fromStdString(app->name);
    return {};
}

QString KeepAwakeController::status() const {
    return KeepAwakeText::status(session_, remaining(), isHolding_);
}

// The task captures only the reason and is tied to no object, so it runs from the event loop even
// if the controller is gone by then.
void KeepAwakeController::notify(KeepAwake::EndReason reason) {
    // Off the caller's way: the notification server may take a moment to answer.
    QTimer::singleShot(0, [reason] {
        DesktopNotifications notifications;
        if (!notifications.isAvailable() || !notifications.mayPost()) return;
        notifications.post(DueAlert::keepAwakeEnded(reason));
    });
}

void KeepAwakeController::playLiveSound(Sound sound) {
    KeepAwakeSounds::shared().play(sound == Sound::start    ? KeepAwakeSounds::Name::hero
                                   : sound == Sound::extend ? KeepAwakeSounds::Name::tink
                                                            : KeepAwakeSounds::Name::glass);
}

} // namespace kestrane::ui
