/*
 * Turns the state of the menu bar model into ready-made texts, fractions and flags for the panel's
 * QML, and passes the panel's actions back to the model or to the hooks given at construction.
 * Nearly all getters build their map afresh from the model, so the signals wired in the
 * constructor have to name each getter whose input has changed. A key is often left out when its
 * value is unknown, and QML has to test for it. Volumes and apps travel to QML as path strings and
 * are looked up again in the model's current lists when an action comes back.
 */
#include "app/menubar/MenuBarView.h"

#include "app/core/settings/AlertThresholds.h"
#include "app/core/settings/AppSettings.h"
#include "app/kit/AppIcon.h"
#include "app/kit/IsolatedText.h"
#include "app/kit/LocaleNumbers.h"
#include "app/menubar/MenuBarTexts.h"
#include "engine/foundation/ByteCount.h"

#include <QMetaObject>

namespace kestrane::ui {

namespace fs = std::filesystem;

namespace {

// Seven days (7 × 86400 s). health() compares with >=, so a machine up for exactly seven days
// already gets the restart hint.
constexpr std::chrono::seconds restartAfter{604800};

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

// For disk, volume, trash and network amounts. Memory amounts go through MenuBarTexts::memory
// instead, which counts in units of 1024.
QString bytes(std::int64_t count) {
    return text(formattedBytes(count));
}

// The reverse of expanded(): the three names must stay the same in both. Every other string, the
// empty one included, gives no detail, which is how setExpanded() folds the list away.
std::optional<MenuBarModel::Detail> detailNamed(const QString& name) {
    if (name == QLatin1String("cpu")) return MenuBarModel::Detail::cpu;
    if (name == QLatin1String("memory")) return MenuBarModel::Detail::memory;
    if (name == QLatin1String("energy")) return MenuBarModel::Detail::energy;
    return std::nullopt;
}

// One entry of the list in health(). The keys are what QML reads, so renaming one here needs the
// same change there.
QVariantMap figure(const QString& title, const QString& value, const char* symbol, bool attention) {
    return {{QStringLiteral("title"), title},
            {QStringLiteral("value"), value},
            {QStringLiteral("symbol"), QString::fromLatin1(symbol)},
            {QStringLiteral("attention"), attention}};
}

} // namespace

// `settings` may be null: then no observer is registered and showsTrashSize() falls back to the
// default threshold. Whether a speed test is on offer is asked of the model once, here, and not
// again in this code.
MenuBarView::MenuBarView(MenuBarModel& model, AppSettings* settings, Services hooks, QObject* parent)
    : QObject(parent), model_(model), settings_(settings), hooks_(std::move(hooks)),
      speedAvailable_(model.speedAvailable()) {
    // health() takes the boot time from the snapshot, so a new snapshot makes its figures out of
    // date as well as those of load() and disk().
    connect(&model_, &MenuBarModel::snapshotChanged, this, [this] {
        emit snapshotChanged();
        emit healthChanged();
    });
    // The rows, title and note of consumers() all depend on which detail is expanded, so they have
    // to be read again along with it.
    connect(&model_, &MenuBarModel::expandedChanged, this, [this] {
        emit expandedChanged();
        emit consumersChanged();
    });
    connect(&model_, &MenuBarModel::appsChanged, this, &MenuBarView::consumersChanged);
    connect(&model_, &MenuBarModel::healthChanged, this, &MenuBarView::healthChanged);
    // storageGoesRight() depends on whether any volume is listed, so the arrangement may change
    // with the list.
    connect(&model_, &MenuBarModel::volumesChanged, this, [this] {
        emit volumesChanged();
        emit layoutChanged();
    });
    // The progress, question and problem of an eject are part of each row in volumes(). They do
    // not affect the layout, so layoutChanged is not needed here.
    connect(&model_, &MenuBarModel::ejectChanged, this, &MenuBarView::volumesChanged);
    // Both the trashed apps and the trash size feed hints() and storageGoesRight(), hence the two
    // signals.
    connect(&model_, &MenuBarModel::trashChanged, this, [this] {
        emit hintsChanged();
        emit layoutChanged();
    });
    connect(&model_, &MenuBarModel::speedChanged, this, &MenuBarView::speedChanged);
    if (settings_) {
        // The settings tell on any thread they are changed from; the hint follows on this one.
        settingsToken_ = settings_->observe([this](AppSettings::Property property) {
            // Of all the settings, only this threshold is read by this class, in showsTrashSize().
            if (property != AppSettings::Property::trashThreshold) return;
            // Queued with this object as context: the signals go out later from its own thread,
            // and Qt drops the call if the object is destroyed before it runs.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    emit hintsChanged();
                    emit layoutChanged();
                },
                Qt::QueuedConnection);
        });
    }
}

// The observer holds a bare `this`, so it has to be removed before the object goes. A negative
// token stands for no registration.
MenuBarView::~MenuBarView() {
    if (settings_ && settingsToken_ >= 0) settings_->stopObserving(settingsToken_);
}

bool MenuBarView::hasSnapshot() const {
    return model_.monitor().snapshot().has_value();
}

// Empty until the first snapshot. After that the processor, memory and network keys are always
// there, while the pressure, swap and battery details appear only when the snapshot has them.
QVariantMap MenuBarView::load() const {
    const auto& snapshot = model_.monitor().snapshot();
    if (!snapshot) return {};
    QVariantMap load;
    // Until the second reading the share is unknown, not 0 %: the tile waits.
    load[QStringLiteral("cpuWaiting")] = !snapshot->cpuMeasured;
    load[QStringLiteral("cpuText")] =
        snapshot->cpuMeasured ? MenuBarTexts::percent(snapshot->cpuUsage) : QString();
    // Filled even while cpuWaiting is true, so QML has to look at that flag before it trusts the
    // fraction.
    load[QStringLiteral("cpuFraction")] = snapshot->cpuUsage;
    load[QStringLiteral("cpuWarns")] = snapshot->cpuUsage > 0.9;

    const double memoryShare = snapshot->memory.usedShare();
    load[QStringLiteral("memoryText")] = MenuBarTexts::memory(snapshot->memory.used);
    load[QStringLiteral("memoryTotalText")] = tr("von %1").arg(MenuBarTexts::memory(snapshot->memory.total));
    load[QStringLiteral("memoryFraction")] = memoryShare;
    // The reported pressure decides when there is one: memory 95 % full under normal pressure does
    // not warn. Only without a pressure reading does the share count, and then from above 90 %.
    load[QStringLiteral("memoryWarns")] =
        snapshot->pressure ? *snapshot->pressure != MemoryPressure::normal : memoryShare > 0.9;
    if (snapshot->pressure) {
        const auto pressure = *snapshot->pressure;
        load[QStringLiteral("pressureText")] = pressure == MemoryPressure::normal    ? tr("Normal")
                                               : pressure == MemoryPressure::warning ? tr("Erhöht")
                                                                                     : tr("Hoch");
        load[QStringLiteral("pressureWarns")] = pressure != MemoryPressure::normal;
    }
    // Swap that is unknown and swap that is unused look the same to QML: no key.
    if (snapshot->swap && snapshot->swap->used != 0)
        load[QStringLiteral("swapText")] = MenuBarTexts::memory(snapshot->swap->used);

    load[QStringLiteral("hasBattery")] = snapshot->battery.has_value();
    if (snapshot->battery) {
        const auto& battery = *snapshot->battery;
        load[QStringLiteral("batteryText")] = MenuBarTexts::percent(battery.level);
        load[QStringLiteral("batteryFraction")] = battery.level;
        // Strictly below 10 %, and only while discharging: a battery at 5 % on the charger does
        // not warn.
        load[QStringLiteral("batteryWarns")] = battery.level < 0.1 && !battery.isCharging;
        load[QStringLiteral("batteryCharging")] = battery.isCharging;
    }
    // Whole bytes: the fraction of a byte is dropped.
    load[QStringLiteral("downText")] =
        bytes(static_cast<std::int64_t>(snapshot->bytesInPerSecond)) + QStringLiteral("/s");
    load[QStringLiteral("upText")] =
        bytes(static_cast<std::int64_t>(snapshot->bytesOutPerSecond)) + QStringLiteral("/s");
    return load;
}

// With 25 of 100 bytes available, usedFraction is 1 - 0.25 = 0.75. The division is done in
// doubles, as whole numbers would give 0 for any partly filled disk, and the total is raised to at
// least 1 so that a reported total of 0 does not divide by zero.
QVariantMap MenuBarView::disk() const {
    const auto& snapshot = model_.monitor().snapshot();
    if (!snapshot || !snapshot->disk) return {};
    const auto& disk = *snapshot->disk;
    return {
        {QStringLiteral("freeText"), tr("%1 frei").arg(bytes(disk.available))},
        {QStringLiteral("totalText"), tr("%1 insgesamt").arg(bytes(disk.total))},
        {QStringLiteral("usedFraction"), 1 - static_cast<double>(disk.available) /
                                                 static_cast<double>(std::max<std::int64_t>(disk.total, 1))},
        {QStringLiteral("low"), snapshot->isDiskLow()}};
}

QString MenuBarView::expanded() const {
    if (!model_.expanded()) return {};
    switch (*model_.expanded()) {
    case MenuBarModel::Detail::cpu:
        return QStringLiteral("cpu");
    case MenuBarModel::Detail::memory:
        return QStringLiteral("memory");
    case MenuBarModel::Detail::energy:
        return QStringLiteral("energy");
    }
    return {};
}

void MenuBarView::setExpanded(const QString& detail) {
    model_.setExpanded(detailNamed(detail));
}

// Empty while nothing is expanded. Otherwise the model picks and orders the apps, and this only
// writes out the amount that belongs to the chosen detail.
QVariantMap MenuBarView::consumers() const {
    const auto detail = model_.expanded();
    if (!detail) return {};
    QString title = *detail == MenuBarModel::Detail::cpu      ? tr("Höchste CPU-Last")
                    : *detail == MenuBarModel::Detail::memory ? tr("Höchster Speicherverbrauch")
                                                              : tr("Höchster Energieverbrauch");
    QVariantList rows;
    const auto apps = model_.top(*detail);
    // One reading of the running apps for all rows: each reading walks the process table.
    const auto quits = model_.offersQuit(apps);
    // The quit answers are matched to the apps by index, so offersQuit() must return one for each
    // app in the same order.
    for (std::size_t row = 0; row < apps.size(); ++row) {
        const auto& app = apps[row];
        QString amount;
        switch (*detail) {
        case MenuBarModel::Detail::cpu:
            // A share that was not measured is written as 0, as are missing watts below.
            amount = MenuBarTexts::cpuAmount(app.cpuPercent.value_or(0));
            break;
        case MenuBarModel::Detail::memory:
            amount = MenuBarTexts::memory(app.memoryBytes);
            break;
        case MenuBarModel::Detail::energy:
            amount = MenuBarTexts::watts(app.watts.value_or(0));
            break;
        }
        rows.append(QVariantMap{{QStringLiteral("bundle"), QString::fromStdString(app.bundle.string())},
                                {QStringLiteral("name"), text(app.name)},
                                {QStringLiteral("amount"), amount},
                                {QStringLiteral("offersQuit"), bool(quits[row])}});
    }
    // An empty list has two meanings: the measurement is done and no app stands out, or there is
    // no measurement yet. The note tells them apart, and is empty as soon as there are rows.
    const QString note =
        rows.isEmpty() ? (model_.measured(*detail) ? tr("Keine App fällt auf.") : tr("Wird gemessen ..."))
                       : QString();
    return {{QStringLiteral("title"), title}, {QStringLiteral("rows"), rows}, {QStringLiteral("note"), note}};
}

// Each figure appears only if its reading exists, so the list may be empty. Battery, drive and
// temperature come from the model itself and show up even before the first snapshot; only the
// uptime needs one.
QVariantMap MenuBarView::health() const {
    const auto& snapshot = model_.monitor().snapshot();
    QVariantList figures;
    if (const auto& battery = model_.battery()) {
        if (battery->condition) {
            const bool service = *battery->condition == BatteryHealth::Condition::serviceRecommended;
            figures.append(
                figure(tr("Akku"), service ? tr("Service empfohlen") : tr("Normal"), "battery.100", service));
        }
        if (battery->cycles)
            figures.append(figure(tr("Ladezyklen"), LocaleNumbers::number(*battery->cycles, 0),
                                  "arrow.triangle.2.circlepath", false));
    }
    // Where no profiler names the drive's status, the kernel's SMART log alone tells its state.
    if (const auto& drive = model_.drive(); drive && (drive->status || drive->wear)) {
        // Either source is enough to raise attention. An empty status compares unequal to failing,
        // so a drive known only by its wear log is judged by that log alone.
        const bool attention =
            drive->status == DriveHealth::Status::failing || (drive->wear && drive->wear->hasWarning);
        // A reported fault hides the wear. Otherwise a percentageUsed of 7 becomes 0.07 and is
        // written as 7 %.
        QString value = attention      ? tr("Fehler gemeldet")
                        : !drive->wear ? tr("In Ordnung")
                                       : tr("In Ordnung, %1 abgenutzt")
                                             .arg(MenuBarTexts::percent(drive->wear->percentageUsed / 100.0));
        figures.append(figure(tr("SSD"), value, "internaldrive", attention));
    }
    if (const auto temperature = model_.cpuTemperature())
        figures.append(
            figure(tr("CPU-Temperatur"), MenuBarTexts::celsius(*temperature), "thermometer.medium", false));
    bool restart = false;
    if (snapshot && snapshot->bootTime) {
        // Up for 8 days and 5 hours gives 709200 s: above the limit of 604800 s, so `restart` is
        // set, and the text names 8 whole days.
        const auto up = std::chrono::duration_cast<std::chrono::seconds>(hooks_.now() - *snapshot->bootTime);
        restart = up >= restartAfter;
        figures.append(
            figure(tr("Seit dem Neustart"), MenuBarTexts::uptime(up), "clock.arrow.circlepath", restart));
    }
    return {{QStringLiteral("figures"), figures}, {QStringLiteral("restart"), restart}};
}

// The url in each row is also its handle: QML hands it back to eject(), confirmEject() or
// cancelEject(), and volume() finds the entry by it.
QVariantList MenuBarView::volumes() const {
    QVariantList list;
    for (const auto& volume : model_.volumes()) {
        QVariantMap row{{QStringLiteral("url"), QString::fromStdString(volume.url.string())},
                        {QStringLiteral("name"), text(volume.name)},
                        {QStringLiteral("ejecting"), model_.ejecting().contains(volume.url)}};
        // Needs both numbers; with one missing the row has no size text at all.
        if (volume.total && volume.available)
            row[QStringLiteral("sizeText")] =
                tr("%1 von %2 frei").arg(bytes(*volume.available), bytes(*volume.total));
        // Present while the model waits for an answer about the other volumes on the same drive.
        // confirmEject() and cancelEject() are the two answers.
        if (const auto question = model_.ejectQuestions().find(volume.url);
            question != model_.ejectQuestions().end()) {
            QStringList names;
            for (const auto& other : question->second)
                names.append(text(other.name));
            row[QStringLiteral("question")] =
                tr("Auf derselben Platte: %1. Beim Auswerfen werden sie ebenfalls ausgeworfen.")
                    .arg(MenuBarTexts::joined(names));
        }
        if (const auto problem = model_.ejectProblems().find(volume.url);
            problem != model_.ejectProblems().end())
            row[QStringLiteral("problem")] = text(problem->second);
        list.append(row);
    }
    return list;
}

// Shared by hints() and storageGoesRight(), so that the hint and the layout agree. A size not yet
// known shows nothing; a size equal to the threshold already shows.
bool MenuBarView::showsTrashSize() const {
    const auto size = model_.trashSize();
    const std::int64_t threshold =
        settings_ ? settings_->trashThreshold() : AlertThresholds::trashSizeDefault;
    return size && *size >= threshold;
}

QVariantMap MenuBarView::hints() const {
    QVariantMap hints;
    const auto& apps = model_.trashApps();
    if (!apps.empty()) {
        QStringList names;
        for (const auto& name : apps)
            names.append(text(name));
        hints[QStringLiteral("appsText")] =
            names.size() == 1
                ? tr("App im Papierkorb: %1").arg(IsolatedText::name(names.first()))
                : tr("Apps im Papierkorb: %1").arg(IsolatedText::joined(names, QStringLiteral(", ")));
    }
    // showsTrashSize() is true only when the size is known, which is what allows the dereference
    // here.
    if (showsTrashSize())
        hints[QStringLiteral("sizeText")] = tr("Papierkorb: %1").arg(bytes(*model_.trashSize()));
    return hints;
}

// Every state sets `state`; the other keys belong to the failed or done state alone.
QVariantMap MenuBarView::speed() const {
    const auto& speed = model_.speed();
    QVariantMap map;
    switch (speed.state) {
    case MenuBarModel::Speed::State::idle:
        map[QStringLiteral("state")] = QStringLiteral("idle");
        break;
    case MenuBarModel::Speed::State::running:
        map[QStringLiteral("state")] = QStringLiteral("running");
        break;
    case MenuBarModel::Speed::State::failed:
        map[QStringLiteral("state")] = QStringLiteral("failed");
        map[QStringLiteral("message")] = text(speed.message);
        break;
    case MenuBarModel::Speed::State::done: {
        // Read without a check: the model must have set the result by the time it reports done.
        const auto& result = *speed.result;
        map[QStringLiteral("state")] = QStringLiteral("done");
        map[QStringLiteral("download")] = MenuBarTexts::megabits(result.downloadBitsPerSecond);
        map[QStringLiteral("upload")] = MenuBarTexts::megabits(result.uploadBitsPerSecond);
        // The key is missing in two cases: the test measured no latency, or
        // MenuBarTexts::latency() cannot write the value, such as an infinite one.
        if (result.latencyMilliseconds)
            if (const auto latency = MenuBarTexts::latency(*result.latencyMilliseconds))
                map[QStringLiteral("latency")] = *latency;
        map[QStringLiteral("verdict")] = MenuBarTexts::verdict(result.verdict());
        map[QStringLiteral("slow")] = result.verdict() == NetworkQualityResult::Verdict::slow;
        break;
    }
    }
    return map;
}

// True only when there are no volumes, trashed apps or trash size to show. Whatever changes one of
// these inputs must emit layoutChanged, as the constructor does for volumes, trash and threshold.
bool MenuBarView::storageGoesRight() const {
    return model_.volumes().empty() && model_.trashApps().empty() && !showsTrashSize();
}

// Driven by the panel's visibility probe, not by its open and close calls.
void MenuBarView::setVisible(bool visible) {
    model_.setVisible(visible);
}

// Returns a copy, so an action does not hold on to an entry of the model's list. A volume that has
// gone since QML drew its row gives nothing, and the three eject actions below then do nothing.
std::optional<ExternalVolume> MenuBarView::volume(const QString& url) const {
    for (const auto& volume : model_.volumes())
        if (volume.url == fs::path(url.toStdString())) return volume;
    return std::nullopt;
}

void MenuBarView::eject(const QString& url) {
    if (const auto found = volume(url)) model_.startEject(*found, std::nullopt);
}

void MenuBarView::confirmEject(const QString& url) {
    if (const auto found = volume(url)) model_.confirmEject(*found);
}

void MenuBarView::cancelEject(const QString& url) {
    if (const auto found = volume(url)) model_.cancelEject(*found);
}

// Looks among all the model's apps, not just the rows shown. A bundle path that is no longer
// listed quits nothing.
void MenuBarView::quitApp(const QString& bundle) {
    for (const auto& app : model_.apps())
        if (app.bundle == fs::path(bundle.toStdString())) model_.quit(app);
}

void MenuBarView::startSpeedTest() {
    model_.startSpeedTest();
}

void MenuBarView::cancelSpeedTest() {
    model_.cancelSpeedTest();
}

// An empty name asks for the window without choosing an area. A name that is not recognised ends
// the same way.
void MenuBarView::show(const QString& area) {
    auto chosen = area.isEmpty() ? std::nullopt : appAreaFromString(area.toStdString());
    // An area this build does not offer opens the window as it is.
    if (chosen && !isAvailable(*chosen)) chosen.reset();
    hooks_.show(chosen);
}

void MenuBarView::quit() {
    hooks_.quit();
}

// Each bundle's icon is looked up once and then served from the map, since QML may ask for it
// again whenever the rows are rebuilt. Nothing here removes an entry, so the first result stays in
// use.
QString MenuBarView::icon(const QString& bundle) {
    const auto found = icons_.find(bundle);
    if (found != icons_.end()) return found->second;
    return icons_[bundle] = AppIcon::of(fs::path(bundle.toStdString()));
}

} // namespace kestrane::ui
