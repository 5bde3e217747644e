#pragma once

#include "app/notch/IslandPresentation.h"
#include "app/notch/IslandScheduling.h"

#include <QObject>
#include <QVariantList>
#include <functional>
#include <memory>
#include <vector>

namespace kestrane::ui {

// The island's state machine: one presentation at a time, what clicks, pointer movements, alerts
// and peek events do to it, the queue of alerts that cannot be shown yet, and every automatic
// transition timed through the scheduler. It draws nothing. Main thread only.
class NotchIslandModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(kestrane::ui::IslandPresentation presentation READ presentation NOTIFY presentationChanged)
    Q_PROPERTY(bool isPointerInside READ isPointerInside NOTIFY isPointerInsideChanged)
    Q_PROPERTY(QVariantList queue READ queueList NOTIFY queueChanged)

public:
    explicit NotchIslandModel(IslandScheduling& scheduler, QObject* parent = nullptr);
    ~NotchIslandModel() override;

    // Told after every change of the presentation, with the old and the new one.
    std::function<void(const IslandPresentation&, const IslandPresentation&)> onChange =
        [](const IslandPresentation&, const IslandPresentation&) {};
    // Asked when the pointer leaves the open island: true keeps it open.
    std::function<bool()> keepsOpen = [] { return false; };

    const IslandPresentation& presentation() const { return presentation_; }
    bool isPointerInside() const { return isPointerInside_; }
    const std::vector<IslandAlert>& queue() const { return queue_; }
    QVariantList queueList() const;

    Q_INVOKABLE void click();
    void post(const IslandAlert& alert);
    void showPeek(IslandPeek::Kind kind);
    void dismissAll();
    void pointerEntered();
    void pointerExited();
    void beginIntro();
    void endIntro();
    Q_INVOKABLE void collapse();

signals:
    void presentationChanged();
    void isPointerInsideChanged();
    void queueChanged();

private:
    using Pending = std::shared_ptr<IslandScheduled>;

    void moveTo(const IslandPresentation& next);
    void setPointerInside(bool inside);
    void setQueue(std::vector<IslandAlert> queue);
    void showAlert(const IslandAlert& alert);
    void alertEnded();
    void returnToRest();
    void scheduleOpen();
    void cancelWaits();
    void endPeek(const IslandPeek& peek);
    // A delayed action that does nothing once the model is gone.
    Pending later(double seconds, std::function<void(NotchIslandModel&)> action);
    static void cancel(Pending& wait);

    IslandPresentation presentation_;
    bool isPointerInside_ = false;
    std::vector<IslandAlert> queue_;
    IslandScheduling& scheduler_;
    Pending openWait_;
    Pending closeWait_;
    Pending alertWait_;
    Pending peekWait_;
    Pending gapWait_;
    bool alertWaitsForPointer_ = false;
    qint64 peekSerial_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace kestrane::ui
