#pragma once

#include "app/core/settings/MotionPreference.h"
#include "app/platform/DesktopMotion.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <functional>
#include <optional>

class QJSEngine;
class QQmlEngine;

namespace kestrane {
class AppSettings;
}

namespace kestrane::ui {

// Whether the app's views should hold their decorative motion still, and the clock that phases it.
//     Orb { reduceMotion: Motion.reducesMotion }
// The app follows the stored choice (AppSettings::motion); `system` follows the desktop, and a desktop that
// cannot be asked does not reduce motion. Nothing followed: motion is not reduced. One instance per process,
// shared by every QML engine. GUI thread only.
class Motion : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool reducesMotion READ reducesMotion NOTIFY reducesMotionChanged)

public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    static Motion& shared();
    static Motion* create(QQmlEngine* engine, QJSEngine* script);

    bool reducesMotion() const { return reduces_; }

    // Follows `settings` until stopFollowing(); the settings must outlive that. The desktop's own setting is
    // read through `preference` now, on each change of the stored choice and whenever the app becomes active
    // again.
    void follow(AppSettings& settings,
                MotionPreference preference = MotionPreference(DesktopMotion::reducesMotion));
    void stopFollowing();
    // Reads the desktop's setting again.
    void refresh();

    // A fixed answer over the settings (tests, previews); none gives the settings back.
    void setOverride(std::optional<bool> reduces);
    // Replaces the wall clock (tests); an empty clock restores it.
    void setClock(Clock clock);

    // Seconds of the clock since 2001-01-01T00:00:00Z modulo `period`, in [0, period): every decorative cycle
    // starts at such a multiple, so a motion stopped and started again continues in phase and all windows
    // move in step. 0 for a period that is not positive.
    Q_INVOKABLE double phase(double period) const;
    static double phase(std::chrono::system_clock::time_point now, double period);

signals:
    void reducesMotionChanged();

private:
    Motion() = default;
    void update();

    AppSettings* settings_ = nullptr;
    int observation_ = -1;
    MotionPreference preference_;
    QMetaObject::Connection activation_;
    bool followedAnswer_ = false;
    std::optional<bool> override_;
    Clock clock_;
    bool reduces_ = false;
};

} // namespace kestrane::ui
