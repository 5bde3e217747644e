/*
 * Collects the panel's readings and carries out its actions without blocking the GUI thread.
 * Showing the panel starts the monitor, the mount watch and a first pass; the end of each
 * temperature reading then arms the timer for the next pass. Blocking calls go through
 * inBackground(), whose second function updates the fields and emits signals on the GUI thread.
 * Because results can arrive late, counters for showings, volume readings and speed tests let
 * outdated ones be recognised. Ejecting may stop at a question, which confirmEject() answers by
 * starting again with the user's consent.
 */
#include "app/menubar/MenuBarModel.h"

#include "app/kit/RunningAppsSource.h"
#include "app/menubar/MenuBarTexts.h"
#include "app/platform/MountWatch.h"
#include "app/platform/VolumeEject.h"
#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/UserHome.h"
#include "engine/maintenance/TrashInspector.h"
#include "engine/uninstaller/BundleProcesses.h"
#include "platform/Machine.h"
#include "platform/Trash.h"

#include <QCollator>
#include <QCoreApplication>
#include <QLocale>
#include <QStringList>
#include <algorithm>
#include <unistd.h>

namespace kestrane::ui {

namespace fs = std::filesystem;

namespace {

AppUsage::Measure measureOf(MenuBarModel::Detail detail) {
    switch (detail) {
    case MenuBarModel::Detail::cpu:
        return AppUsage::Measure::cpu;
    case MenuBarModel::Detail::memory:
        return AppUsage::Measure::memory;
    case MenuBarModel::Detail::energy:
        return AppUsage::Measure::energy;
    }
    // Reached only for a value outside the enumerators; it gives the function a result on that
    // path too.
    return AppUsage::Measure::cpu;
}

} // namespace

MenuBarModel::MenuBarModel(QObject* parent) : MenuBarModel(Services{}, parent) {}

// `services_` is declared before the sampler and the task group, so both are built from the member
// and not from the moved parameter. The pool pointer must not be null, as it is dereferenced here.
MenuBarModel::MenuBarModel(Services services, QObject* parent)
    : MailboxModel(parent), services_(std::move(services)), sampler_(services_.cores),
      tasks_(*services_.pool) {
    monitor_ = std::make_unique<SystemMonitor>(
        [mailbox = mailbox()](std::function<void()> work) { mailbox->post(std::move(work)); },
        // The monitor reads at the model's own interval (the monitor's by default).
        [this](std::chrono::milliseconds, std::chrono::milliseconds, std::function<void()> tick) {
            // The timer is a child of the model. Members are destroyed before children, so a
            // cancellation made while `monitor_` goes away still finds a living timer.
            auto* timer = new QTimer(this);
            timer->setInterval(services_.readingInterval);
            connect(timer, &QTimer::timeout, this, std::move(tick));
            timer->start();
            return SystemMonitor::CancelTimer([timer] {
                timer->stop();
                // Deferred deletion allows cancelling from within the timer's own tick.
                timer->deleteLater();
            });
        },
        services_.monitor);
    monitor_->setOnSnapshotChanged([this] { emit snapshotChanged(); });
    // Single shot: the timer is armed again only when a pass has ended, so slow readings do not
    // pile up.
    loop_.setSingleShot(true);
    loop_.setInterval(services_.interval);
    // A measurement in flight ends with the app.
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &MenuBarModel::cancelSpeedTest);
}

MenuBarModel::~MenuBarModel() {
    // The stop request comes before the wait, so that a running speed test can end early instead
    // of holding up destruction for its full length.
    if (speedStop_) speedStop_->request_stop();
    loop_.stop();
    tasks_.wait();
}

template <typename Work, typename Apply> void MenuBarModel::inBackground(Work work, Apply apply) {
    // The tasks are waited for before the model goes, so what `work` reads outlives it.
    tasks_.start([mailbox = mailbox(), work = std::move(work), apply = std::move(apply)]() mutable {
        // This runs on a pool thread, so `work` should carry copies of the services it calls and
        // leave the model's fields to `apply`.
        auto result = work();
        mailbox->post(
            [apply = std::move(apply), result = std::move(result)]() mutable { apply(std::move(result)); });
    });
}

void MenuBarModel::setVisible(bool visible) {
    // Repeated calls with the same value must not count as a new showing or restart the readings.
    if (visible == isVisible_) return;
    isVisible_ = visible;
    ++showing_;
    loop_.stop();
    // Drops the connection made by the previous showing; otherwise each reopening would add
    // another handler and every timeout would read several times.
    loop_.disconnect();
    mountWatch_.reset();
    if (visible) {
        monitor_->start();
        mountWatch_ = services_.watchMounts([this] { readVolumes(); });
        // Captured by value, so that the pass keeps the number of the showing that started it even
        // after `showing_` has moved on.
        const int showing = showing_;
        connect(&loop_, &QTimer::timeout, this, [this, showing] {
            readUsage();
            readThermals(showing);
        });
        readOnce(showing);
    } else {
        monitor_->stop();
        // The open detail stays set while the app list is emptied, so the next showing reads usage
        // for it again from scratch.
        resetSampler();
        setApps({});
        clearQuestions();
    }
    emit visibleChanged();
}

void MenuBarModel::setExpanded(std::optional<Detail> detail) {
    if (detail == expanded_) return;
    expanded_ = detail;
    emit expandedChanged();
    // Only closing the detail discards the samples. Changing from one detail to another keeps
    // them, since the same readings serve all three measures.
    if (!detail) {
        resetSampler();
        setApps({});
        return;
    }
    // Reads at once instead of waiting for the next pass; while the panel is hidden, readUsage()
    // returns without doing anything.
    readUsage();
}

std::vector<AppUsage> MenuBarModel::top(Detail detail) const {
    return AppUsage::top(apps_, measureOf(detail), 5);
}

bool MenuBarModel::measured(Detail detail) const {
    if (detail == Detail::memory) return usageRead_;
    // Two readings give the shares, whether or not any app had one.
    return usageRead_ && sampler_.compared();
}

void MenuBarModel::readOnce(int showing) {
    readVolumes();
    readUsage();
    readThermals(showing);

    // Battery and drive health start the profiler twice: at most once in the interval, measured on
    // the monotonic clock so that a clock set back never keeps stale readings.
    const auto now = services_.now();
    // Reopening the panel 300 seconds after the last reading skips this block, 601 seconds after
    // it does not.
    if (!healthReadAt_ || now - *healthReadAt_ > healthInterval) {
        inBackground([battery = services_.battery,
                      drive = services_.drive] { return std::make_pair(battery(), drive()); },
                     [this](std::pair<std::optional<BatteryHealth>, std::optional<DriveHealth>> health) {
                         // Stamped on arrival and before the comparison, so an unchanged result
                         // also starts a new interval.
                         healthReadAt_ = services_.now();
                         if (health.first == battery_ && health.second == drive_) return;
                         battery_ = std::move(health.first);
                         drive_ = std::move(health.second);
                         emit healthChanged();
                     });
    }

    // The Trash is read once per showing and not in the repeated passes. Both values travel
    // together, so one signal covers them.
    inBackground(
        [apps = services_.trashApps, size = services_.trashSize] { return std::make_pair(apps(), size()); },
        [this](std::pair<std::vector<std::string>, std::optional<std::int64_t>> trash) {
            if (trash.first == trashApps_ && trash.second == trashSize_) return;
            trashApps_ = std::move(trash.first);
            trashSize_ = trash.second;
            emit trashChanged();
        });
}

void MenuBarModel::readUsage() {
    // At most one usage reading is under way; a pass that finds one still running skips its own.
    if (!isVisible_ || !expanded_ || readingUsage_) return;
    readingUsage_ = true;
    inBackground([usage = services_.usage] { return usage(); },
                 [this](std::optional<std::vector<AppUsageSampler::Reading>> readings) {
                     // Must be cleared before the early return below, or closing the panel during
                     // a reading would block all later ones.
                     readingUsage_ = false;
                     // Closed meanwhile: the readings belong to nobody.
                     if (!isVisible_ || !expanded_) return;
                     // Both states are noted before sample() runs, because it can change what
                     // compared() answers.
                     const bool wasRead = usageRead_;
                     const bool wasCompared = sampler_.compared();
                     usageRead_ = readings.has_value();
                     auto apps = sampler_.sample(readings, nanos()).value_or(std::vector<AppUsage>{});
                     // No app to show either way, yet the list now says why: measured, or not yet.
                     if (apps == apps_ && (wasRead != usageRead_ || wasCompared != sampler_.compared()))
                         emit appsChanged();
                     // Emits only if the list differs, so this and the signal above never both
                     // fire for one reading.
                     setApps(std::move(apps));
                 });
}

void MenuBarModel::readThermals(int showing) {
    inBackground([thermals = services_.thermals] { return thermals().cpu; },
                 [this, showing](std::optional<double> cpu) {
                     if (cpu != cpuTemperature_) {
                         cpuTemperature_ = cpu;
                         emit healthChanged();
                     }
                     // Runs whether or not the temperature changed, since this call is what keeps
                     // the passes going.
                     scheduleNextPass(showing);
                 });
}

// Example: a pass begun in showing 1 ends after the panel was hidden (2) and shown again (3). It
// does not arm the timer, so only the pass of showing 3 continues the loop.
void MenuBarModel::scheduleNextPass(int showing) {
    // The next pass follows two seconds after this one ended, while the same showing lasts.
    if (showing == showing_ && isVisible_) loop_.start();
}

void MenuBarModel::readVolumes() {
    clearQuestions();
    // With readings 4 and 5 under way, 4 is dropped whether it finishes before or after 5.
    const int reading = ++volumeReading_;
    inBackground([volumes = services_.volumes] { return volumes(); },
                 [this, reading](std::vector<ExternalVolume> volumes) {
                     // Readings finish in any order (a share that stopped answering stalls one):
                     // only the newest describes the mounts as they are.
                     if (reading != volumeReading_) return;
                     setVolumes(std::move(volumes));
                     // Failure texts are kept for volumes that are still mounted and removed with
                     // those that are gone; comparing the sizes tells whether anything was
                     // removed.
                     const auto before = ejectProblems_.size();
                     std::erase_if(ejectProblems_, [this](const auto& entry) {
                         return std::none_of(
                             volumes_.begin(), volumes_.end(),
                             [&](const ExternalVolume& volume) { return volume.url == entry.first; });
                     });
                     if (ejectProblems_.size() != before) emit ejectChanged();
                 });
}

void MenuBarModel::startEject(const ExternalVolume& volume, const std::optional<Others>& confirmed) {
    // A second request for a volume whose ejection is still running is ignored, so its path in
    // `ejecting_` stands for exactly one task.
    if (ejecting_.contains(volume.url)) return;
    ejectProblems_.erase(volume.url);
    ejecting_.insert(volume.url);
    emit ejectChanged();

    // Both fields empty means success; otherwise one of them holds either the refusal or the
    // volumes to ask about.
    struct Outcome {
        std::optional<std::string> failure;
        std::optional<Others> ask;
    };
    inBackground(
        [services = services_, url = volume.url, confirmed] {
            const auto others = services.othersOnDisk(url);
            const auto plan = ExternalVolumes::ejectPlan(others, confirmed);
            // Returns before anything is unmounted; the user's answer starts a new task, which
            // looks at the disk afresh.
            if (const auto* ask = std::get_if<ExternalVolumes::AskFirst>(&plan))
                return Outcome{std::nullopt, ask->others};
            const bool whole = std::holds_alternative<ExternalVolumes::WholeDisk>(plan);
            const auto error = services.unmount(url, whole);
            if (!error) return Outcome{};
            std::vector<std::int32_t> users;
            // When the whole disk was refused, a program on any of its mounts may be the cause, so
            // all are searched. A process found on two mounts is listed twice here; ejectFailure()
            // removes repeated names.
            const auto concerned = whole ? services.mountsOnDisk(url) : std::vector<fs::path>{url};
            for (const auto& mount : concerned)
                if (const auto found = services.users(mount))
                    users.insert(users.end(), found->begin(), found->end());
            return Outcome{ejectFailure(*error, users, services.applications(), services.program),
                           std::nullopt};
        },
        [this, url = volume.url](Outcome outcome) {
            ejecting_.erase(url);
            if (outcome.ask) {
                // A question is kept only while the panel shows; the ejection itself has ended
                // either way.
                if (isVisible_) ejectQuestions_[url] = std::move(*outcome.ask);
                emit ejectChanged();
                return;
            }
            if (outcome.failure) ejectProblems_[url] = std::move(*outcome.failure);
            emit ejectChanged();
            // Follows success and failure alike, so the list reflects what is really mounted now.
            readVolumes();
        });
}

// Takes the question out before starting, so it cannot be answered twice. If a mount change has
// already cleared it, `confirmed` stays empty and the ejection is planned without consent to other
// volumes.
void MenuBarModel::confirmEject(const ExternalVolume& volume) {
    std::optional<Others> confirmed;
    if (const auto found = ejectQuestions_.find(volume.url); found != ejectQuestions_.end()) {
        confirmed = std::move(found->second);
        ejectQuestions_.erase(found);
        emit ejectChanged();
    }
    startEject(volume, confirmed);
}

void MenuBarModel::cancelEject(const ExternalVolume& volume) {
    if (ejectQuestions_.erase(volume.url) > 0) emit ejectChanged();
}

std::string
MenuBarModel::ejectFailure(const std::string& error, const std::vector<std::int32_t>& users,
                           const std::vector<RunningApplication>& applications,
                           const std::function<std::optional<std::string>(std::int32_t)>& program) {
    QStringList names;
    for (const std::int32_t pid : users) {
        const auto app =
            std::find_if(applications.begin(), applications.end(),
                         [pid](const RunningApplication& running) { return running.pid == pid; });
        std::optional<std::string> name;
        // A running app without a name falls through to the file name of its executable; a process
        // with neither is left out.
        if (app != applications.end() && app->name)
            name = app->name;
        else if (const auto path = program(pid))
            name = fs::path(*path).filename().string();
        if (name && !name->empty()) names.append(QString::fromStdString(*name));
    }
    // Several processes can share one name, which should appear only once.
    names.removeDuplicates();
    if (names.isEmpty())
        return tr("Das System hat das Auswerfen abgelehnt: %1")
            .arg(QString::fromStdString(error))
            .toStdString();
    // The order a file manager uses: letter case aside, digit runs by their value.
    QCollator collator;
    // With these settings "disk 2" sorts before "Disk 10".
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    std::sort(names.begin(), names.end(), collator);
    return tr("Wird noch verwendet von: %1. Beende diese Programme und versuche es erneut.")
        .arg(MenuBarTexts::joined(names))
        .toStdString();
}

bool MenuBarModel::offersQuit(const AppUsage& app) const {
    // The list overload returns one entry per app, so front() exists.
    return offersQuit(std::vector<AppUsage>{app}).front();
}

std::vector<bool> MenuBarModel::offersQuit(const std::vector<AppUsage>& apps) const {
    if (apps.empty()) return {};
    // One snapshot serves the whole list; the answers have the same length and order as `apps`.
    const auto running = services_.applications();
    std::vector<bool> offers;
    offers.reserve(apps.size());
    for (const auto& app : apps) {
        const auto regular = AppUsage::toQuit<RunningApplication>(
            running, app.bundle, [](const RunningApplication& item) { return item.bundle; },
            [](const RunningApplication& item) { return item.isRegular; });
        offers.push_back(!regular.empty() && AppUsage::offersQuit(app.bundle, true, services_.ownBundle));
    }
    return offers;
}

void MenuBarModel::quit(const AppUsage& app) {
    // Checked again at the moment of the request, as the app may have ended since the list was
    // drawn. Every regular running instance of the bundle is then asked to quit.
    if (!offersQuit(app)) return;
    const auto running = services_.applications();
    for (const auto& application : AppUsage::toQuit<RunningApplication>(
             running, app.bundle, [](const RunningApplication& item) { return item.bundle; },
             [](const RunningApplication& item) { return item.isRegular; }))
        services_.requestQuit(application);
}

void MenuBarModel::startSpeedTest() {
    if (!services_.speedAvailable() || speed_.state == Speed::State::running) return;
    setSpeed(Speed{Speed::State::running, std::nullopt, {}});
    const int run = ++speedRun_;
    // Each run needs its own source, because a stop request cannot be withdrawn. The task shares
    // ownership, so the source survives the reset in cancelSpeedTest().
    speedStop_ = std::make_shared<std::stop_source>();
    inBackground(
        [measure = services_.measure, stop = speedStop_]() -> Speed {
            // Exceptions become a value here so that `apply` still runs and the state leaves
            // running. Only the kind `failed` carries a message; other errors return to idle.
            try {
                return Speed{Speed::State::done, measure(stop->get_token()), {}};
            } catch (const NetworkQualityError& error) {
                if (error.kind() == NetworkQualityError::Kind::failed)
                    return Speed{Speed::State::failed, std::nullopt, error.what()};
                return Speed{};
            } catch (const std::exception&) {
                return Speed{};
            }
        },
        [this, run](Speed outcome) {
            // A cancelled or superseded test's late outcome changes nothing.
            if (run != speedRun_) return;
            speedStop_.reset();
            setSpeed(std::move(outcome));
        });
}

void MenuBarModel::cancelSpeedTest() {
    // Raising the number makes the outcome of the stopped task fail its check: run 3 finds 4 and
    // changes nothing. The state can therefore go back to idle at once, without waiting for the
    // worker.
    ++speedRun_;
    if (speedStop_) speedStop_->request_stop();
    speedStop_.reset();
    setSpeed(Speed{});
}

void MenuBarModel::resetSampler() {
    // The sampler is given an absent reading, and with `usageRead_` false measured() denies every
    // detail until a reading succeeds again.
    sampler_.sample(std::nullopt, nanos());
    usageRead_ = false;
}

std::uint64_t MenuBarModel::nanos() const {
    // Counts from the epoch of the monotonic clock, so only differences between two values mean
    // anything.
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(services_.now().time_since_epoch()).count());
}

void MenuBarModel::setApps(std::vector<AppUsage> apps) {
    // The comparison keeps an unchanged reading from triggering a signal on every pass;
    // setVolumes() and setSpeed() work the same way.
    if (apps == apps_) return;
    apps_ = std::move(apps);
    emit appsChanged();
}

void MenuBarModel::setVolumes(std::vector<ExternalVolume> volumes) {
    if (volumes == volumes_) return;
    volumes_ = std::move(volumes);
    emit volumesChanged();
}

void MenuBarModel::setSpeed(Speed speed) {
    if (speed == speed_) return;
    speed_ = std::move(speed);
    emit speedChanged();
}

void MenuBarModel::clearQuestions() {
    // Every volume reading calls this, so it stays silent when no question was pending.
    if (ejectQuestions_.empty()) return;
    ejectQuestions_.clear();
    emit ejectChanged();
}

int MenuBarModel::liveCores() {
    return Machine::onlineProcessors();
}

std::optional<std::string> MenuBarModel::liveUnmount(const fs::path& volume, bool wholeDisk) {
    const VolumeEject eject;
    return wholeDisk ? eject.wholeDisk(volume) : eject.volumeOnly(volume);
}

std::vector<std::string> MenuBarModel::liveTrashApps() {
    const auto bins = Trash::bins(UserHome::url(), "", ::getuid());
    // Only the first bin is used, here and in liveTrashSize(), so apps and size are each taken
    // from the front of their list.
    if (bins.empty()) return {};
    return TrashInspector::apps(Trash::itemsFolder(bins.front().folder));
}

std::optional<std::int64_t> MenuBarModel::liveTrashSize() {
    const auto bins = TrashInspector::bins(UserHome::url(), std::nullopt, ::getuid());
    // Without a bin the size is absent, which differs from a size of zero.
    if (bins.empty()) return std::nullopt;
    return bins.front().size;
}

std::vector<RunningApplication> MenuBarModel::liveApplications() {
    return RunningAppsSource::liveApplications();
}

void MenuBarModel::liveRequestQuit(const RunningApplication& application) {
    RunningAppsSource::liveRequestQuit(application);
}

std::optional<std::string> MenuBarModel::liveProgram(std::int32_t pid) {
    return BundleProcesses::program(pid);
}

std::unique_ptr<QObject> MenuBarModel::liveMountWatch(std::function<void()> changed) {
    // The caller owns the watch; setVisible() ends it by resetting the pointer.
    return std::make_unique<MountWatch>(std::move(changed));
}

} // namespace kestrane::ui
