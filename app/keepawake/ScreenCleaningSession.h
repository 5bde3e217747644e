#pragma once

#include "app/core/keepawake/ScreenCleaningDeadline.h"

#include <QObject>
#include <QRect>
#include <QStringList>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QQuickView;
class QQmlEngine;

namespace kestrane::ui {

// Lets the person wipe the screens and the keyboard: for about two minutes every screen is covered
// in black and keyboard and pointer input go nowhere (but the keys of sound, media, brightness and
// power), with a countdown; Super + Escape ends it early. A watchdog on a thread of its own frees
// the input and, if the main thread does not end the run, ends the app, so a hung main thread
// never leaves the desktop locked. Main thread only, apart from what the hooks say.
class ScreenCleaningSession : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The screen-cleaning session is shared.")
    // "idle", "intro" or "counting".
    Q_PROPERTY(QString phase READ phaseName NOTIFY changed)
    Q_PROPERTY(qint64 remaining READ remaining NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)

public:
    enum class Phase { idle, intro, counting };

    // The input lock of a run: the keyboard and the pointer taken from every other client.
    class InputLock {
    public:
        struct Keys {
            bool escape = false;
            bool super = false;
        };
        virtual ~InputLock() = default;
        // May be called from any thread.
        virtual void setEnabled(bool enabled) = 0;
        // Whether the lock is still in force; a lock taken away by another client is retaken here.
        virtual bool isEnabled() = 0;
        virtual std::optional<Keys> keys() = 0;
        // The keys' state after each press and release since the last call, in order: a chord
        // pressed and let go between two looks at keys() still counts.
        virtual std::vector<Keys> keyChanges() = 0;
    };

    // The platform actions, replaced as a whole.
    struct Services {
        // The lock of a run; none without the permission to act on input.
        std::function<std::shared_ptr<InputLock>(ScreenCleaningSession&)> createLock;
        std::function<void(InputLock&, bool)> setLockEnabled;
        std::function<void(std::function<void()>)> toMain;
        std::function<void(ScreenCleaningSession&)> present;
        std::function<void(ScreenCleaningSession&)> dismiss;
        double deadlineLimit = 129.5;
        double deadlineGrace = 5.0;
        ScreenCleaningDeadline::Scheduler scheduleDeadline = &ScreenCleaningDeadline::timer;
        std::function<void()> lastResort;
        // The screens to cover, in the system's order.
        std::function<std::vector<QRect>()> screens;
        // The delays of the run, in seconds.
        double introDelay = 4.5;
        double tickInterval = 1.0;
        double exitDelay = 0.5;
        double keyboardInterval = 0.025;

        static Services live();
    };

    static ScreenCleaningSession& shared();
    static const QStringList& messages();

    explicit ScreenCleaningSession(Services hooks = Services::live(), QObject* parent = nullptr);
    ~ScreenCleaningSession() override;

    Phase phase() const { return phase_; }
    QString phaseName() const;
    qint64 remaining() const { return remaining_; }
    const QString& message() const { return message_; }
    Services& hooks() { return hooks_; }
    const std::vector<std::unique_ptr<QQuickView>>& windows() const { return windows_; }
    int retakes() const { return retakes_; }
    bool hasDeadline() const { return deadline_ != nullptr; }
    bool isPolling() const { return keyboard_.isActive(); }
    bool isTicking() const { return tick_.isActive(); }
    // Run instead of end() when the lock cannot be retaken; unset, end() runs.
    std::function<void()> ending;

    // Starts a run unless one runs, another action is under way (the app model's action blocker,
    // empty when none) or the lock is refused.
    Q_INVOKABLE void start(const QString& actionBlocker = {});
    // Ends a run and gives everything back; any phase, any number of times.
    Q_INVOKABLE void end();
    void countDown();
    void foregroundLost();
    void exitRequested();
    // One poll of the keys and of the lock.
    void readKeyboard();
    // Lock off, then end() on the main thread: the watchdog's release, which never waits for the
    // main thread.
    static std::function<void()> deadlineRelease(std::shared_ptr<InputLock> lock,
                                                 std::function<void(InputLock&, bool)> setLockEnabled,
                                                 std::function<void(std::function<void()>)> toMain,
                                                 std::function<void()> end);

    // The live present and dismiss: black frameless covers above everything, one per screen.
    void presentOnScreens();
    void cover();
    void dismissFromScreens();

signals:
    void changed();

private:
    void setPhase(Phase phase);
    // One state of the keys, in the order they were seen.
    void observe(const InputLock::Keys& keys);

    Services hooks_;
    Phase phase_ = Phase::idle;
    qint64 remaining_ = 120;
    QString message_;
    std::shared_ptr<InputLock> lock_;
    std::vector<std::unique_ptr<QQuickView>> windows_;
    QTimer tick_;
    QTimer keyboard_;
    QTimer intro_;
    QTimer exit_;
    std::unique_ptr<ScreenCleaningDeadline> deadline_;
    std::vector<QMetaObject::Connection> observers_;
    int retakes_ = 0;
    bool exiting_ = false;
    bool escapeHeldBefore_ = false;
    bool superHeldBefore_ = false;
    bool hidCursor_ = false;
};

} // namespace kestrane::ui
