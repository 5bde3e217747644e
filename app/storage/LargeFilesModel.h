/*
 * Declares the state behind a view of large files: the list found by a scan, a filter over it, a
 * selection and the result of moving files to the Trash. A scan runs as a job and replaces the
 * list, visible() narrows it through the filter, and the table keeps its own rows for QML to show.
 * Selection, totals and state texts are tied to one shared signal, so a change to the list or the
 * filter has to raise it as well. The table's rows follow only when it is told to reload.
 */
#pragma once

#include "app/core/IgnoreScope.h"
#include "app/kit/ConfirmationPrompt.h"
#include "app/kit/ConfirmedAction.h"
#include "app/kit/FileFilter.h"
#include "app/kit/FileFilterModel.h"
#include "app/kit/JobModel.h"
#include "app/kit/ListSelection.h"
#include "engine/cleanup/HeldContext.h"
#include "engine/cleanup/ScanJob.h"
#include "engine/foundation/CleanupResult.h"
#include "engine/storage/LargeFileFinder.h"

#include <QAbstractTableModel>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <vector>

namespace kestrane {}

namespace kestrane::ui {

// The table points to its model and the model to its table, so one of the two names has to be
// known before its class is complete.
class LargeFilesModel;

// The visible large files as the table's rows; every column reads the same roles of its row.
class LargeFileTable : public QAbstractTableModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The large-files model owns its table.")

public:
    // Numbering starts above Qt::UserRole, which keeps these roles clear of the ones Qt itself
    // asks for, such as the display role.
    enum Role {
        UrlRole = Qt::UserRole + 1,
        NameRole,
        PathRole,
        FolderRole,
        KindRole,
        LastOpenedRole,
        SizeTextRole,
        IsCloneRole,
        IsSelectedRole,
    };

    // The model is held as a plain pointer, so the table must not be used after its model is gone.
    explicit LargeFileTable(LargeFilesModel* model);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The rows are taken anew from the model's visible files.
    void reload();
    // Only the check marks changed.
    void selectionChanged();

private:
    LargeFilesModel* model_;
    // Held by value and apart from the model's list: a new scan or filter shows up here only after
    // reload().
    std::vector<LargeFile> rows_;
};

// The large and old files of the home folder: found on a worker, narrowed by the filter, selected
// by the user (nothing preselected), ignored one by one, and moved to the Trash through the one
// removal routine. Only what the filter shows is ever counted or moved.
class LargeFilesModel : public kestrane::ui::JobModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The workspace builds the large-files model.")
    Q_PROPERTY(kestrane::ui::LargeFileTable* table READ table CONSTANT)
    Q_PROPERTY(kestrane::ui::FileFilterModel* filter READ filterModel CONSTANT)
    Q_PROPERTY(bool hasScanned READ hasScanned NOTIFY hasScannedChanged)
    Q_PROPERTY(qint64 selectedSize READ selectedSize NOTIFY selectionChanged)
    Q_PROPERTY(QString trashTitle READ trashTitle NOTIFY selectionChanged)
    // "none", "some" or "all" of the visible files.
    Q_PROPERTY(QString selectionState READ selectionState NOTIFY selectionChanged)
    // "noFiles", "showing" or the filter's text for the other states.
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY selectionChanged)
    Q_PROPERTY(QString listStateText READ listStateText NOTIFY selectionChanged)
    Q_PROPERTY(QString nothingFoundText READ nothingFoundText NOTIFY removedSinceScanChanged)
    Q_PROPERTY(bool canIgnore READ canIgnore CONSTANT)
    Q_PROPERTY(bool hasResult READ hasResult NOTIFY lastResultChanged)
    Q_PROPERTY(QVariantMap resultContent READ resultContent NOTIFY lastResultChanged)

public:
    using Urls = std::set<std::filesystem::path>;
    // Ascending decimal steps, not powers of two. The array's length is part of its type, so a
    // fifth option needs the 4 raised too, while removing one without lowering it would leave a
    // trailing zero option.
    static constexpr std::array<std::int64_t, 4> sizeOptions = {50'000'000, 100'000'000, 500'000'000,
                                                                1'000'000'000};

    // Without an ignore scope the model still works, but canIgnore() is false. QML reads that
    // property as constant, so the scope has to be settled here.
    LargeFilesModel(HeldContext context, std::optional<IgnoreScope> ignore, QObject* parent = nullptr);
    ~LargeFilesModel() override;

    const ScanContext& context() const { return *context_; }
    const ScanPlaces& places() const { return context_.places(); }
    const std::vector<LargeFile>& files() const { return files_; }
    const FileFilter& filter() const { return filter_->filter(); }
    // The filter's state lives in the filter model alone; this class keeps no second copy that
    // could drift from it.
    void setFilter(const FileFilter& filter) { filter_->setFilter(filter); }
    const Urls& selected() const { return selected_; }
    void setSelected(Urls selected);
    bool hasScanned() const { return hasScanned_; }
    bool removedSinceScan() const { return removedSinceScan_; }
    const std::optional<CleanupResult>& lastResult() const { return lastResult_; }
    void setLastResult(std::optional<CleanupResult> result);

    // Returns a new vector on each call, so take it once before looping and don't keep references
    // into a temporary.
    std::vector<LargeFile> visible() const;
    std::int64_t selectedSize() const;
    FileFilter::ListState listState() const;
    ListSelection<std::filesystem::path> listSelection() const;
    QString nothingFoundText() const;
    ConfirmedAction confirmedTrash();

    // The job's scan: searches the home folder and replaces the list.
    ScanJob::Scan scanAction();
    void deselectAll();
    void ignore(const LargeFile& file);

    LargeFileTable* table() const { return table_; }
    FileFilterModel* filterModel() const { return filter_; }
    QString trashTitle() const;
    QString selectionState() const;
    // True in the noFiles state only. Every other state, with its own text, comes through
    // listStateText().
    bool isEmpty() const { return listState() == FileFilter::ListState::noFiles; }
    QString listStateText() const;
    bool canIgnore() const { return ignore_.has_value(); }
    bool hasResult() const { return lastResult_.has_value(); }
    QVariantMap resultContent() const;

    Q_INVOKABLE void scan() { job().start(scanAction()); }
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void deselectAllFiles() { deselectAll(); }
    // QML hands over a URL while the selection is keyed by filesystem path, so both must be
    // brought to the same form before they can match.
    Q_INVOKABLE void setFileSelected(const QUrl& url, bool on);
    Q_INVOKABLE void ignoreFile(const QUrl& url);
    Q_INVOKABLE void askToTrash(kestrane::ui::ConfirmationPrompt* prompt);
    Q_INVOKABLE void dismissResult() { setLastResult(std::nullopt); }

signals:
    void hasScannedChanged();
    // Also the notify signal of trashTitle, selectedSize, selectionState, isEmpty and
    // listStateText. Bindings to those five go stale if the list or filter changes without it.
    void selectionChanged();
    // Refreshes nothingFoundText in QML, which has no signal of its own.
    void removedSinceScanChanged();
    void lastResultChanged();

private:
    void runScan(std::stop_token stop, ScanJob::Done done);
    void setFiles(std::vector<LargeFile> files);
    void setHasScanned(bool scanned);
    void setRemovedSinceScan(bool removed);
    void trash(std::vector<ScanItem> items);
    bool ignored(const std::filesystem::path& url) const;

    // context() hands out a reference reached through this member, so callers should not keep it
    // beyond the model's life.
    HeldContext context_;
    std::optional<IgnoreScope> ignore_;
    std::vector<LargeFile> files_;
    FileFilterModel* filter_;
    // Keyed by path rather than row number, so a mark stays with its file when filtering shifts
    // the rows; selecting a file twice has no further effect.
    Urls selected_;
    bool hasScanned_ = false;
    std::optional<CleanupResult> lastResult_;
    bool removedSinceScan_ = false;
    // Exposed as a CONSTANT property, like the filter model: QML does not look again, so the
    // pointer must stay the same for the model's whole life.
    LargeFileTable* table_;
};

} // namespace kestrane::ui
