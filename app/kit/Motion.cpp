#include "app/kit/Motion.h"

#include "app/core/settings/AppSettings.h"
#include "app/platform/GraphicsRenderer.h"

#include <QGuiApplication>
#include <QJSEngine>
#include <QQmlEngine>
#include <QQuickWindow>
#include <algorithm>
#include <cmath>

namespace kestrane::ui {

namespace {

// 2001-01-01T00:00:00Z in Unix time: the reference every motion phase counts from.
constexpr std::chrono::seconds referenceDate{978'307'200};

// The engine property that carries an instance provided to that engine.
constexpr const char* providedProperty = "kestraneMotion";

// On a CPU rasteriser an idle frame of the main window costs about 28 ms of a core, the whole
// window redrawn; three steps a second keep the idle window near 8 % of a core. Qt's own software
// renderer draws only what changed, but a step of the orb's rings changes a square about the orb
// (some 5 ms of a core each): at the fine grid the idle window took 16 % of a core, on the coarse
// one the rings' steps mostly share the frames the aurora's drift draws anyway.
constexpr double fineAmbientStep = 1.0 / 24.0;
constexpr double coarseAmbientStep = 1.0 / 3.0;

} // namespace

Motion::Motion(Clock clock) : clock_(std::move(clock)) {}

Motion& Motion::shared() {
    static Motion* instance = new Motion(Clock{});
    return *instance;
}

Motion* Motion::create(QQmlEngine* engine, QJSEngine*) {
    Motion* motion = &shared();
    if (engine != nullptr) {
        if (auto* provided = qobject_cast<Motion*>(engine->property(providedProperty).value<QObject*>()))
            motion = provided;
    }
    // Instances live outside the engines that use them; no engine may delete one.
    QJSEngine::setObjectOwnership(motion, QJSEngine::CppOwnership);
    return motion;
}

void Motion::provide(QQmlEngine& engine, Motion& motion) {
    engine.setProperty(providedProperty, QVariant::fromValue(static_cast<QObject*>(&motion)));
}

void Motion::follow(AppSettings& settings, MotionPreference preference) {
    stopFollowing();
    settings_ = &settings;
    preference_ = std::move(preference);
    observation_ = settings.observe([this](AppSettings::Property property) {
        if (property == AppSettings::Property::motion) refresh();
    });
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // The desktop's setting may change while the app is in the background.
        activation_ =
            connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive) refresh();
            });
    }
    refresh();
}

void Motion::stopFollowing() {
    if (settings_ != nullptr) settings_->stopObserving(observation_);
    disconnect(activation_);
    settings_ = nullptr;
    observation_ = -1;
    update();
}

void Motion::refresh() {
    if (settings_ == nullptr) return;
    followedAnswer_ = preference_.reducesMotion(settings_->motion());
    update();
}

void Motion::update() {
    const bool reduces = settings_ != nullptr && followedAnswer_;
    if (reduces == reduces_) return;
    reduces_ = reduces;
    emit reducesMotionChanged();
}

double Motion::ambientStepFor(QSGRendererInterface::GraphicsApi api,
                              const std::optional<std::string>& openGLRenderer) {
    if (api == QSGRendererInterface::Software) return coarseAmbientStep;
    return api == QSGRendererInterface::OpenGL && openGLRenderer &&
                   GraphicsRenderer::isSoftwareRasteriser(*openGLRenderer)
               ? coarseAmbientStep
               : fineAmbientStep;
}

void Motion::setAmbientStep(double step) {
    if (step == ambientStep_) return;
    ambientStep_ = step;
    emit ambientStepChanged();
}

void Motion::followRenderer(QQuickWindow& window) {
    // The window's graphics API is known before its scene graph starts.
    const QSGRendererInterface::GraphicsApi api = window.rendererInterface()->graphicsApi();
    setAmbientStep(ambientStepFor(api));
    // The scene graph starts on the render thread, where its OpenGL context is current; the answer is
    // handed back to this object's thread.
    connect(
        &window, &QQuickWindow::sceneGraphInitialized, this,
        [this, api] {
            const double step = ambientStepFor(api, GraphicsRenderer::currentOpenGLRenderer());
            QMetaObject::invokeMethod(this, [this, step] { setAmbientStep(step); });
        },
        Qt::DirectConnection);
}

double Motion::phase(double period) const {
    return phase(clock_ ? clock_() : std::chrono::system_clock::now(), period);
}

double Motion::untilStep(double after, double step) const {
    return untilStep(clock_ ? clock_() : std::chrono::system_clock::now(), after, step);
}

double Motion::untilStep(std::chrono::system_clock::time_point now, double after, double step) {
    after = std::max(0.0, after);
    if (!(step > 0) || !std::isfinite(step)) return after;
    const double since = phase(now, step);
    double wait = std::ceil((after + since) / step) * step - since;
    // Rounding may land a hair before `after`.
    if (wait < after) wait += step;
    return wait;
}

double Motion::phase(std::chrono::system_clock::time_point now, double period) {
    if (!(period > 0) || !std::isfinite(period)) return 0;
    const std::chrono::duration<double> sinceReference = now.time_since_epoch() - referenceDate;
    double value = std::fmod(sinceReference.count(), period);
    // Times before the reference date still give a phase in [0, period).
    if (value < 0) value += period;
    if (value >= period) value = 0;
    return value;
}

} // namespace kestrane::ui
