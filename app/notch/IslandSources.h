#pragma once

#include "app/keepawake/KeepAwakeController.h"
#include "app/notch/IslandOpenRow.h"
#include "app/notch/NotchIslandApp.h"
#include "engine/monitors/KeepAwake.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace kestrane {
class AppSettings;
}

namespace kestrane::ui {

class IslandSystemValues;
class IslandWarnings;

// One stretch of the edge glow round the resting island.
struct IslandEdgeSegment {
    enum class Kind { keepAwake, scan, cleaning, warning };
    Kind kind = Kind::keepAwake;
    // The share of the outline it covers, 0…1.
    double share = 0;
    std::vector<QColor> colors;
    // Changes when the segment must bounce.
    double spring = 0;
    bool operator==(const IslandEdgeSegment&) const = default;
};

// A keep-awake session as a share of the edge glow: what is left of a timed session (1 just
// started, 0 at its end), a whole outline for the other kinds; and the key that makes it bounce
// (the end of a timed session, so extending it bounces, else the negated start).
namespace IslandEdge {
std::optional<std::pair<double, double>> keepAwake(const std::optional<KeepAwake::Session>& session,
                                                   KeepAwake::Date now);
std::optional<double> keepAwakeShare(const std::optional<KeepAwake::Session>& session, KeepAwake::Date now);
} // namespace IslandEdge

// One area of a running Vezod Edav pass.
struct IslandScanArea {
    enum class State { waiting, running, done };
    AppArea area = AppArea::systemJunk;
    State state = State::waiting;
    bool operator==(const IslandScanArea&) const = default;
};

// Everything the island's views read of the live state and every way back into the island
// controller. The callbacks do nothing (opensOnRequest answers true) until the controller starts.
// Main thread only.
class IslandSources : public QObject {
    Q_OBJECT
    Q_PROPERTY(kestrane::ui::KeepAwakeController* keepAwake READ keepAwake CONSTANT)
    Q_PROPERTY(QObject* system READ systemObject CONSTANT)
    Q_PROPERTY(QObject* warnings READ warningsObject CONSTANT)
    // "keepAwake", "scan", "cleaning", "trash", "system".
    Q_PROPERTY(QStringList openRows READ openRowNames NOTIFY changed)
    // Maps of kind ("keepAwake", "scan", "cleaning", "warning"), share, colors and spring.
    Q_PROPERTY(QVariantList edges READ edgeList NOTIFY changed)
    // The raw value of the area whose step runs first; "" when none runs.
    Q_PROPERTY(QString scanStep READ scanStepName NOTIFY changed)
    // Maps of area (raw value) and state ("waiting", "running", "done").
    Q_PROPERTY(QVariantList scanAreas READ scanAreaList NOTIFY changed)
    // Bytes; undefined when unknown.
    Q_PROPERTY(QVariant junkFound READ junkFoundValue NOTIFY changed)
    // The run's fraction done; undefined without a run.
    Q_PROPERTY(QVariant scanProgress READ scanProgressValue NOTIFY changed)
    // The share the keep-awake session has left; undefined without a session.
    Q_PROPERTY(QVariant keepAwakeShare READ keepAwakeShareValue NOTIFY changed)
    Q_PROPERTY(bool increasesContrast READ increasesContrast NOTIFY changed)

public:
    IslandSources(KeepAwakeController& keepAwake, NotchIslandApp& app, AppSettings& settings,
                  IslandSystemValues& system, IslandWarnings& warnings, QObject* parent = nullptr);

    KeepAwakeController* keepAwake() const { return &keepAwake_; }
    AppSettings& settings() const { return settings_; }
    IslandSystemValues& system() const { return system_; }
    IslandWarnings& warnings() const { return warnings_; }
    QObject* systemObject() const;
    QObject* warningsObject() const;

    // Set by the controller when it starts.
    std::function<void(AppArea)> showArea = [](AppArea) {};
    std::function<void()> openFromAlertHook = [] {};
    std::function<void(bool)> answerIntroHook = [](bool) {};
    std::function<void(const QString&)> announceHook = [](const QString&) {};
    std::function<bool()> opensOnRequestHook = [] { return true; };
    std::function<void()> openByAccessibilityHook = [] {};
    std::function<void()> closeByAccessibilityHook = [] {};
    // Whether the desktop asks for more contrast; the settings portal by default.
    std::function<bool()> contrast;

    std::vector<IslandOpenRow> openRows() const;
    std::vector<IslandEdgeSegment> edges() const;
    std::optional<AppArea> scanStep() const;
    std::vector<IslandScanArea> scanAreas() const;
    std::optional<std::int64_t> junkFound() const;

    // The area by its raw value; an unknown one is ignored.
    Q_INVOKABLE void show(const QString& area);
    Q_INVOKABLE void openFromAlert() { openFromAlertHook(); }
    Q_INVOKABLE void answerIntro(bool accepted) { answerIntroHook(accepted); }
    Q_INVOKABLE void announce(const QString& text) { announceHook(text); }
    Q_INVOKABLE bool opensOnRequest() { return opensOnRequestHook(); }
    Q_INVOKABLE void openByAccessibility() { openByAccessibilityHook(); }
    Q_INVOKABLE void closeByAccessibility() { closeByAccessibilityHook(); }
    Q_INVOKABLE QString stepText(const QString& area) const;

    QStringList openRowNames() const;
    QVariantList edgeList() const;
    QString scanStepName() const;
    QVariantList scanAreaList() const;
    QVariant junkFoundValue() const;
    QVariant scanProgressValue() const;
    QVariant keepAwakeShareValue() const;
    bool increasesContrast() const { return contrast(); }

    // Tells the views that what they read may have changed.
    void refresh() { emit changed(); }

signals:
    void changed();

private:
    KeepAwakeController& keepAwake_;
    NotchIslandApp& app_;
    AppSettings& settings_;
    IslandSystemValues& system_;
    IslandWarnings& warnings_;
};

} // namespace kestrane::ui
