#pragma once

#include "app/kit/ConfirmationPrompt.h"
#include "app/kit/ConfirmedAction.h"
#include "app/kit/FileFilter.h"
#include "app/kit/FileFilterModel.h"
#include "app/kit/JobModel.h"
#include "app/kit/ListSelection.h"
#include "app/storage/CloudFileTable.h"
#include "engine/cleanup/HeldContext.h"
#include "engine/cleanup/ScanJob.h"
#include "engine/storage/CloudFile.h"
#include "engine/storage/CloudReleaseResult.h"
#include "engine/storage/CloudScan.h"
#include "engine/storage/ICloudLocation.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <vector>

namespace kestrane {
class ICloudDrive;
} // namespace kestrane

namespace kestrane::ui {

// The model of the iCloud release screen: scans iCloud Drive for files whose local copy can go,
// keeps the result with the user's filter and ticks, builds the confirmation and releases through
// the scan context, folding the outcome back at once. Lives on the GUI thread; the scan runs on a
// worker thread and its result is dropped when the scan was stopped meanwhile.
class CloudOffloadModel : public kestrane::ui::JobModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The workspace builds the iCloud release model.")
    Q_PROPERTY(kestrane::ui::FileFilterModel* filter READ filterModel CONSTANT)
    Q_PROPERTY(kestrane::ui::CloudFileTable* table READ table CONSTANT)
    Q_PROPERTY(bool hasScanned READ hasScanned NOTIFY hasScannedChanged)
    // "" when iCloud Drive could be scanned.
    Q_PROPERTY(QString unavailableText READ unavailableText NOTIFY scanChanged)
    Q_PROPERTY(bool isNoAccess READ isNoAccess NOTIFY scanChanged)
    Q_PROPERTY(QString unreadableText READ unreadableQString NOTIFY scanChanged)
    Q_PROPERTY(QString heldBackText READ heldBackQString NOTIFY scanChanged)
    Q_PROPERTY(bool holdsBackPackages READ holdsBackPackages NOTIFY scanChanged)
    // "noFiles", "showing", "allFiltered", "noneSelected" or "selectedHidden".
    Q_PROPERTY(QString listState READ listStateName NOTIFY listChanged)
    Q_PROPERTY(QString listStateText READ listStateText NOTIFY listChanged)
    // "none", "some" or "all" of the visible files.
    Q_PROPERTY(QString selectionState READ selectionStateName NOTIFY listChanged)
    Q_PROPERTY(int chosenCount READ chosenCount NOTIFY listChanged)
    Q_PROPERTY(QString selectedSizeText READ selectedSizeText NOTIFY listChanged)
    Q_PROPERTY(bool hasResult READ hasResult NOTIFY lastResultChanged)
    // The banner's summary of the last release: "isSuccess" and "lines" ({text, tone}).
    Q_PROPERTY(QVariantMap resultContent READ resultContent NOTIFY lastResultChanged)

public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    using Urls = std::set<std::filesystem::path>;
    // The engine's scan of a drive; called on a worker thread.
    using Scanner = std::function<CloudScan(const ICloudDrive&, std::stop_token)>;

    static constexpr std::array<std::int64_t, 5> sizeOptions = {0, 1'000'000, 10'000'000, 100'000'000,
                                                                500'000'000};

    // `clock` defaults to the system clock, `scanner` to the engine's iCloud scan.
    explicit CloudOffloadModel(HeldContext context, Clock clock = {}, Scanner scanner = {},
                               QObject* parent = nullptr);
    ~CloudOffloadModel() override;

    const ScanContext& context() const { return *heldContext_; }
    // The scan to hand to the job; holds the model weakly.
    ScanJob::Scan scanAction();

    const std::vector<CloudFile>& files() const { return files_; }
    const std::map<CloudScanReason, std::int64_t>& heldBack() const { return heldBack_; }
    const std::optional<ICloudUnavailable>& unavailable() const { return unavailable_; }
    const std::vector<std::filesystem::path>& unreadable() const { return unreadable_; }
    const ICloudLocation::AppNames& appNames() const { return appNames_; }
    const FileFilter& filter() const;
    void setFilter(const FileFilter& filter);
    const Urls& selected() const { return selected_; }
    void setSelected(Urls selected);
    bool hasScanned() const { return hasScanned_; }
    const std::optional<CloudReleaseResult>& lastResult() const { return lastResult_; }
    // Notifies on every assignment.
    void setLastResult(std::optional<CloudReleaseResult> result);

    // Derived, recomputed on every read; the time is read once per computation.
    std::vector<CloudFile> visible() const;
    std::vector<CloudFile> chosen() const;
    std::int64_t selectedSize() const;
    FileFilter::ListState listState() const;
    ListSelection<std::filesystem::path> listSelection() const;
    std::optional<QString> unreadableText() const;
    std::optional<QString> heldBackText() const;
    ConfirmedAction confirmedRelease();
    // The first banner line of a release that released something.
    static QString releasedText(const CloudReleaseResult& result);
    // The banner's summary of a release.
    static QVariantMap bannerContent(const CloudReleaseResult& result);

    // Releases the items as the job's action and rescans after it; nothing for no items, and
    // nothing while the job is busy.
    void release(std::vector<ScanItem> items);

    // For the views.
    FileFilterModel* filterModel() const { return filterModel_; }
    CloudFileTable* table() const { return table_; }
    QString unavailableText() const;
    bool isNoAccess() const { return unavailable_ && unavailable_->isNoAccess(); }
    QString unreadableQString() const { return unreadableText().value_or(QString()); }
    QString heldBackQString() const { return heldBackText().value_or(QString()); }
    bool holdsBackPackages() const { return heldBack_.contains(CloudScanReason::package); }
    QString listStateName() const;
    QString listStateText() const;
    QString selectionStateName() const;
    int chosenCount() const { return static_cast<int>(chosen().size()); }
    QString selectedSizeText() const;
    bool hasResult() const { return lastResult_.has_value(); }
    QVariantMap resultContent() const { return lastResult_ ? bannerContent(*lastResult_) : QVariantMap(); }

    // A fresh scan through the job (it clears the banner).
    Q_INVOKABLE void scan();
    Q_INVOKABLE void setFileSelected(const QString& path, bool on);
    // Adds the visible files to the ticks.
    Q_INVOKABLE void selectAll();
    // Removes the visible files from the ticks; hidden ticks stay.
    Q_INVOKABLE void deselectAll();
    Q_INVOKABLE void dismissResult() { setLastResult(std::nullopt); }
    // Opens the confirmation of the chosen files on the prompt, with the job as the busy test;
    // nothing while none is chosen.
    Q_INVOKABLE void askToRelease(kestrane::ui::ConfirmationPrompt* prompt);

signals:
    void scanChanged();
    void listChanged();
    void hasScannedChanged();
    void lastResultChanged();

private:
    void runScan(std::stop_token stop, ScanJob::Done done);
    void releaseNow(std::vector<ScanItem> items, ScanJob::Done done);
    void fold(const CloudReleaseResult& result);
    void refreshList();
    QString placeOf(const std::filesystem::path& folder) const;

    HeldContext heldContext_;
    Clock clock_;
    Scanner scanner_;
    std::vector<CloudFile> files_;
    std::map<CloudScanReason, std::int64_t> heldBack_;
    std::optional<ICloudUnavailable> unavailable_;
    std::vector<std::filesystem::path> unreadable_;
    ICloudLocation::AppNames appNames_;
    Urls selected_;
    bool hasScanned_ = false;
    std::optional<CloudReleaseResult> lastResult_;
    FileFilterModel* filterModel_;
    CloudFileTable* table_;
};

} // namespace kestrane::ui
