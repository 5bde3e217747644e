/*
 * Runs a screen-cleaning session: it locks keyboard and pointer, covers each screen with a black
 * window and counts down until the input is given back. A run goes from idle through an intro to
 * counting, and the ways out meet in end(), be it the countdown, the key chord, a lost lock, lost
 * focus or the deadline. Platform access goes through hooks, with live() supplying the real ones.
 * Besides the timers of the main thread, a separate deadline can release the lock when that thread
 * is stuck.
 */
#include "app/keepawake/ScreenCleaningSession.h"

#include "app/platform/DesktopInput.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickView>
#include <QRandomGenerator>
#include <QScreen>
#include <cmath>
#include <csignal>

namespace kestrane::ui {

namespace {

// Rounds instead of truncating: 1.005 times 1000 comes out just under 1005 in a double, and a
// plain cast would give 1004.
int milliseconds(double seconds) {
    return static_cast<int>(std::lround(seconds * 1000));
}

// The live lock: the keyboard and the pointer grabbed on a connection of its own, so the watchdog
// can give them back from its thread without the interface's.
class GrabLock final : public ScreenCleaningSession::InputLock {
public:
    explicit GrabLock(std::unique_ptr<DesktopInput> input) : input_(std::move(input)) {}

    void setEnabled(bool enabled) override {
        std::lock_guard lock(mutex_);
        // Off always reaches the server, whatever this side believed: the watchdog's release must
        // free the input even after a lost grab.
        const bool taken = input_->setGrabbed(enabled);
        // After a switch-off this is false whatever the server answered; after a switch-on it is
        // true only if the grab succeeded.
        enabled_ = enabled && taken;
    }
    bool isEnabled() override {
        std::lock_guard lock(mutex_);
        // Another client may have taken a grab over: take it back.
        if (enabled_ && !input_->holdsGrabs()) enabled_ = input_->setGrabbed(true);
        return enabled_;
    }
    // Empty when the state cannot be read, which is not the same as both keys being up.
    std::optional<Keys> keys() override {
        std::lock_guard lock(mutex_);
        const auto keys = input_->keys();
        if (!keys) return std::nullopt;
        return Keys{keys->escape, keys->super};
    }
    std::vector<Keys> keyChanges() override {
        std::lock_guard lock(mutex_);
        std::vector<Keys> changes;
        for (const auto& keys : input_->keyChanges())
            changes.push_back(Keys{keys.escape, keys.super});
        return changes;
    }

private:
    // Guards the connection and the flag, since the deadline may switch the lock off while the
    // main thread reads keys.
    std::mutex mutex_;
    std::unique_ptr<DesktopInput> input_;
    bool enabled_ = false;
};

} // namespace

ScreenCleaningSession::Services ScreenCleaningSession::Services::live() {
    Services hooks;
    hooks.createLock = [](ScreenCleaningSession&) -> std::shared_ptr<InputLock> {
        auto input = DesktopInput::connect();
        if (!input) return nullptr;
        return std::make_shared<GrabLock>(std::move(input));
    };
    hooks.setLockEnabled = [](InputLock& lock, bool enabled) { lock.setEnabled(enabled); };
    // Queued, so the action runs in the application's thread even when called from another one.
    // Without an application it is dropped.
    hooks.toMain = [](std::function<void()> action) {
        if (auto* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, std::move(action), Qt::QueuedConnection);
    };
    hooks.present = [](ScreenCleaningSession& session) { session.presentOnScreens(); };
    hooks.dismiss = [](ScreenCleaningSession& session) { session.dismissFromScreens(); };
    // By default this signal ends the process. Its X connection closes with it, and the server
    // then frees the grabs.
    hooks.lastResort = [] { std::raise(SIGABRT); };
    hooks.screens = [] {
        std::vector<QRect> screens;
        for (const QScreen* screen : QGuiApplication::screens())
            screens.push_back(screen->geometry());
        return screens;
    };
    return hooks;
}

// Parented to the application, which must exist at the first call and whose end also ends a
// running session.
ScreenCleaningSession& ScreenCleaningSession::shared() {
    static auto* session = new ScreenCleaningSession(Services::live(), QCoreApplication::instance());
    return *session;
}

const QStringList& ScreenCleaningSession::messages() {
    static const QStringList list{
        QCoreApplication::translate(
            "ScreenCleaningSession",
            "Danke für diesen Moment der Pflege. Dein Mac ist in guten Händen, außen wie innen."),
        QCoreApplication::translate(
            "ScreenCleaningSession",
            "Jedes Wischen zählt. Danach findet Kestrane auch doppelte Dateien für dich."),
        QCoreApplication::translate("ScreenCleaningSession",
                                    "Während du außen putzt, zeigt dir Zidiv Ired, was innen Platz belegt."),
        QCoreApplication::translate(
            "ScreenCleaningSession",
            "Nicht nur der Bildschirm verdient Pflege: Große Dateien zeigt, was du seit "
            "Langem nicht geöffnet hast."),
    };
    return list;
}

ScreenCleaningSession::ScreenCleaningSession(Services hooks, QObject* parent)
    : QObject(parent), hooks_(std::move(hooks)) {
    connect(&tick_, &QTimer::timeout, this, &ScreenCleaningSession::countDown);
    connect(&keyboard_, &QTimer::timeout, this, &ScreenCleaningSession::readKeyboard);
    intro_.setSingleShot(true);
    connect(&intro_, &QTimer::timeout, this, [this] {
        // Counting may start only from a run that is still in its intro.
        if (phase_ != Phase::intro) return;
        setPhase(Phase::counting);
        tick_.start(milliseconds(hooks_.tickInterval));
    });
    exit_.setSingleShot(true);
    connect(&exit_, &QTimer::timeout, this, &ScreenCleaningSession::end);
    // Qt's default coarse timers may be off by about 5 percent.
    for (QTimer* timer : {&tick_, &keyboard_, &intro_, &exit_})
        timer->setTimerType(Qt::PreciseTimer);
}

// Destroying a session in mid-run must still free the input and bring the cursor back.
ScreenCleaningSession::~ScreenCleaningSession() {
    end();
}

QString ScreenCleaningSession::phaseName() const {
    switch (phase_) {
    case Phase::intro:
        return QStringLiteral("intro");
    case Phase::counting:
        return QStringLiteral("counting");
    case Phase::idle:
        break;
    }
    return QStringLiteral("idle");
}

void ScreenCleaningSession::setPhase(Phase phase) {
    if (phase_ == phase) return;
    phase_ = phase;
    emit changed();
}

// Builds the action the deadline runs. It owns copies of all it needs, including a share of the
// lock, so it does not touch the session. The lock is released first, directly in the calling
// thread; the rest of the clean-up waits for the main loop, which may be stuck.
std::function<void()> ScreenCleaningSession::deadlineRelease(
    std::shared_ptr<InputLock> lock, std::function<void(InputLock&, bool)> setLockEnabled,
    std::function<void(std::function<void()>)> toMain, std::function<void()> end) {
    return [lock = std::move(lock), setLockEnabled = std::move(setLockEnabled), toMain = std::move(toMain),
            end = std::move(end)] {
        if (lock) setLockEnabled(*lock, false);
        toMain(end);
    };
}

// Does nothing during a run, with a blocker text, or when no lock can be made. The deadline is
// armed right after the lock goes on, before any window is built, so it covers a stall in the
// steps that follow.
void ScreenCleaningSession::start(const QString& actionBlocker) {
    if (phase_ != Phase::idle) return;
    if (!actionBlocker.isEmpty()) return;
    auto lock = hooks_.createLock ? hooks_.createLock(*this) : nullptr;
    if (!lock) return;
    lock_ = lock;
    // The outcome is not checked here: if the live lock fails to grab, the first keyboard reading
    // finds it off and ends the run.
    hooks_.setLockEnabled(*lock_, true);

    QPointer<ScreenCleaningSession> self(this);
    deadline_ = std::make_unique<ScreenCleaningDeadline>(
        hooks_.deadlineLimit, hooks_.deadlineGrace, hooks_.scheduleDeadline,
        deadlineRelease(lock_, hooks_.setLockEnabled, hooks_.toMain,
                        [self] {
                            if (self) self->end();
                        }),
        hooks_.lastResort);

    // A key already down at the start counts for the chord only after it was let go once.
    const auto keys = lock_->keys();
    escapeHeldBefore_ = keys && keys->escape;
    superHeldBefore_ = keys && keys->super;

    retakes_ = 0;
    exiting_ = false;
    remaining_ = 120;
    // The upper bound is excluded, so with four messages the index runs from 0 to 3.
    message_ = messages().at(static_cast<qsizetype>(QRandomGenerator::system()->bounded(messages().size())));
    // Set directly so that one signal announces the phase, the time and the message together. It
    // must come before the windows are shown, because end() skips its clean-up while idle.
    phase_ = Phase::intro;
    emit changed();
    hooks_.present(*this);
    // Showing the windows may already have ended the run, for instance when there is no screen;
    // the timers must not start then.
    if (phase_ == Phase::idle) return;
    keyboard_.start(milliseconds(hooks_.keyboardInterval));
    intro_.start(milliseconds(hooks_.introDelay));
}

// Starting at 120, the 120th tick reaches 0, announces it and ends the run.
void ScreenCleaningSession::countDown() {
    --remaining_;
    emit changed();
    if (remaining_ < 1) end();
}

// May be called at any time and more than once. The deadline goes first, even while idle, so that
// it cannot fire during the clean-up.
void ScreenCleaningSession::end() {
    if (deadline_) {
        deadline_->disarm();
        deadline_.reset();
    }
    if (phase_ == Phase::idle) return;
    tick_.stop();
    keyboard_.stop();
    intro_.stop();
    exit_.stop();
    // Switched off explicitly, because the deadline's action may hold a share of the lock and
    // dropping ours alone need not destroy it.
    if (lock_) hooks_.setLockEnabled(*lock_, false);
    lock_.reset();
    if (hooks_.dismiss) hooks_.dismiss(*this);
    setPhase(Phase::idle);
}

// The count covers the whole run: the first three losses bring the windows back to the front, the
// fourth ends the run.
void ScreenCleaningSession::foregroundLost() {
    if (phase_ == Phase::idle) return;
    ++retakes_;
    if (retakes_ > 3) {
        end();
        return;
    }
    for (const auto& window : windows_)
        window->requestActivate();
}

// The chord is seen again at each keyboard reading while the keys stay down. Without the flag each
// reading would restart the timer and push the end further away.
void ScreenCleaningSession::exitRequested() {
    if (exiting_ || phase_ == Phase::idle) return;
    exiting_ = true;
    exit_.start(milliseconds(hooks_.exitDelay));
}

void ScreenCleaningSession::readKeyboard() {
    if (phase_ == Phase::idle || !lock_) return;
    // A lock taken over and not retaken ends the run: no input may stay half locked.
    if (!lock_->isEnabled()) {
        // When set, this is called in place of end(), and the keyboard timer goes on until the run
        // is ended.
        if (ending)
            ending();
        else
            end();
        return;
    }
    // The presses since the last look first, then the keys as they are now.
    for (const auto& keys : lock_->keyChanges())
        observe(keys);
    // Also catches a key let go without a recorded change.
    if (const auto keys = lock_->keys()) observe(*keys);
}

// Asks for the exit when Escape and Super are down together and neither is left over from before
// the start. If Escape was held at the start, adding Super does nothing; once Escape has been seen
// up, pressing both counts.
void ScreenCleaningSession::observe(const InputLock::Keys& keys) {
    if (keys.escape && keys.super) {
        if (!escapeHeldBefore_ && !superHeldBefore_) exitRequested();
    } else if (keys.escape) {
        superHeldBefore_ = false;
    } else {
        escapeHeldBefore_ = false;
        if (!keys.super) superHeldBefore_ = false;
    }
}

void ScreenCleaningSession::presentOnScreens() {
    QGuiApplication::setOverrideCursor(Qt::BlankCursor);
    // Override cursors stack up in Qt, so each one set needs exactly one restore; the flag keeps
    // that pairing.
    hidCursor_ = true;
    const auto recover = [this] { cover(); };
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        observers_.push_back(connect(app, &QGuiApplication::screenAdded, this, recover));
        observers_.push_back(connect(app, &QGuiApplication::screenRemoved, this, recover));
        for (QScreen* screen : QGuiApplication::screens())
            observers_.push_back(connect(screen, &QScreen::geometryChanged, this, recover));
        observers_.push_back(
            connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
                if (state != Qt::ApplicationActive) foregroundLost();
            }));
    }
    cover();
}

// Builds the windows anew for the current screens, both at the start and after a change of
// screens.
void ScreenCleaningSession::cover() {
    for (const auto& window : windows_)
        window->hide();
    windows_.clear();
    // One engine serves all windows and later runs, and lives as long as the application.
    static QQmlEngine* engine = [] {
        auto* made = new QQmlEngine(QCoreApplication::instance());
        // The modules' views and singletons (the kit's Metrics) lie in the resources.
        made->addImportPath(QStringLiteral("qrc:/qt/qml"));
        return made;
    }();
    for (const QRect& screen : hooks_.screens()) {
        auto view = std::make_unique<QQuickView>(engine, nullptr);
        // Override-redirect: no window manager places, decorates or stacks it below anything.
        view->setFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
        view->setColor(Qt::black);
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        // Must come before setSource(), which creates the root object that receives the session.
        view->setInitialProperties({{QStringLiteral("session"), QVariant::fromValue(this)}});
        view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Kestrane/KeepAwake/ScreenCleaningOverlay.qml")));
        view->setGeometry(screen);
        view->show();
        view->raise();
        windows_.push_back(std::move(view));
    }
    // With nothing on screen the input must not stay locked.
    if (windows_.empty()) end();
}

void ScreenCleaningSession::dismissFromScreens() {
    // Disconnected before the windows are hidden: hiding them can deactivate the application, and
    // as the phase is not yet idle here, that would count as a lost foreground.
    for (const auto& connection : observers_)
        disconnect(connection);
    observers_.clear();
    if (hidCursor_) {
        QGuiApplication::restoreOverrideCursor();
        hidCursor_ = false;
    }
    for (const auto& window : windows_)
        window->hide();
    windows_.clear();
}

} // namespace kestrane::ui
