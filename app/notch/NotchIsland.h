#pragma once

#include "app/notch/IslandOpenRow.h"
#include "app/notch/IslandScheduling.h"
#include "app/notch/IslandSnapshot.h"
#include "app/notch/IslandStage.h"
#include "app/notch/NotchIslandApp.h"
#include "app/notch/NotchOccupancyWatch.h"

#include <QObject>
#include <QPainterPath>
#include <QRectF>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QQmlEngine;

namespace kestrane {
class AppSettings;
}

namespace kestrane::ui {

class IslandSources;
class IslandSystemValues;
class IslandWarnings;
class IslandWarningWatch;
class KeepAwakeController;
class NotchIsland;
class NotchIslandModel;

// How one change of the stage moves: a spring (response in seconds, damping fraction) or an ease
// of a duration.
struct IslandAnimation {
    enum class Curve { spring, easeOut, easeIn };
    Curve curve = Curve::spring;
    double response = 0.42;
    double damping = 0.88;

    static IslandAnimation spring(double response, double damping) {
        return {Curve::spring, response, damping};
    }
    static IslandAnimation easeOut(double seconds) { return {Curve::easeOut, seconds, 1}; }
    static IslandAnimation easeIn(double seconds) { return {Curve::easeIn, seconds, 1}; }
    bool operator==(const IslandAnimation&) const = default;
};

// The island's window while it is on screen.
class IslandPanelWindow {
public:
    virtual ~IslandPanelWindow() = default;
    virtual QRectF frame() const = 0;
    virtual void setFrame(const QRectF& frame) = 0;
    // The island's rectangle or the frame changed: the part that takes input follows, and the
    // pointer is judged again.
    virtual void refreshTracking() = 0;
    virtual void announce(const QString& text) = 0;
};

// The notch island's controller: on every change of the app's state it decides whether the island
// shows at all, whether it gives way to another window at the notch, whether the one-time intro is
// offered, and which peeks and alerts its presentation model receives; it drives the panel and the
// stage through every presentation change, and turns the panel's pointer, click and swipe input
// into the model's events. One per app; main thread only.
class NotchIsland : public QObject {
    Q_OBJECT

public:
    // The stored value of the island setting: unset, or a Boolean.
    struct Reading {
        std::optional<bool> choice;
        bool introShown = false;
        IslandSnapshot snapshot;
        std::vector<IslandOpenRow> rows;
        bool glows = false;
    };

    NotchIsland(KeepAwakeController& keepAwake, NotchIslandApp app, AppSettings& settings,
                QQmlEngine* engine = nullptr, std::unique_ptr<IslandScheduling> scheduler = nullptr,
                QObject* parent = nullptr);
    ~NotchIsland() override;

    // Hooks, each with its live default.
    // The notch of the first screen that has one.
    std::function<std::optional<QRectF>()> notchOfAnyScreen;
    // Calls `changed` on the main thread after the screens changed; alive while the result is held.
    std::function<std::shared_ptr<void>(std::function<void()>)> watchScreens;
    // Makes and shows the island's window at the frame, carrying the island's views.
    std::function<std::unique_ptr<IslandPanelWindow>(NotchIsland&, const QRectF&)> makeWindow;
    // Animates a change of the stage (made by `change`) and calls `completed` once the motion is
    // logically complete.
    std::function<void(const IslandAnimation&, std::function<void()> change, std::function<void()> completed)>
        animate;
    std::function<bool()> reducesMotion;
    // Built on first use from the scheduler; replaced before start() where a test needs to.
    NotchOccupancyWatch::Desktop occupancyDesktop;

    void start();
    bool isStarted() const { return static_cast<bool>(screenObserver_); }

    IslandScheduling& scheduler() const { return *scheduler_; }
    NotchIslandModel& model() const { return *model_; }
    IslandStage& stage() const { return *stage_; }
    IslandSystemValues& system() const { return *system_; }
    IslandWarnings& warnings() const { return *warnings_; }
    IslandSources& sources();
    NotchOccupancyWatch& occupancy();
    IslandWarningWatch& watch();
    const std::optional<QRectF>& notch() const { return notch_; }
    IslandPanelWindow* panel() const { return panel_.get(); }
    bool isClosing() const { return isClosing_; }
    std::int64_t change() const { return change_; }

    Reading read();
    void act(const Reading& reading);
    IslandSnapshot readSnapshot();
    void screensChanged();

    // Input of the panel.
    void hover(bool inside);
    void clicked();
    void swiped(int steps);

    void show(std::optional<AppArea> area);
    void answerIntro(std::optional<bool> answer);
    void beginIntro();

    // The island's rectangle inside the panel, in the panel's coordinates.
    QRectF hitRect() const;
    // The island body's outline over the hit rectangle, with the flare and corners of the shape
    // it heads for: what a panel without a compositor leaves drawn.
    QPainterPath hitOutline();
    // The frame at rest around the notch: the notch itself, or with room for the edge glow.
    QRectF restFrame() const;

private:
    bool wanted(const Reading& reading) const;
    void withdraw(const Reading& reading);
    void observe();
    void pass();
    void after(double seconds, std::int64_t current, std::function<void()> action);

    // The panel.
    void makePanel(const QRectF& notch);
    void setPanelFrame(const QRectF& frame);
    void removePanel();
    void presentationChanged(const IslandPresentation& from, const IslandPresentation& to);
    void grow(const IslandPresentation& to, std::int64_t current, bool delayed);
    void close(std::int64_t current, const QRectF& notch);
    void settleStep(std::int64_t current);
    void finishClose(std::int64_t current);
    void resize(const IslandPresentation& to);
    std::pair<IslandAnimation, IslandAnimation> springs(const IslandPresentation& presentation) const;
    IslandAnimation motion(IslandAnimation animation) const;
    void refreshTracking();
    IslandStage::Shape shapeOf(IslandPresentation::Case presentation);

    KeepAwakeController& keepAwake_;
    NotchIslandApp app_;
    AppSettings& settings_;
    QQmlEngine* engine_;
    std::unique_ptr<IslandScheduling> scheduler_;
    std::unique_ptr<NotchIslandModel> model_;
    std::unique_ptr<IslandStage> stage_;
    std::unique_ptr<IslandSystemValues> system_;
    std::unique_ptr<IslandWarnings> warnings_;
    std::unique_ptr<IslandSources> sources_;
    std::unique_ptr<IslandPanelWindow> panel_;
    std::optional<QRectF> notch_;
    std::shared_ptr<void> screenObserver_;
    IslandSnapshot snapshot_;
    std::int64_t change_ = 0;
    std::shared_ptr<IslandScheduled> introWait_;
    std::unique_ptr<NotchOccupancyWatch> occupancy_;
    std::unique_ptr<IslandWarningWatch> watch_;
    bool openedByAccessibility_ = false;
    bool isClosing_ = false;
    // Observation: the app's notices of the last pass, and whether a pass is due.
    std::shared_ptr<void> appNotices_;
    bool passDue_ = false;
    int settingsToken_ = -1;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace kestrane::ui
