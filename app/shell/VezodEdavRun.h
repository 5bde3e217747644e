#pragma once

#include "app/kit/JobModel.h"
#include "engine/cleanup/ScanJob.h"
#include "engine/foundation/AppArea.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace kestrane {
class AppSettings;
}

namespace kestrane::ui {

// How the last Vezod Edav run ended. The serial numbers the ended runs of a workspace from 1, so
// two runs with the same outcome still publish two different values.
struct VezodEdavEnd {
    std::int64_t serial = 0;
    bool completed = false;
    friend bool operator==(const VezodEdavEnd&, const VezodEdavEnd&) = default;
};

// The one-click check: runs the scans of several feature screens, together or one after another,
// follows them with one progress and records when the last fully successful run ended under
// "VezodEdavLastRun". Runs are the work of job(), so starting one cancels the one before.
// Main thread only.
class VezodEdavRun : public kestrane::ui::JobModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The workspace owns the Vezod Edav run.")
    // Raw values of the areas whose step runs now.
    Q_PROPERTY(QStringList running READ runningNames NOTIFY runningChanged)
    Q_PROPERTY(qint64 total READ total NOTIFY totalChanged)
    Q_PROPERTY(QStringList completed READ completedNames NOTIFY completedChanged)
    // A fraction from 0 to 1 during a run; undefined between runs.
    Q_PROPERTY(QVariant progress READ progressValue NOTIFY progressChanged)
    Q_PROPERTY(bool hasEnd READ hasEnd NOTIFY endChanged)
    Q_PROPERTY(qint64 endSerial READ endSerial NOTIFY endChanged)
    Q_PROPERTY(bool endCompleted READ endCompleted NOTIFY endChanged)

public:
    using Clock = std::chrono::system_clock;
    // Answers once, on the main thread, whether the step finished.
    using Answer = std::function<void(bool)>;
    // The scan of one area; the token stops when the run is cancelled.
    using Step = std::function<void(std::stop_token, Answer)>;

    static constexpr const char* lastRunKey = "VezodEdavLastRun";

    // `steps` holds the areas that have a feature model; the others take no part in a run.
    VezodEdavRun(AppSettings& settings, std::map<AppArea, Step> steps, QObject* parent = nullptr);
    ~VezodEdavRun() override;

    const std::vector<AppArea>& running() const { return running_; }
    std::int64_t total() const { return total_; }
    const std::vector<AppArea>& completed() const { return completed_; }
    const std::optional<VezodEdavEnd>& end() const { return end_; }
    std::optional<double> progress() const;

    // Asked once at the start of every run.
    void setTogether(std::function<bool()> rule) { together_ = std::move(rule); }
    const std::function<bool()>& together() const { return together_; }

    // The areas a run covers now: the enabled Vezod Edav areas that have a step, in run order.
    std::vector<AppArea> areas() const;

    // Starts a run as the job's work, replacing a run in progress.
    void start(std::function<Clock::time_point()> now);
    Q_INVOKABLE void start() { start(Clock::now); }

    // One whole run; calls `finished` when it has ended. Usually the work of job().
    void scan(std::stop_token stop, std::function<void()> finished,
              std::function<Clock::time_point()> now = Clock::now);

    // systemJunk, protection, updates: those this edition offers, computed once.
    static const std::vector<AppArea>& vezodEdavAreas();
    // The line shown while the step of the area runs.
    static QString stepText(AppArea area);
    Q_INVOKABLE static QString stepText(const QString& area);

    QStringList runningNames() const;
    QStringList completedNames() const;
    QVariant progressValue() const;
    bool hasEnd() const { return end_.has_value(); }
    qint64 endSerial() const { return end_ ? end_->serial : 0; }
    bool endCompleted() const { return end_ && end_->completed; }

signals:
    void runningChanged();
    void totalChanged();
    void completedChanged();
    void progressChanged();
    void endChanged();

private:
    struct Run;
    void setRunning(std::vector<AppArea> value);
    void setTotal(std::int64_t value);
    void setCompleted(std::vector<AppArea> value);
    void runTogether(const std::shared_ptr<Run>& run);
    void runNext(const std::shared_ptr<Run>& run);
    void finish(const std::shared_ptr<Run>& run);
    bool isCurrent(const Run& run) const;

    AppSettings& settings_;
    std::map<AppArea, Step> steps_;
    std::function<bool()> together_;
    std::vector<AppArea> running_;
    std::int64_t total_ = 0;
    std::vector<AppArea> completed_;
    std::optional<VezodEdavEnd> end_;
    std::uint64_t runs_ = 0;
};

} // namespace kestrane::ui
