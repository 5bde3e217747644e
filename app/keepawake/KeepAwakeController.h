#pragma once

#include "app/core/keepawake/KeepAwakePower.h"
#include "app/keepawake/AccessibilityPermission.h"
#include "app/keepawake/KeepAwakeSettingsModel.h"
#include "engine/monitors/KeepAwake.h"
#include "shared/widgets/KeepAwakeSnapshot.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

namespace kestrane {
class KeepAwakeSettings;
}

namespace kestrane::ui {

// Keeps the machine (and, if chosen, its display) awake for one session at a time: for a time,
// until a time, while an app runs or until the person ends it. It ends a session when its time is
// up, the battery falls below the limit, the adapter is pulled or the app quits, nudges the
// pointer while the person is away, and publishes every change for the widgets. Operations never
// throw: a refusal sets `failure` and leaves the running session as it was. Main thread only.
class KeepAwakeController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The app builds the one keep-awake controller.")
    Q_PROPERTY(bool isActive READ isActive NOTIFY changed)
    Q_PROPERTY(bool isHolding READ isHolding NOTIFY changed)
    Q_PROPERTY(QString failure READ failureText NOTIFY changed)
    Q_PROPERTY(bool hasFailure READ hasFailure NOTIFY changed)
    // "until", "whileAppRuns", "indefinite", or "" without a session.
    Q_PROPERTY(QString kind READ kindName NOTIFY changed)
    Q_PROPERTY(bool hasEnd READ hasEnd NOTIFY changed)
    Q_PROPERTY(QDateTime end READ endDate NOTIFY changed)
    // Seconds left of a session with an end; -1 otherwise.
    Q_PROPERTY(double remaining READ remainingOrNone NOTIFY changed)
    Q_PROPERTY(QString appName READ appName NOTIFY changed)
    Q_PROPERTY(bool sessionKeepsDisplayAwake READ sessionKeepsDisplayAwake NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(
        bool explainsPointerAccess READ explainsPointerAccess WRITE setExplainsPointerAccess NOTIFY changed)
    Q_PROPERTY(bool wantsPointer READ wantsPointer WRITE setWantsPointer NOTIFY changed)
    Q_PROPERTY(bool pointerNeedsAccess READ pointerNeedsAccess NOTIFY changed)
    Q_PROPERTY(kestrane::ui::KeepAwakeSettingsModel* settings READ settingsModel CONSTANT)

public:
    using Date = KeepAwake::Date;
    enum class Sound { start, extend, end };

    explicit KeepAwakeController(KeepAwakeSettings& settings, QObject* parent = nullptr);
    ~KeepAwakeController() override;

    // Hooks, each with its live default.
    std::function<bool()> isDemo = [] { return false; };
    std::function<std::unique_ptr<KeepAwakePower>(bool demo)> makePower;
    std::function<void(const KeepAwakeSnapshot&)> publishToWidget = [](const KeepAwakeSnapshot&) {};
    std::function<void()> flushWidget = [] {};
    std::function<void(KeepAwake::EndReason)> onEnded;
    std::function<void(Sound)> playSound;
    std::function<Date()> clock = [] { return std::chrono::system_clock::now(); };
    AccessibilityPermission::Services accessHooks = AccessibilityPermission::Services::live();

    KeepAwakeSettings& settings() const { return settings_; }
    const std::optional<KeepAwake::Session>& session() const { return session_; }
    Date now() const { return now_; }
    bool isHolding() const { return isHolding_; }
    const std::optional<QString>& failure() const { return failure_; }
    void setFailure(std::optional<QString> value);
    KeepAwakePower* power() const { return power_.get(); }

    bool isActive() const { return session_.has_value(); }
    std::optional<double> remaining() const;
    KeepAwakeSnapshot widgetSnapshot() const;

    void begin(const KeepAwake::Kind& kind, Date start);
    void extend(int minutes);
    Q_INVOKABLE void removeEnd();
    void finish(KeepAwake::EndReason reason);
    void stop(bool silently, bool publishing);
    Q_INVOKABLE void setKeepsDisplayAwake(bool on);
    // Reads the clock; ends a timed session whose time is up, otherwise plans the next tick.
    Q_INVOKABLE void refresh();
    std::vector<KeepAwakeApp> runningApps();

    // Watching during a session.
    static bool holdsNow(const KeepAwake::Session& session, KeepAwakePower& power);
    bool applyHold();
    void appQuit(const std::string& bundleID, pid_t pid);
    void checkPower();
    Q_INVOKABLE void batteryLimitChanged();
    void nudgeIfDue();
    bool pointerNeedsAccess();
    Q_INVOKABLE void setMovesPointer(bool on);
    Q_INVOKABLE void pointerSettingChanged();
    Q_INVOKABLE void requestPointerAccess();
    // Called when the app becomes active: a permission granted meanwhile turns the nudge on.
    void accessMayHaveChanged();
    bool explainsPointerAccess() const { return explainsPointerAccess_; }
    void setExplainsPointerAccess(bool value);
    bool wantsPointer() const { return wantsPointer_; }
    void setWantsPointer(bool value);

    // What the views start and end, each reading the start time once from clock().
    Q_INVOKABLE void startFor(int minutes);
    Q_INVOKABLE void startIndefinitely();
    Q_INVOKABLE void startUntil(int hour, int minute);
    Q_INVOKABLE void startWhileApp(const QString& bundleID, const QString& name, bool frontmostOnly);
    Q_INVOKABLE void extendBy(int minutes) { extend(minutes); }
    Q_INVOKABLE void endByPerson();
    // Whether the machine has a battery (the battery settings are offered only then).
    Q_INVOKABLE static bool machineHasBattery();
    // The candidate apps as maps of "bundleID" and "name".
    Q_INVOKABLE QVariantList runningAppList();

    QString failureText() const { return failure_.value_or(QString()); }
    bool hasFailure() const { return failure_.has_value(); }
    QString kindName() const;
    bool hasEnd() const;
    QDateTime endDate() const;
    double remainingOrNone() const { return remaining().value_or(-1); }
    QString appName() const;
    bool sessionKeepsDisplayAwake() const { return session_ && session_->keepsDisplayAwake; }
    QString status() const;
    KeepAwakeSettingsModel* settingsModel() const { return settingsModel_; }

    // The default onEnded: tells the person why the machine may sleep again.
    static void notify(KeepAwake::EndReason reason);
    static void playLiveSound(Sound sound);

signals:
    void changed();

private:
    void scheduleTick();
    void startNudging();
    void watchPower();
    void watchApp();
    void watchDisplay();
    // A display hold that ended after it was asked for: the session goes on without it.
    void displayHoldEnded(bool lost);
    void publish();
    // A power object of the session, or a temporary one in its mode.
    bool askMayMovePointer();
    void endedNotice(KeepAwake::EndReason reason);

    KeepAwakeSettings& settings_;
    KeepAwakeSettingsModel* settingsModel_;
    std::optional<KeepAwake::Session> session_;
    Date now_;
    bool isHolding_ = false;
    std::optional<QString> failure_;
    std::unique_ptr<KeepAwakePower> power_;
    // Ends before the power object it belongs to.
    std::unique_ptr<KeepAwakePower::Watch> displayWatch_;
    QTimer tick_;
    QTimer nudgeTimer_;
    std::optional<Date> lastNudge_;
    std::unique_ptr<KeepAwakePower::Watch> powerSource_;
    std::optional<bool> wasOnAdapter_;
    std::vector<std::unique_ptr<KeepAwakePower::Watch>> appObservers_;
    bool explainsPointerAccess_ = false;
    bool wantsPointer_ = false;
};

} // namespace kestrane::ui
