#pragma once

#include "app/core/IgnoreScope.h"
#include "app/kit/ConfirmationPrompt.h"
#include "app/kit/ConfirmedAction.h"
#include "app/kit/JobModel.h"
#include "app/kit/ListSelection.h"
#include "app/storage/OnDemandRowList.h"
#include "engine/cleanup/HeldContext.h"
#include "engine/cleanup/ScanJob.h"
#include "engine/duplicates/DuplicateFinder.h"
#include "engine/duplicates/KeeperCheck.h"
#include "engine/duplicates/SimilarPhotoFinder.h"
#include "engine/foundation/CleanupResult.h"

#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrane::ui {

class DuplicateRowTexts;

// The duplicates area: identical files or similar photos of the home folder, each group with a
// copy that always stays. Scans run the engine's finders on a worker, the user's choice lives in
// each group's keep selection, ignored files go to the ignore list, and the chosen copies go to the
// Trash through the one removal routine after every group's keeper was checked once more.
class DuplicatesModel : public kestrane::ui::JobModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The workspace builds the duplicates model.")
    // "identical" or "similarPhotos".
    Q_PROPERTY(QString mode READ modeName WRITE setModeName NOTIFY modeChanged)
    Q_PROPERTY(bool shownScanned READ shownScanned NOTIFY scannedChanged)
    Q_PROPERTY(QString status READ statusText NOTIFY statusChanged)
    Q_PROPERTY(QString photoFailure READ photoFailure NOTIFY photoFailureChanged)
    // The groups of the shown mode as one flat list: each group's title row, then its members.
    Q_PROPERTY(kestrane::ui::OnDemandRowList* rows READ rows CONSTANT)
    Q_PROPERTY(int groupCount READ groupCount NOTIFY groupsChanged)
    Q_PROPERTY(qint64 selectedSize READ selectedSize NOTIFY groupsChanged)
    Q_PROPERTY(QString cleanTitle READ cleanTitle NOTIFY groupsChanged)
    // "none", "some" or "all".
    Q_PROPERTY(QString selectionState READ selectionStateName NOTIFY groupsChanged)
    Q_PROPERTY(bool canSelectAll READ canSelectAll NOTIFY groupsChanged)
    Q_PROPERTY(bool canIgnore READ canIgnore CONSTANT)
    Q_PROPERTY(bool hasResult READ hasResult NOTIFY lastResultChanged)
    Q_PROPERTY(QVariantMap resultContent READ resultContent NOTIFY lastResultChanged)

public:
    enum class Mode { identical, similarPhotos };
    static constexpr std::int64_t minimumSize = DuplicateFinder::defaultMinimumSize;

    // The finders, replaceable so tests and benchmarks can hold a scan or count its cost.
    struct Finders {
        std::function<std::vector<DuplicateGroup>(const std::filesystem::path& home,
                                                  const DuplicateFinder::Progress&, std::stop_token)>
            identical;
        std::function<std::vector<SimilarPhotoGroup>(const std::filesystem::path& home,
                                                     const SimilarPhotoFinder::Progress&, std::stop_token)>
            photos;
        // Why photos cannot be read at all (the image codec is missing); asked after a photo scan
        // that found nothing, so the screen does not claim there are no similar photos.
        std::function<std::optional<std::string>()> photoFailure;
        static Finders live();
    };

    DuplicatesModel(HeldContext context, IgnoreList* ignoreList, QObject* parent = nullptr);
    DuplicatesModel(HeldContext context, IgnoreList* ignoreList, Finders finders, QObject* parent = nullptr);
    ~DuplicatesModel() override;

    static QString title(Mode mode);

    const ScanContext& context() const { return *context_; }
    Mode mode() const { return mode_; }
    void setMode(Mode mode);
    const std::vector<DuplicateGroup>& duplicates() const { return duplicates_; }
    const std::vector<SimilarPhotoGroup>& photos() const { return photos_; }
    const std::set<Mode>& hasScanned() const { return hasScanned_; }
    const std::optional<Mode>& scanningMode() const { return scanningMode_; }
    const QString& statusText() const { return status_; }
    const QString& photoFailure() const { return photoFailure_; }
    const std::optional<CleanupResult>& lastResult() const { return lastResult_; }
    void setLastResult(std::optional<CleanupResult> result);

    // The job's scan of the given mode, or of the mode shown when it runs.
    ScanJob::Scan scanAction(std::optional<Mode> mode = std::nullopt);
    void refreshAfterRestore();
    void ignore(const std::filesystem::path& url);
    void toggleDuplicate(const std::string& group, const std::filesystem::path& url, bool on);
    void togglePhoto(const std::string& group, const std::filesystem::path& url, bool on);

    std::vector<ScanItem> selectedItems() const;
    std::int64_t selectedSize() const;
    // "none", "some" or "all" (see selectionStateName).
    std::string selectionState() const;
    bool canSelectAll() const;
    // Built from the selection of this moment; its action removes exactly that.
    ConfirmedAction confirmedClean();
    // Removes the chosen members of each group whose keeper is still as scanned, then rescans.
    void clean(std::vector<GroupRemoval> removals);

    QString modeName() const;
    void setModeName(const QString& name);
    bool shownScanned() const { return hasScanned_.contains(mode_); }
    OnDemandRowList* rows() const { return rows_; }
    int groupCount() const;
    QString cleanTitle() const;
    QString selectionStateName() const { return QString::fromStdString(selectionState()); }
    bool canIgnore() const { return ignoreList_ != nullptr; }
    // The banner belongs to the tab whose clean-up it reports.
    bool hasResult() const { return lastResult_.has_value() && resultMode_ == mode_; }
    QVariantMap resultContent() const;

    Q_INVOKABLE void scan() { job().start(scanAction()); }
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void deselectAll();
    Q_INVOKABLE void toggle(const QString& group, const QUrl& url, bool on);
    Q_INVOKABLE void ignoreFile(const QUrl& url);
    Q_INVOKABLE void askToClean(kestrane::ui::ConfirmationPrompt* prompt);
    Q_INVOKABLE void dismissResult() { setLastResult(std::nullopt); }

signals:
    void modeChanged();
    void scannedChanged();
    void statusChanged();
    void photoFailureChanged();
    void groupsChanged();
    void lastResultChanged();

private:
    void runScan(Mode mode, std::stop_token stop, ScanJob::Done done);
    void setStatus(QString status);
    void setScanned(Mode mode, bool scanned);
    std::optional<IgnoreScope> ignoreScope(Mode mode) const;
    // Leaves the ignored files out of the groups of `mode`; whether any was there.
    bool leaveOutIgnored(const IgnoreScope& scope, Mode mode);
    void exclude(const IgnoreScope& scope, Mode mode);
    // Tells the views that the groups of `mode` changed.
    void groupsChangedIn(Mode mode);
    // Lays the rows out anew from the groups of the shown mode.
    void layOutRows();
    // The value of one role of one row, made when a view asks.
    QVariant rowValue(int row, int role) const;
    std::vector<GroupRemoval> chosenRemovals() const;
    // What one group adds to the selection's figures.
    struct GroupSummary {
        std::int64_t selectedSize = 0;
        bool anySelected = false;
        bool allButOne = false;
    };
    // The summaries of the groups of `mode`; needs no model, so a worker can make them.
    static std::vector<GroupSummary> summarize(Mode mode, const std::vector<DuplicateGroup>& duplicates,
                                               const std::vector<SimilarPhotoGroup>& photos);
    template <class Group> static GroupSummary summaryOf(const Group& group);
    // Takes the summaries of the shown groups and adds them up.
    void takeSummaries(std::vector<GroupSummary> summaries);
    // After the selection of the shown group `group` changed: its rows and its summary.
    void groupSelectionChanged(std::size_t group);
    // Applies `change` to the keep selection of every group of the shown mode, given with its place.
    void changeSelections(const std::function<void(KeepSelection&, std::size_t group)>& change);
    void startRescan();

    HeldContext context_;
    IgnoreList* ignoreList_;
    Finders finders_;
    Mode mode_ = Mode::identical;
    std::vector<DuplicateGroup> duplicates_;
    std::vector<SimilarPhotoGroup> photos_;
    // Counts the changes this thread makes to the groups of either mode, so work spread over
    // several turns of the event loop can tell that the groups changed under it.
    std::uint64_t groupsVersion_ = 0;
    std::set<Mode> hasScanned_;
    std::optional<Mode> scanningMode_;
    QString status_;
    QString photoFailure_;
    std::optional<CleanupResult> lastResult_;
    Mode resultMode_ = Mode::identical;
    OnDemandRowList* rows_;
    // Each row's group and member (-1: the group's title row), and each group's first row.
    struct RowRef {
        std::uint32_t group = 0;
        std::int32_t member = -1;
    };
    std::vector<RowRef> rowRefs_;
    std::vector<int> groupRows_;
    // Folder and day texts the shown rows share; made anew with the rows.
    std::shared_ptr<DuplicateRowTexts> texts_;
    // The selection's figures of the shown groups, kept so a view's bindings cost nothing.
    std::vector<GroupSummary> summaries_;
    std::int64_t selectedSize_ = 0;
    std::size_t anySelected_ = 0;
    std::size_t allButOne_ = 0;
};

} // namespace kestrane::ui
