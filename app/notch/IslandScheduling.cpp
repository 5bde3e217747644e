#include "app/notch/IslandScheduling.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <cmath>

namespace kestrane::ui {

std::shared_ptr<IslandScheduled> MainIslandScheduler::after(double seconds, std::function<void()> action) {
    // Owned by the application, so a timer still pending at exit goes with it.
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action = std::move(action)] {
        timer->deleteLater();
        action();
    });
    timer->start(static_cast<int>(std::lround(std::max(seconds, 0.0) * 1000)));
    QPointer<QTimer> pending(timer);
    return std::make_shared<IslandScheduled>([pending] {
        if (pending && pending->isActive()) {
            pending->stop();
            pending->deleteLater();
        }
    });
}

} // namespace kestrane::ui
