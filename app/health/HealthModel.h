#pragma once

#include "app/kit/JobModel.h"
#include "engine/cleanup/HeldContext.h"
#include "engine/monitors/MacHealth.h"
#include "engine/monitors/PerformanceDiagnosis.h"
#include "engine/monitors/SpeedTest.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>

namespace kestrane {
class PreferenceStore;
} // namespace kestrane

namespace kestrane::ui {

// Where the health page's readings come from; each blocks and runs on a worker thread.
struct HealthReaders {
    // The suite's folder in the user's cache: it lies on the home's disk, where the temporary
    // folders are often in memory and would measure that.
    static std::filesystem::path speedTestFolder(const std::filesystem::path& home);
    // The full-size test in the folder, made (owner only) when missing.
    static SpeedTestResult liveSpeedTest(const std::filesystem::path& folder, std::stop_token stop);
    // The diagnosis; the token ends its pause early.
    static std::optional<PerformanceDiagnosis> liveDiagnosis(std::stop_token stop);

    std::function<std::optional<BatteryHealth>()> battery = [] { return MacHealth::battery(); };
    std::function<std::optional<DriveHealth>()> drive = [] { return MacHealth::drive(); };
    std::function<Thermals()> thermals = [] { return MacHealth::thermals(); };
    // Measures the disk that holds the folder; throws SpeedTestError, and stops at the next block
    // once the token is stopped.
    std::function<SpeedTestResult(const std::filesystem::path& folder, std::stop_token)> speedTest =
        &HealthReaders::liveSpeedTest;
    // Absent when the process table cannot be read.
    std::function<std::optional<PerformanceDiagnosis>(std::stop_token)> diagnosis =
        &HealthReaders::liveDiagnosis;
};

// The state of the machine's health page: the last battery, drive and temperature readings, the
// disk speed test's result or failure, and the performance diagnosis. Every reading runs on a
// worker thread and comes back queued; the speed test runs as the job's scan, so cancelling the
// job stops it within one block. Every property notifies only when its value changes, so a
// temperature refresh that reads the same values redraws nothing. GUI thread only.
class HealthModel : public kestrane::ui::JobModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The workspace builds the health model.")
    Q_PROPERTY(bool hasLoaded READ hasLoaded NOTIFY hasLoadedChanged)
    // The rows of a group, each "title", "value" and "attention".
    Q_PROPERTY(bool hasBattery READ hasBattery NOTIFY batteryChanged)
    Q_PROPERTY(QVariantList batteryRows READ batteryRows NOTIFY batteryChanged)
    Q_PROPERTY(bool hasDrive READ hasDrive NOTIFY driveChanged)
    Q_PROPERTY(QVariantList driveRows READ driveRows NOTIFY driveChanged)
    // The drive reports a failure or its SMART log a critical warning.
    Q_PROPERTY(bool driveWarns READ driveWarns NOTIFY driveChanged)
    Q_PROPERTY(bool hasSpeed READ hasSpeed NOTIFY speedChanged)
    Q_PROPERTY(QVariantList speedRows READ speedRows NOTIFY speedChanged)
    Q_PROPERTY(QString speedFailure READ speedFailureText NOTIFY speedFailureChanged)
    Q_PROPERTY(bool hasSpeedFailure READ hasSpeedFailure NOTIFY speedFailureChanged)
    Q_PROPERTY(bool hasThermals READ hasThermals NOTIFY thermalsChanged)
    Q_PROPERTY(QVariantList thermalRows READ thermalRows NOTIFY thermalsChanged)
    Q_PROPERTY(bool hasDiagnosis READ hasDiagnosis NOTIFY diagnosisChanged)
    // The busy processes, then the idle virtual machines; every row needs attention.
    Q_PROPERTY(QVariantList diagnosisRows READ diagnosisRows NOTIFY diagnosisChanged)
    Q_PROPERTY(bool hasBusyProcesses READ hasBusyProcesses NOTIFY diagnosisChanged)
    Q_PROPERTY(bool hasIdleMachines READ hasIdleMachines NOTIFY diagnosisChanged)
    Q_PROPERTY(bool hasDiagnosed READ hasDiagnosed NOTIFY hasDiagnosedChanged)
    Q_PROPERTY(bool isDiagnosing READ isDiagnosing NOTIFY isDiagnosingChanged)

public:
    using Readers = HealthReaders;

    HealthModel(HeldContext context, QObject* parent = nullptr, Readers readers = {});
    ~HealthModel() override;

    const ScanContext& context() const { return *context_; }
    const std::optional<BatteryHealth>& battery() const { return battery_; }
    const std::optional<DriveHealth>& drive() const { return drive_; }
    const Thermals& thermals() const { return thermals_; }
    const std::optional<SpeedTestResult>& speed() const { return speed_; }
    const std::optional<QString>& speedFailure() const { return speedFailure_; }
    const std::optional<PerformanceDiagnosis>& diagnosis() const { return diagnosis_; }
    bool hasLoaded() const { return hasLoaded_; }
    bool hasDiagnosed() const { return hasDiagnosed_; }
    bool isDiagnosing() const { return isDiagnosing_; }

    // Reads battery, drive and then the temperatures, and marks the page loaded; `done` follows.
    // Runs to its end once started.
    void load(std::function<void()> done);
    // Reads the performance diagnosis unless one runs already. A stopped token drops its result
    // and leaves `hasDiagnosed` as it was.
    void diagnose(std::stop_token stop);
    // The speed test as the job runs it.
    ScanJob::Scan speedAction();
    // Each speed test first notes its folder in `store` under speedTestFolderKey, so the next start
    // of the app finds what a test killed with the app left there.
    void keepSpeedTestFolderIn(PreferenceStore* store) { speedTestFolderStore_ = store; }
    static constexpr std::string_view speedTestFolderKey = "SpeedTestFolder";
    // The folder of the last speed test as the store notes it: where the app's start removes what
    // a test killed with the app left (MacHealth::removeLeftoverSpeedTests).
    static std::optional<std::filesystem::path> lastSpeedTestFolder(const PreferenceStore& store);

    bool hasBattery() const { return battery_.has_value(); }
    QVariantList batteryRows() const;
    bool hasDrive() const { return drive_.has_value(); }
    QVariantList driveRows() const;
    bool driveWarns() const;
    bool hasSpeed() const { return speed_.has_value(); }
    QVariantList speedRows() const;
    QString speedFailureText() const { return speedFailure_.value_or(QString()); }
    bool hasSpeedFailure() const { return speedFailure_.has_value(); }
    bool hasThermals() const { return !thermals_.isEmpty(); }
    QVariantList thermalRows() const;
    bool hasDiagnosis() const { return diagnosis_.has_value(); }
    QVariantList diagnosisRows() const;
    bool hasBusyProcesses() const { return diagnosis_ && !diagnosis_->busy.empty(); }
    bool hasIdleMachines() const { return diagnosis_ && !diagnosis_->idleMachines.empty(); }

    Q_INVOKABLE void load() { load({}); }
    Q_INVOKABLE void readThermals();
    // Starts the speed test as the job's scan; the job's cancel stops it.
    Q_INVOKABLE void measureSpeed();
    // "Erneut lesen": a diagnosis that the page's closing does not stop.
    Q_INVOKABLE void diagnoseAgain() { diagnose({}); }
    // The page was shown: the first readings and the diagnosis start while they are still due.
    // Its closing stops the diagnosis it started; a started load still ends.
    Q_INVOKABLE void pageShown();
    Q_INVOKABLE void pageClosed();

signals:
    void hasLoadedChanged();
    void batteryChanged();
    void driveChanged();
    void speedChanged();
    void speedFailureChanged();
    void thermalsChanged();
    void diagnosisChanged();
    void hasDiagnosedChanged();
    void isDiagnosingChanged();

private:
    void setBattery(std::optional<BatteryHealth> battery);
    void setDrive(std::optional<DriveHealth> drive);
    void setThermals(Thermals thermals);
    void setSpeed(SpeedTestResult speed);
    void setSpeedFailure(std::optional<QString> failure);
    void setDiagnosis(std::optional<PerformanceDiagnosis> diagnosis);
    void setHasDiagnosed();
    void setIsDiagnosing(bool diagnosing);

    HeldContext context_;
    // Shared with the workers, which may outlive the model.
    std::shared_ptr<const Readers> readers_;
    std::optional<BatteryHealth> battery_;
    std::optional<DriveHealth> drive_;
    Thermals thermals_;
    bool hasLoaded_ = false;
    std::optional<SpeedTestResult> speed_;
    std::optional<QString> speedFailure_;
    std::optional<PerformanceDiagnosis> diagnosis_;
    bool hasDiagnosed_ = false;
    bool isDiagnosing_ = false;
    // Stopped when the page closes.
    std::stop_source pageStop_;
    PreferenceStore* speedTestFolderStore_ = nullptr;
};

} // namespace kestrane::ui
