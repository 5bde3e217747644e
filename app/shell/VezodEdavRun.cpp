/*
 * Runs one scan step per area as a single cancellable job and publishes its progress and end to
 * QML. start() hands scan() to job(); scan() picks the areas, numbers the run and passes it to
 * runTogether() or runNext(), and both lead to finish(). The step callbacks share the Run object,
 * so a replaced run can still answer late; isCurrent() then keeps it from touching the published
 * state.
 */
#include "app/shell/VezodEdavRun.h"

#include "app/core/AreaInfo.h"
#include "app/core/settings/AppSettings.h"
#include "app/shell/PowerState.h"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>

namespace kestrane::ui {

namespace {

QString areaName(AppArea area) {
    const std::string_view raw = toString(area);
    return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}

QStringList names(const std::vector<AppArea>& areas) {
    QStringList list;
    for (AppArea area : areas)
        list.append(areaName(area));
    return list;
}

} // namespace

// One run in progress. Everything it touches happens on the main thread.
struct VezodEdavRun::Run {
    // The value of runs_ when this run began; the run is current while the two are equal.
    std::uint64_t id = 0;
    std::stop_token stop;
    std::vector<AppArea> areas;
    std::function<void()> finished;
    std::function<Clock::time_point()> now;
    bool success = true;
    std::size_t next = 0;
    std::size_t pending = 0;
};

VezodEdavRun::VezodEdavRun(AppSettings& settings, std::map<AppArea, Step> steps, QObject* parent)
    : JobModel(parent), settings_(settings), steps_(std::move(steps)),
      together_([] { return PowerState().runsTogetherNow(); }) {}

VezodEdavRun::~VezodEdavRun() {
    job().cancel();
}

std::optional<double> VezodEdavRun::progress() const {
    if (running_.empty() || total_ < 1) return std::nullopt;
    // The setters signal one at a time, so a listener can see a mixed state: when a run of one
    // area replaces one with two areas completed, setTotal(1) signals before the list is emptied,
    // and the cap gives 1 instead of 2.
    const auto done = std::min<std::int64_t>(static_cast<std::int64_t>(completed_.size()), total_);
    return static_cast<double>(done) / static_cast<double>(total_);
}

QVariant VezodEdavRun::progressValue() const {
    const auto value = progress();
    return value ? QVariant(*value) : QVariant();
}

QStringList VezodEdavRun::runningNames() const {
    return names(running_);
}

QStringList VezodEdavRun::completedNames() const {
    return names(completed_);
}

const std::vector<AppArea>& VezodEdavRun::vezodEdavAreas() {
    static const std::vector<AppArea> areas = [] {
        std::vector<AppArea> list;
        for (AppArea area : {AppArea::systemJunk, AppArea::protection, AppArea::updates})
            if (isAvailable(area)) list.push_back(area);
        return list;
    }();
    return areas;
}

QString VezodEdavRun::stepText(AppArea area) {
    switch (area) {
    case AppArea::systemJunk:
        return QCoreApplication::translate("VezodEdavRun", "Suche Müll ...");
    case AppArea::updates:
        return QCoreApplication::translate("VezodEdavRun", "Suche nach Updates ...");
    case AppArea::protection:
        return QCoreApplication::translate("VezodEdavRun", "Prüfe auf Bedrohungen ...");
    default: {
        const std::string_view title = AreaInfo::title(area);
        return QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())) + QStringLiteral(" ...");
    }
    }
}

QString VezodEdavRun::stepText(const QString& area) {
    const auto parsed = appAreaFromString(area.toStdString());
    return parsed ? stepText(*parsed) : QString();
}

std::vector<AppArea> VezodEdavRun::areas() const {
    std::vector<AppArea> list;
    // Keeps the order of the settings. The filter also guarantees that steps_.at() finds a step
    // for each area of a run.
    for (AppArea area : settings_.vezodEdavAreas())
        if (steps_.contains(area)) list.push_back(area);
    return list;
}

// progress() reads running_, total_ and completed_, so each of the three setters signals it along
// with its own change.
void VezodEdavRun::setRunning(std::vector<AppArea> value) {
    if (running_ == value) return;
    running_ = std::move(value);
    emit runningChanged();
    emit progressChanged();
}

void VezodEdavRun::setTotal(std::int64_t value) {
    if (total_ == value) return;
    total_ = value;
    emit totalChanged();
    emit progressChanged();
}

void VezodEdavRun::setCompleted(std::vector<AppArea> value) {
    if (completed_ == value) return;
    completed_ = std::move(value);
    emit completedChanged();
    emit progressChanged();
}

bool VezodEdavRun::isCurrent(const Run& run) const {
    return run.id == runs_;
}

void VezodEdavRun::start(std::function<Clock::time_point()> now) {
    QPointer<VezodEdavRun> self(this);
    job().start([self, now = std::move(now)](std::stop_token stop, ScanJob::Done done) {
        // The job is told it is done even when the model is gone.
        if (!self) return done();
        self->scan(std::move(stop), std::move(done), now);
    });
}

void VezodEdavRun::scan(std::stop_token stop, std::function<void()> finished,
                        std::function<Clock::time_point()> now) {
    auto run = std::make_shared<Run>();
    run->areas = areas();
    run->finished = finished ? std::move(finished) : [] {};
    // Ends before a number is taken: no progress or end is published, and the last end stays as it
    // was.
    if (run->areas.empty()) return run->finished();
    // From here on an earlier run is no longer current.
    run->id = ++runs_;
    run->stop = std::move(stop);
    run->now = now ? std::move(now) : Clock::now;

    setTotal(static_cast<std::int64_t>(run->areas.size()));
    setCompleted({});
    if (together_ && together_())
        runTogether(run);
    else
        runNext(run);
}

void VezodEdavRun::runTogether(const std::shared_ptr<Run>& run) {
    setRunning(run->areas);
    // Set to the full count before the first step is called: a step may answer inside its call,
    // and a count built up in the loop could reach 0 too early.
    run->pending = run->areas.size();
    QPointer<VezodEdavRun> self(this);
    // Copied: a step that answers at once may end the run before the loop is through.
    const std::vector<AppArea> areas = run->areas;
    for (AppArea area : areas) {
        steps_.at(area)(run->stop, [self, run, area](bool finished) {
            if (!self) return;
            run->success = run->success && finished;
            if (self->isCurrent(*run)) {
                if (!run->stop.stop_requested()) {
                    // Changed in a copy, because the setter compares with the member and would
                    // stay silent if that had been edited in place. A step that answered false is
                    // listed too; only success remembers it.
                    auto completed = self->completed_;
                    completed.push_back(area);
                    self->setCompleted(std::move(completed));
                }
                auto running = self->running_;
                std::erase(running, area);
                self->setRunning(std::move(running));
            }
            // Counted for a replaced run as well, so that its finished callback is still called.
            if (--run->pending == 0) self->finish(run);
        });
    }
}

void VezodEdavRun::runNext(const std::shared_ptr<Run>& run) {
    if (run->next >= run->areas.size() || run->stop.stop_requested()) return finish(run);
    // The index moves on before the step is called, since an answer given at once re-enters
    // runNext(). With three areas, the fourth call finds next at 3 and finishes.
    const AppArea area = run->areas[run->next++];
    if (isCurrent(*run)) setRunning({area});
    QPointer<VezodEdavRun> self(this);
    steps_.at(area)(run->stop, [self, run, area](bool finished) {
        if (!self) return;
        run->success = run->success && finished;
        if (self->isCurrent(*run) && !run->stop.stop_requested()) {
            auto completed = self->completed_;
            completed.push_back(area);
            self->setCompleted(std::move(completed));
        }
        self->runNext(run);
    });
}

void VezodEdavRun::finish(const std::shared_ptr<Run>& run) {
    const bool completed = run->success && !run->stop.stop_requested() && isCurrent(*run);
    // Stored before endChanged goes out, so a listener already finds the new time.
    if (completed) settings_.store().set(PreferenceValue(run->now()), lastRunKey);
    // A run that a newer one replaced leaves the newer run's state alone.
    if (isCurrent(*run)) {
        // Running is cleared first: progress() turns undefined at once instead of dropping to 0
        // when the completed list is emptied.
        setRunning({});
        setTotal(0);
        setCompleted({});
        // A cancelled run that is still current gets a serial too, with completed false.
        end_ = VezodEdavEnd{end_ ? end_->serial + 1 : 1, completed};
        emit endChanged();
    }
    run->finished();
}

} // namespace kestrane::ui
