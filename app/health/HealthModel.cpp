/*
 * Reads the machine's health figures on worker threads, keeps the last readings and turns them
 * into rows of title, value and attention for the page. Showing the page starts a load and a
 * diagnosis while they are still due; a worker calls a reader, and its result comes back to the
 * GUI thread, where a setter stores it and notifies on a change. The speed test takes another
 * path: it runs as the job's scan and ends by calling the job's done. Workers hold the shared
 * readers and callbacks a weak pointer to the model, so either side may finish first. A stop
 * token, renewed at each closing of the page, drops a diagnosis nobody is waiting for.
 */
#include "app/health/HealthModel.h"

#include "app/core/settings/PreferenceStore.h"
#include "app/health/HealthFigures.h"
#include "engine/foundation/ByteCount.h"
#include "platform/PrivateFolder.h"
#include "platform/UserFolders.h"

#include <QPointer>
#include <QVariantMap>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <utility>

namespace kestrane::ui {

namespace {

namespace fs = std::filesystem;
namespace figures = healthfigures;

// The keys are the ones the page's rows are read by; attention stays false unless the caller marks
// the row.
QVariantMap row(const QString& title, const QString& value, bool attention = false) {
    return {{"title", title}, {"value", value}, {"attention", attention}};
}

QString bytes(std::int64_t count) {
    return QString::fromStdString(formattedBytes(count));
}

// A whole figure of a reading; "–" for one that has no whole number.
QString wholeInteger(double value) {
    // Rounding comes first because a reading may be infinite or not a number, which no integer can
    // hold: 5.5 gives 6, an infinite value the dash.
    const auto whole = figures::rounded(value);
    return whole ? figures::integer(*whole) : QStringLiteral("–");
}

// Expects a value already scaled to percent: 86.6 gives 87, while a share of 0.866 would give 1.
QString wholePercent(double value) {
    const auto whole = figures::rounded(value);
    return whole ? figures::percent(*whole) : QStringLiteral("–");
}

// What a speed test left for the page: its result, or the text of its failure; neither when it
// was cancelled.
struct SpeedOutcome {
    std::optional<SpeedTestResult> result;
    std::optional<std::string> failure;
};

} // namespace

// The readers move into a shared constant object, so that a worker can keep its own reference past
// the model's end.
HealthModel::HealthModel(HeldContext context, QObject* parent, Readers readers)
    : JobModel(parent), context_(std::move(context)),
      readers_(std::make_shared<const Readers>(std::move(readers))) {}

// Ends the pause of a diagnosis the page started, so its worker does not wait on for a model that
// is gone. Results still on their way find the weak pointer empty.
HealthModel::~HealthModel() {
    pageStop_.request_stop();
}

fs::path HealthReaders::speedTestFolder(const fs::path& home) {
    return UserFolders::cacheHome(home) / "Kestrane";
}

// Blocks for the length of the test. A folder that cannot be held as private is reported as a
// SpeedTestError, so its message reaches the page like any other failure of the test.
SpeedTestResult HealthReaders::liveSpeedTest(const fs::path& folder, std::stop_token stop) {
    // The suite's cache folder, only where it is the user's own: the test's file never goes into
    // another account's folder or one others may change.
    if (const PrivateFolder held = PrivateFolder::hold(folder, true); !held.held())
        throw SpeedTestError::failed(held.message());
    return MacHealth::speedTest(folder, MacHealth::speedTestBytes, MacHealth::speedTestReserve,
                                MacHealth::speedTestBlock, std::move(stop));
}

std::optional<PerformanceDiagnosis> HealthReaders::liveDiagnosis(std::stop_token stop) {
    // The pause between the two readings of a virtual machine, on the monotonic clock; a stop
    // ends it early.
    const auto pause = [stop](double seconds) {
        // Nothing ever notifies this condition: the wait ends when the time is up or the token is
        // stopped. The predicate stays false so that a spurious wakeup does not shorten the pause.
        std::mutex lock;
        std::condition_variable_any woken;
        std::unique_lock held(lock);
        woken.wait_for(held, stop, std::chrono::duration<double>(seconds), [] { return false; });
    };
    return PerformanceDiagnosis::read(pause);
}

// Works in two trips to a worker: battery and drive are stored and shown first, then the
// temperatures are read. The page counts as loaded after the second trip, and `done` runs last,
// when all three readings are in place. If the model is gone by either return, the chain ends
// there and `done` is not called.
void HealthModel::load(std::function<void()> done) {
    QPointer<HealthModel> self(this);
    auto readers = readers_;
    offThread([readers] { return std::pair(readers->battery(), readers->drive()); },
              [self, readers, done = std::move(done)](auto pair) mutable {
                  if (!self) return;
                  // A reader that failed outright read nothing.
                  self->setBattery(pair ? std::move(pair->first) : std::nullopt);
                  self->setDrive(pair ? std::move(pair->second) : std::nullopt);
                  self->offThread([readers] { return readers->thermals(); },
                                  [self, done = std::move(done)](std::optional<Thermals> thermals) {
                                      if (!self) return;
                                      // A failed read clears the temperatures here, whereas
                                      // readThermals keeps the earlier ones.
                                      self->setThermals(thermals.value_or(Thermals{}));
                                      if (!self->hasLoaded_) {
                                          self->hasLoaded_ = true;
                                          emit self->hasLoadedChanged();
                                      }
                                      if (done) done();
                                  });
              });
}

// The refresh of the temperatures alone. A failed read keeps the last values in view, and
// hasLoaded is left as it is.
void HealthModel::readThermals() {
    QPointer<HealthModel> self(this);
    offThread([readers = readers_] { return readers->thermals(); },
              [self](std::optional<Thermals> thermals) {
                  if (self && thermals) self->setThermals(std::move(*thermals));
              });
}

// The returned scan may start after the model is gone; it then reports done at once, so the job
// does not stay busy.
ScanJob::Scan HealthModel::speedAction() {
    QPointer<HealthModel> self(this);
    return [self](std::stop_token stop, ScanJob::Done done) {
        if (!self) return done();
        // The earlier result stays in view until a new one replaces it.
        self->setSpeedFailure(std::nullopt);
        const fs::path folder = HealthReaders::speedTestFolder(self->context_.places().home);
        // Noted before the worker starts: if the app is killed during the test, the next start
        // still finds the folder to tidy.
        if (self->speedTestFolderStore_)
            self->speedTestFolderStore_->set(PreferenceValue(folder.string()), speedTestFolderKey);
        self->offThread(
            [readers = self->readers_, folder, stop]() -> SpeedOutcome {
                // Failures are turned into a value on the worker, so the callback can tell a
                // message to show from a cancellation, which leaves both fields empty.
                try {
                    return {readers->speedTest(folder, stop), std::nullopt};
                } catch (const SpeedTestError& error) {
                    if (error.kind() == SpeedTestError::Kind::cancelled) return {};
                    return {std::nullopt, std::string(error.what())};
                } catch (const std::exception&) {
                    return {};
                }
            },
            [self, done](std::optional<SpeedOutcome> outcome) {
                if (self && outcome) {
                    if (outcome->result) self->setSpeed(*outcome->result);
                    if (outcome->failure) self->setSpeedFailure(QString::fromStdString(*outcome->failure));
                }
                // Called whether or not the model still lives and whatever the outcome, since the
                // job waits for it to end the scan.
                done();
            });
    };
}

// A relative or empty path counts as absent, because it would be resolved against whatever folder
// the app was started in, and leftovers are removed there.
std::optional<fs::path> HealthModel::lastSpeedTestFolder(const PreferenceStore& store) {
    const auto folder = store.string(speedTestFolderKey);
    if (!folder || !fs::path(*folder).is_absolute()) return std::nullopt;
    return fs::path(*folder);
}

void HealthModel::measureSpeed() {
    job().start(speedAction());
}

// The flag is set before the worker starts and cleared in the callback, both on the GUI thread, so
// a second request in between returns without starting another read.
void HealthModel::diagnose(std::stop_token stop) {
    if (isDiagnosing_) return;
    setIsDiagnosing(true);
    QPointer<HealthModel> self(this);
    offThread([readers = readers_, stop] { return readers->diagnosis(stop); },
              [self, stop](std::optional<std::optional<PerformanceDiagnosis>> read) {
                  if (!self) return;
                  // A stopped diagnosis stores nothing and leaves hasDiagnosed false, so a later
                  // showing of the page starts it again.
                  if (!stop.stop_requested()) {
                      // A reader that failed outright could not read the processes either.
                      self->setDiagnosis(read ? std::move(*read) : std::nullopt);
                      self->setHasDiagnosed();
                  }
                  // Cleared after a stop too; otherwise each later request would return at the
                  // check above.
                  self->setIsDiagnosing(false);
              });
}

void HealthModel::pageShown() {
    if (!hasLoaded_) load({});
    if (!hasDiagnosed_) diagnose(pageStop_.get_token());
}

// A stop source cannot be reset once stopped. Without a new one, the next showing would start its
// diagnosis with a stopped token and drop the result.
void HealthModel::pageClosed() {
    pageStop_.request_stop();
    pageStop_ = std::stop_source();
}

// Like the setters below, it compares first and emits after storing, so a handler that reads the
// property gets the new value.
void HealthModel::setBattery(std::optional<BatteryHealth> battery) {
    if (battery == battery_) return;
    battery_ = std::move(battery);
    emit batteryChanged();
}

void HealthModel::setDrive(std::optional<DriveHealth> drive) {
    if (drive == drive_) return;
    drive_ = std::move(drive);
    emit driveChanged();
}

void HealthModel::setThermals(Thermals thermals) {
    if (thermals == thermals_) return;
    thermals_ = std::move(thermals);
    emit thermalsChanged();
}

void HealthModel::setSpeed(SpeedTestResult speed) {
    if (speed_ == speed) return;
    speed_ = speed;
    emit speedChanged();
}

void HealthModel::setSpeedFailure(std::optional<QString> failure) {
    if (failure == speedFailure_) return;
    speedFailure_ = std::move(failure);
    emit speedFailureChanged();
}

void HealthModel::setDiagnosis(std::optional<PerformanceDiagnosis> diagnosis) {
    if (diagnosis == diagnosis_) return;
    diagnosis_ = std::move(diagnosis);
    emit diagnosisChanged();
}

void HealthModel::setHasDiagnosed() {
    if (hasDiagnosed_) return;
    hasDiagnosed_ = true;
    emit hasDiagnosedChanged();
}

void HealthModel::setIsDiagnosing(bool diagnosing) {
    if (diagnosing == isDiagnosing_) return;
    isDiagnosing_ = diagnosing;
    emit isDiagnosingChanged();
}

// A figure the battery does not report gets no row. The cycles stand last and name the design
// figure when it is known, as in "312 von 1.000" in a German locale.
QVariantList HealthModel::batteryRows() const {
    QVariantList rows;
    if (!battery_) return rows;
    if (battery_->condition) {
        const bool service = *battery_->condition == BatteryHealth::Condition::serviceRecommended;
        rows << row(tr("Akkuzustand"), service ? tr("Service empfohlen") : tr("Normal"), service);
    }
    if (battery_->maximumCapacity)
        rows << row(tr("Höchstkapazität"), figures::percent(*battery_->maximumCapacity));
    if (!battery_->cycles) return rows;
    QString cycles = figures::integer(*battery_->cycles);
    if (battery_->designCycles) cycles += tr(" von ") + figures::integer(*battery_->designCycles);
    rows << row(tr("Ladezyklen"), cycles);
    return rows;
}

QVariantList HealthModel::driveRows() const {
    QVariantList rows;
    if (!drive_) return rows;
    if (drive_->model) rows << row(tr("Modell"), QString::fromStdString(*drive_->model));
    if (drive_->status) {
        const bool failing = *drive_->status == DriveHealth::Status::failing;
        rows << row(tr("S.M.A.R.T.-Status"), failing ? tr("Fehler gemeldet") : tr("In Ordnung"), failing);
    }
    if (const auto& wear = drive_->wear) {
        // Wear is marked from 90 percent on. The spare is marked once it has fallen to the drive's
        // own threshold: with a threshold of 10, a spare of 10 is marked and 11 is not.
        rows << row(tr("Abnutzung"), figures::percent(wear->percentageUsed), wear->percentageUsed >= 90)
             << row(tr("Reserve"), figures::percent(wear->availableSpare),
                    wear->availableSpare <= wear->spareThreshold)
             << row(tr("Geschrieben"), bytes(wear->bytesWritten))
             << row(tr("Gelesen"), bytes(wear->bytesRead))
             << row(tr("Betriebsstunden"), figures::integer(wear->powerOnHours));
    }
    return rows;
}

bool HealthModel::driveWarns() const {
    if (!drive_) return false;
    // An absent status does not equal failing, so a drive without one warns only through its wear
    // log.
    return drive_->status == DriveHealth::Status::failing || (drive_->wear && drive_->wear->hasWarning);
}

QVariantList HealthModel::speedRows() const {
    if (!speed_) return {};
    return {row(tr("Schreibgeschwindigkeit"), figures::rate(speed_->writeBytesPerSecond)),
            row(tr("Lesegeschwindigkeit"), figures::rate(speed_->readBytesPerSecond))};
}

QVariantList HealthModel::thermalRows() const {
    QVariantList rows;
    // Pointers into the stored readings fix the order of the rows; a sensor without a value is
    // left out.
    const std::pair<QString, const std::optional<double>*> temperatures[] = {
        {tr("CPU"), &thermals_.cpu}, {tr("Akku"), &thermals_.battery}, {tr("SSD"), &thermals_.ssd}};
    for (const auto& [title, value] : temperatures)
        if (*value) rows << row(title, figures::temperature(**value));
    // Fans are numbered from 1 for the reader, so index 0 becomes "Lüfter 1".
    for (std::size_t index = 0; index < thermals_.fans.size(); ++index)
        rows << row(tr("Lüfter ") + figures::integer(static_cast<std::int64_t>(index + 1)),
                    figures::fanSpeed(thermals_.fans[index].rpm));
    return rows;
}

QVariantList HealthModel::diagnosisRows() const {
    QVariantList rows;
    if (!diagnosis_) return rows;
    // The load is a share of one core: 0.87 is written as 87 percent, and a process busy on two
    // cores as 200.
    for (const PerformanceDiagnosis::BusyProcess& busy : diagnosis_->busy)
        rows << row(QString::fromStdString(busy.name),
                    tr("im Schnitt ") + wholePercent(busy.averageLoad * 100) + tr(" eines Kerns seit ") +
                        wholeInteger(busy.hours) + tr(" Std."),
                    true);
    // The footprint is unsigned and the byte count signed. Capping it at the largest signed value
    // before the cast keeps a huge footprint from turning negative.
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    for (const PerformanceDiagnosis::IdleMachine& machine : diagnosis_->idleMachines)
        rows << row(machine.owner ? tr("Virtuelle Maschine von ") + QString::fromStdString(*machine.owner)
                                  : tr("Virtuelle Maschine"),
                    bytes(static_cast<std::int64_t>(std::min(machine.footprint, largest))) + tr(", untätig"),
                    true);
    return rows;
}

} // namespace kestrane::ui
