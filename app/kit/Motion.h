#pragma once

#include "app/core/settings/MotionPreference.h"
#include "app/platform/DesktopMotion.h"

#include <QObject>
#include <QSGRendererInterface>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

class QJSEngine;
class QQmlEngine;
class QQuickWindow;

namespace kestrane {
class AppSettings;
}

namespace kestrane::ui {

// Whether the app's views should hold their decorative motion still, and the clock that phases it.
//     Orb { reduceMotion: Motion.reducesMotion }
// The app follows the stored choice (AppSettings::motion); `system` follows the desktop, and a desktop that
// cannot be asked does not reduce motion. Nothing followed: motion is not reduced. The app's windows share
// one instance (shared()); an engine handed its own instance through provide() sees that one instead
// (previews and tests, with their own settings and clock). GUI thread only.
class Motion : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool reducesMotion READ reducesMotion NOTIFY reducesMotionChanged)
    // The clock's grid that idle ambient motion steps on (the orb's rings, the aurora), in seconds.
    Q_PROPERTY(double ambientStep READ ambientStep NOTIFY ambientStepChanged)

public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // An empty `clock` is the wall clock. No default constructor: QML makes its singletons through
    // create(), never on its own.
    explicit Motion(Clock clock);

    static Motion& shared();
    // The QML singleton of `engine`: the instance provided to it, else the shared one.
    static Motion* create(QQmlEngine* engine, QJSEngine* script);
    // `engine` uses `motion` from now on; `motion` must outlive the engine. Call before any QML of the
    // engine reads Motion.
    static void provide(QQmlEngine& engine, Motion& motion);

    bool reducesMotion() const { return reduces_; }

    // Follows `settings` until stopFollowing(); the settings must outlive that. The desktop's own setting is
    // read through `preference` now, on each change of the stored choice and whenever the app becomes active
    // again.
    void follow(AppSettings& settings,
                MotionPreference preference = MotionPreference(DesktopMotion::reducesMotion));
    void stopFollowing();
    // Reads the desktop's setting again.
    void refresh();

    // Seconds of the clock since 2001-01-01T00:00:00Z modulo `period`, in [0, period): every decorative cycle
    // starts at such a multiple, so a motion stopped and started again continues in phase and all windows
    // move in step. 0 for a period that is not positive.
    Q_INVOKABLE double phase(double period) const;
    static double phase(std::chrono::system_clock::time_point now, double period);
    // Seconds from now until the first multiple of `step` on the same clock that lies at least `after`
    // seconds ahead; `after` itself for a step that is not positive. Motions that wait for such a multiple
    // change in the same frame instead of each asking for a frame of its own.
    Q_INVOKABLE double untilStep(double after, double step) const;
    static double untilStep(std::chrono::system_clock::time_point now, double after, double step);

    double ambientStep() const { return ambientStep_; }
    // The grid for a scene graph drawn through `api`, by the OpenGL renderer `openGLRenderer` where it
    // draws through OpenGL: 1/24 s, fine enough that the steps read as a glide; coarser where the CPU
    // draws the frames (a rasteriser on the CPU behind OpenGL, or Qt's software renderer).
    static double ambientStepFor(QSGRendererInterface::GraphicsApi api,
                                 const std::optional<std::string>& openGLRenderer = std::nullopt);
    // Sets the grid from the renderer of `window`: now, and each time its scene graph starts.
    void followRenderer(QQuickWindow& window);

signals:
    void reducesMotionChanged();
    void ambientStepChanged();

private:
    void update();
    void setAmbientStep(double step);

    AppSettings* settings_ = nullptr;
    int observation_ = -1;
    MotionPreference preference_;
    QMetaObject::Connection activation_;
    bool followedAnswer_ = false;
    Clock clock_;
    bool reduces_ = false;
    double ambientStep_ = ambientStepFor(QSGRendererInterface::OpenGL);
};

} // namespace kestrane::ui
