/*
 * Samples system load on a repeating one-shot timer and keeps short histories of values scaled to
 * 0…1 for display. start() samples at once and arms the timer; each firing arms the next and
 * samples again. sample() publishes the latest snapshot, extends the histories and, on one sample
 * in four, requests a temperature that arrives later. stop() keeps all values, so a quick restart
 * continues the same histories. Callbacks that may outlive the object check the shared alive_ flag
 * before touching it.
 */
#include "app/notch/IslandSystemValues.h"

#include "app/kit/BackgroundWork.h"
#include "engine/monitors/MacHealth.h"

#include <QCoreApplication>
#include <QVariantMap>
#include <algorithm>

namespace kestrane::ui {

namespace {

// Copies the values, so a list handed out doesn't follow later samples; historiesChanged tells
// when to fetch it again.
QVariantList listed(const IslandSystemValues::History& history) {
    QVariantList list;
    list.reserve(static_cast<qsizetype>(history.size()));
    for (double value : history)
        list.push_back(value);
    return list;
}

} // namespace

IslandSystemValues::IslandSystemValues(IslandScheduling& scheduler, SystemMonitor::Readers readers,
                                       QObject* parent)
    // The monitor is sampled by this object's own timer, never on one of its own.
    : QObject(parent), scheduler_(scheduler),
      monitor_([](std::function<void()> work) { work(); },
               [](std::chrono::milliseconds, std::chrono::milliseconds, std::function<void()>) {
                   return SystemMonitor::CancelTimer([] {});
               },
               std::move(readers)) {
    // The sensors are read on a background thread and the result is queued to the application
    // object's thread, where done may touch members and emit signals. The application is the
    // context because this object may be gone by then.
    readTemperature = [](std::function<void(std::optional<double>)> done) {
        backgroundWork().start([done = std::move(done)] {
            const std::optional<double> cpu = MacHealth::thermals().cpu;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [done, cpu] { done(cpu); }, Qt::QueuedConnection);
        });
    };
}

IslandSystemValues::~IslandSystemValues() {
    *alive_ = false;
    if (timer_) timer_->cancel();
}

// Values outside 0…1 are clamped, and beyond capacity the oldest entries go first.
void IslandSystemValues::push(History& history, double value) {
    history.push_back(std::clamp(value, 0.0, 1.0));
    if (history.size() > capacity)
        history.erase(history.begin(), history.begin() + static_cast<long>(history.size() - capacity));
}

void IslandSystemValues::start(bool isDemo) {
    // A call while running changes nothing, not even the demo setting; switching it takes a stop()
    // first.
    if (timer_) return;
    // The histories carry no times, so after a gap of more than a minute old and new values would
    // look adjacent. The latest snapshot and temperature are kept.
    if (stopped_ && now() - *stopped_ > std::chrono::seconds(60)) {
        for (History* history : {&cpu_, &memory_, &disk_, &battery_, &temperatures_})
            history->clear();
        emit historiesChanged();
    }
    isDemo_ = isDemo;
    monitor_.setDemo(isDemo);
    sample();
    arm();
}

void IslandSystemValues::stop() {
    if (!timer_) return;
    timer_->cancel();
    // An empty timer_ is what marks the object as stopped: start() tests it, and so does a timer
    // callback that still arrives.
    timer_.reset();
    monitor_.stop();
    stopped_ = now();
}

void IslandSystemValues::arm() {
    std::weak_ptr<bool> alive = alive_;
    timer_ = scheduler_.after(interval, [this, alive] {
        if (auto held = alive.lock(); !held || !*held || !timer_) return;
        // Arming comes before sampling so that a stop() made by a listener during the sample
        // cancels the new timer instead of being followed by one.
        arm();
        sample();
    });
}

void IslandSystemValues::sample() {
    monitor_.sample(std::chrono::system_clock::now());
    const std::optional<SystemSnapshot>& snapshot = monitor_.snapshot();
    if (!snapshot) return;
    ++ticks_;
    // Listeners of the snapshot hear of real changes, but the histories below grow even when it is
    // the same, so they keep advancing with time.
    if (latest_ != snapshot) {
        latest_ = snapshot;
        emit latestChanged();
    }
    push(cpu_, snapshot->cpuUsage);
    push(memory_, snapshot->memory.total == 0 ? 0.0
                                              : static_cast<double>(snapshot->memory.used) /
                                                    static_cast<double>(snapshot->memory.total));
    // The disk history holds the used share: 250 available of 1000 gives 0.75. A missing disk or
    // battery adds no entry, so the histories can differ in length.
    if (snapshot->disk && snapshot->disk->total > 0)
        push(disk_, 1.0 - static_cast<double>(snapshot->disk->available) /
                              static_cast<double>(snapshot->disk->total));
    if (snapshot->battery) push(battery_, snapshot->battery->level);
    emit historiesChanged();
    // Passes on one counted sample in four. Samples without a snapshot don't count, and a restart
    // doesn't reset the count.
    if (ticks_ % 4 != 1) return;
    // A reading that arrives after a stop is still kept.
    std::weak_ptr<bool> alive = alive_;
    readTemperature([this, alive](std::optional<double> celsius) {
        if (auto held = alive.lock(); !held || !*held) return;
        if (temperature_ != celsius) {
            temperature_ = celsius;
            emit temperatureChanged();
        }
        // A failed reading has already cleared the current temperature above, but it leaves no
        // entry in the history.
        if (!celsius) return;
        // Maps 20 to 100 degrees onto 0…1, so 60 gives 0.5; push() clamps what lies outside.
        push(temperatures_, (*celsius - 20) / 80);
        emit historiesChanged();
    });
}

QVariant IslandSystemValues::latestValue() const {
    if (!latest_) return {};
    QVariantMap map{
        {QStringLiteral("cpuUsage"), latest_->cpuUsage},
        {QStringLiteral("memory"),
         QVariantMap{{QStringLiteral("total"), QVariant::fromValue<quint64>(latest_->memory.total)},
                     {QStringLiteral("used"), QVariant::fromValue<quint64>(latest_->memory.used)}}}};
    // The disk and battery keys are present even without a reading, then holding an invalid
    // QVariant, which QML sees as undefined.
    map.insert(
        QStringLiteral("disk"),
        latest_->disk
            ? QVariant(QVariantMap{
                  {QStringLiteral("total"), QVariant::fromValue<qint64>(latest_->disk->total)},
                  {QStringLiteral("available"), QVariant::fromValue<qint64>(latest_->disk->available)}})
            : QVariant());
    map.insert(QStringLiteral("battery"),
               latest_->battery
                   ? QVariant(QVariantMap{{QStringLiteral("level"), latest_->battery->level},
                                          {QStringLiteral("isCharging"), latest_->battery->isCharging}})
                   : QVariant());
    return map;
}

QVariant IslandSystemValues::temperatureValue() const {
    return temperature_ ? QVariant(*temperature_) : QVariant();
}

QVariantList IslandSystemValues::cpuList() const {
    return listed(cpu_);
}
QVariantList IslandSystemValues::memoryList() const {
    return listed(memory_);
}
QVariantList IslandSystemValues::diskList() const {
    return listed(disk_);
}
QVariantList IslandSystemValues::batteryList() const {
    return listed(battery_);
}
QVariantList IslandSystemValues::temperatureList() const {
    return listed(temperatures_);
}

} // namespace kestrane::ui
