#pragma once

#include "app/kit/ConfirmationPrompt.h"
#include "app/kit/ConfirmedAction.h"
#include "app/kit/JobModel.h"
#include "app/storage/DiskEntryList.h"
#include "engine/cleanup/HeldContext.h"
#include "engine/cleanup/ScanJob.h"
#include "engine/foundation/CleanupResult.h"
#include "engine/storage/DirectoryIndex.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace kestrane {}

namespace kestrane::ui {

// The folder browser behind Zidiv Ired: when a scan runs and whose results count, the breadcrumb
// trail and the rows of the shown folder, which rows open, and the move of one item to the Trash
// with the index corrected afterwards instead of measured anew. The index itself comes from the
// storage engine, built on a worker; listing the shown folder runs on a worker too, so the GUI
// thread never opens a user's folder.
class ZidivIredModel : public kestrane::ui::JobModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The workspace builds the Zidiv Ired model.")
    Q_PROPERTY(kestrane::ui::DiskEntryList* entryList READ entryList CONSTANT)
    Q_PROPERTY(bool hasIndex READ hasIndex NOTIFY indexChanged)
    Q_PROPERTY(bool showsStart READ showsStart NOTIFY showsStartChanged)
    Q_PROPERTY(bool hasLeftOutRoot READ hasLeftOutRoot NOTIFY leftOutRootChanged)
    // The crumbs' titles: the root as the screens write paths, then each opened folder's name.
    Q_PROPERTY(QStringList crumbs READ crumbs NOTIFY pathChanged)
    Q_PROPERTY(qint64 filesSeen READ filesSeen NOTIFY filesSeenChanged)
    // "125.000 Dateien gemessen ..." with the locale's digit grouping.
    Q_PROPERTY(QString progressText READ progressText NOTIFY filesSeenChanged)
    // The note over the list about unreadable folders below the shown one; empty without any.
    Q_PROPERTY(QString unreadableNote READ unreadableNote NOTIFY entriesChanged)
    Q_PROPERTY(bool hasResult READ hasResult NOTIFY lastResultChanged)
    Q_PROPERTY(QVariantMap resultContent READ resultContent NOTIFY lastResultChanged)
    Q_PROPERTY(QUrl home READ home CONSTANT)

public:
    using Path = std::filesystem::path;
    // Receives the index of a fresh scan of the home folder before anything of it is shown, and
    // calls `done` on the GUI thread when it is finished with it.
    using HomeScanned =
        std::function<void(std::shared_ptr<const DirectoryIndex>, std::function<void()> done)>;

    explicit ZidivIredModel(HeldContext context, QObject* parent = nullptr);
    ~ZidivIredModel() override;

    const ScanContext& context() const { return *context_; }
    const std::shared_ptr<const DirectoryIndex>& index() const { return index_; }
    const std::vector<Path>& path() const { return path_; }
    const std::vector<DiskEntry>& entries() const { return entryList_->entries(); }
    const std::optional<CleanupResult>& lastResult() const { return lastResult_; }
    bool lastResultIsLowerBound() const { return lastResultIsLowerBound_; }
    const std::optional<Path>& leftOutRoot() const { return leftOutRoot_; }
    void setOnHomeScanned(HomeScanned hook) { onHomeScanned_ = std::move(hook); }

    // A fresh scan of `root`; ignored while an action runs, cancels a running scan.
    void scan(const Path& root);
    // The same as the job's scan, for callers that await it (the automatic scan).
    ScanJob::Scan homeScan();
    // Opens a folder row; anything else changes nothing.
    void open(const DiskEntry& entry);
    // A breadcrumb click keeps the first `count` folders of the trail.
    void setPath(std::vector<Path> path);
    // Lists the last folder of the trail anew (on a worker).
    void refresh();
    ConfirmedAction confirmedTrash(const DiskEntry& entry);
    void setLastResult(std::optional<CleanupResult> result, bool isLowerBound = false);

    DiskEntryList* entryList() const { return entryList_; }
    bool hasIndex() const { return index_ != nullptr; }
    bool showsStart() const { return !isRunning() && !leftOutRoot_ && !index_; }
    bool hasLeftOutRoot() const { return leftOutRoot_.has_value(); }
    QStringList crumbs() const;
    qint64 filesSeen() const { return filesSeen_; }
    QString progressText() const;
    QString unreadableNote() const;
    bool hasResult() const { return lastResult_.has_value(); }
    QVariantMap resultContent() const;
    QUrl home() const;

    Q_INVOKABLE void scanHome();
    Q_INVOKABLE void scanFolder(const QUrl& folder);
    Q_INVOKABLE void openRow(int row);
    // Cuts the trail after crumb `position` and shows that folder.
    Q_INVOKABLE void goTo(int position);
    // Whether the row's context menu offers "In den Papierkorb ..." enabled.
    Q_INVOKABLE bool canTrash(int row) const;
    Q_INVOKABLE void askToTrash(int row, kestrane::ui::ConfirmationPrompt* prompt);
    Q_INVOKABLE void dismissResult() { setLastResult(std::nullopt); }

    // The note about `count` unreadable folders below the shown one; empty for none.
    static QString unreadableText(std::size_t count);

signals:
    void indexChanged();
    void pathChanged();
    void entriesChanged();
    void filesSeenChanged();
    void lastResultChanged();
    void leftOutRootChanged();
    void showsStartChanged();

private:
    int nextScanNumber();
    ScanJob::Scan buildScan(Path root, int number, std::vector<Path> trail);
    void build(const Path& root, int number, std::vector<Path> trail, std::stop_token stop,
               ScanJob::Done done);
    void apply(std::shared_ptr<const DirectoryIndex> index, const std::vector<Path>& trail);
    std::optional<ScanJob::Scan> remeasure();
    void trash(const DiskEntry& entry);
    void trashNow(const DiskEntry& entry, ScanJob::FollowUp followUp);
    void setFilesSeen(qint64 count);
    void setEntries(std::vector<DiskEntry> entries);
    const DiskEntry* row(int row) const;

    HeldContext context_;
    std::shared_ptr<const DirectoryIndex> index_;
    std::vector<Path> path_;
    DiskEntryList* entryList_;
    qint64 filesSeen_ = 0;
    std::optional<CleanupResult> lastResult_;
    bool lastResultIsLowerBound_ = false;
    std::optional<Path> leftOutRoot_;
    HomeScanned onHomeScanned_;
    int scanNumber_ = 0;
    // Keeps the listing of an older refresh from replacing a newer one.
    int listingNumber_ = 0;
};

} // namespace kestrane::ui
