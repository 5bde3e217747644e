#pragma once

#include "app/kit/JobModel.h"
#include "app/storage/RowList.h"
#include "engine/cleanup/HeldContext.h"
#include "engine/cleanup/ScanJob.h"
#include "engine/storage/DirectoryIndex.h"
#include "engine/storage/StorageComparison.h"
#include "engine/storage/StorageHistory.h"
#include "engine/storage/StorageSnapshot.h"
#include "engine/storage/SystemData.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace kestrane::ui {

// What a measurement reads besides the index; tests substitute them. Empty ones are the live
// readings.
struct StorageReadings {
    std::function<std::chrono::system_clock::time_point()> now;
    std::function<std::optional<std::int64_t>()> freeSpace;
    std::function<bool(const std::filesystem::path& home)> fullAccess;
    std::function<std::vector<SystemDataPart>(std::stop_token)> systemData;
    std::optional<StorageHistory::Calendar> calendar;
    // What changed from one snapshot to the other; runs on a worker.
    std::function<std::vector<StorageChange>(const StorageSnapshot& from, const StorageSnapshot& to)> compare;
};

// The storage overview: measures the home folder, keeps one snapshot per measurement in the
// storage history, picks the earlier snapshot to compare the newest with, lists what changed and
// reads the parts of System Data. It reads and records only. Every reading of the disk runs on a
// worker, the Full Disk Access probe included.
class StorageModel : public kestrane::ui::JobModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The workspace builds the storage model.")
    Q_PROPERTY(qint64 filesSeen READ filesSeen NOTIFY filesSeenChanged)
    Q_PROPERTY(QString progressText READ progressText NOTIFY filesSeenChanged)
    Q_PROPERTY(bool isReadingParts READ isReadingParts NOTIFY isReadingPartsChanged)
    Q_PROPERTY(int snapshotCount READ snapshotCount NOTIFY historyChanged)
    Q_PROPERTY(int sampleCount READ sampleCount NOTIFY historyChanged)
    // The picker's options: the earlier snapshots, newest first, and the one compared with.
    Q_PROPERTY(QStringList earlierTitles READ earlierTitles NOTIFY historyChanged)
    Q_PROPERTY(int comparedPosition READ comparedPosition NOTIFY historyChanged)
    Q_PROPERTY(bool hasComparison READ hasComparison NOTIFY historyChanged)
    Q_PROPERTY(QString summary READ summary NOTIFY historyChanged)
    Q_PROPERTY(bool accessDiffers READ accessDiffers NOTIFY historyChanged)
    Q_PROPERTY(bool leavesOutFolders READ leavesOutFolders NOTIFY historyChanged)
    // The change list is being worked out for the snapshots shown.
    Q_PROPERTY(bool isComparing READ isComparing NOTIFY isComparingChanged)
    // {path, grown, amount, url} per change.
    Q_PROPERTY(kestrane::ui::RowList* changeList READ changeList CONSTANT)
    // {id, title, detail, value, measured} per part.
    Q_PROPERTY(kestrane::ui::RowList* partList READ partList CONSTANT)
    // The chart: {x (ms since 1970), y (free GB)} per sample; the y axis' ticks {value, label}.
    Q_PROPERTY(QVariantList chartPoints READ chartPoints NOTIFY historyChanged)
    Q_PROPERTY(QVariantList chartTicks READ chartTicks NOTIFY historyChanged)

public:
    explicit StorageModel(HeldContext context, StorageReadings readings = {}, QObject* parent = nullptr);
    ~StorageModel() override;

    const ScanContext& context() const { return context_; }
    const std::vector<StorageSnapshot>& snapshots() const { return snapshots_; }
    const std::vector<FreeSpaceSample>& samples() const { return samples_; }
    const std::vector<SystemDataPart>& parts() const { return parts_; }
    bool isReadingParts() const { return isReadingParts_; }
    qint64 filesSeen() const { return filesSeen_; }
    const std::optional<StorageSnapshot::Date>& baseline() const { return baseline_; }
    void setBaseline(std::optional<StorageSnapshot::Date> baseline);

    std::optional<StorageSnapshot> compared() const;
    // The comparison of the snapshots shown, worked out on the calling thread.
    std::vector<StorageChange> changes() const;

    // One measurement through the job; a running one is cancelled first.
    Q_INVOKABLE void measure();
    ScanJob::Scan measurement();
    // Stores the snapshot of a home index, then reloads the lists; `done` on the GUI thread.
    void record(std::shared_ptr<const DirectoryIndex> index, std::function<void()> done = {});
    void load(std::function<void()> done = {});
    void readSystemData(std::stop_token stop = {}, std::function<void()> done = {});
    // The screen came into view: loads the history and, while no parts are known, System Data.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void compareWith(int position);

    int snapshotCount() const { return static_cast<int>(snapshots_.size()); }
    int sampleCount() const { return static_cast<int>(samples_.size()); }
    QString progressText() const;
    QStringList earlierTitles() const;
    int comparedPosition() const;
    bool hasComparison() const { return compared().has_value(); }
    QString summary() const;
    bool accessDiffers() const;
    bool leavesOutFolders() const;
    bool isComparing() const { return isComparing_; }
    RowList* changeList() const { return changeList_; }
    RowList* partList() const { return partList_; }
    QVariantList chartPoints() const;
    QVariantList chartTicks() const;

signals:
    void filesSeenChanged();
    void isReadingPartsChanged();
    void historyChanged();
    void partsChanged();
    void isComparingChanged();

private:
    void run(std::stop_token stop, ScanJob::Done done);
    void setFilesSeen(qint64 count);
    void setIsReadingParts(bool reading);
    void setHistory(StorageHistory::Contents contents);
    void setParts(std::vector<SystemDataPart> parts);
    // Works out the change list on a worker: a stored history may be large.
    void updateChanges();
    void setChanges(const std::vector<StorageChange>& changes);
    void setIsComparing(bool comparing);
    // The earlier snapshots, newest first.
    std::vector<const StorageSnapshot*> earlier() const;

    HeldContext heldContext_;
    const ScanContext& context_;
    StorageReadings readings_;
    std::vector<StorageSnapshot> snapshots_;
    std::vector<FreeSpaceSample> samples_;
    std::vector<SystemDataPart> parts_;
    bool isReadingParts_ = false;
    bool isComparing_ = false;
    qint64 filesSeen_ = 0;
    std::optional<StorageSnapshot::Date> baseline_;
    int scanNumber_ = 0;
    int partsNumber_ = 0;
    int comparisonNumber_ = 0;
    RowList* changeList_;
    RowList* partList_;
};

} // namespace kestrane::ui
