/*
 * Scans for large files, keeps the user's selection of them as a set of paths, and moves chosen
 * files to the Trash or puts them on the ignore list. Scan and removal do their slow part on a
 * worker through offThread(), then apply the result on the GUI thread and call done(). The setters
 * compare, store and signal, and the table takes its own copy of the filtered rows from visible().
 * The selection does not depend on the filter, but sizes, titles and removals count only files
 * that are both visible and selected.
 */
#include "app/storage/LargeFilesModel.h"

#include "app/core/IgnoreList.h"
#include "app/core/IgnoredItem.h"
#include "app/kit/ConfirmationPrompt.h"
#include "app/kit/EngineText.h"
#include "app/kit/ResultBanner.h"
#include "app/storage/CloudFileTable.h"
#include "engine/cleanup/ScanContextRemoval.h"
#include "engine/foundation/ByteCount.h"

#include <QPointer>
#include <QUrl>
#include <algorithm>
#include <utility>

namespace kestrane::ui {

namespace fs = std::filesystem;

namespace {

// The order is the column order on screen. With check at 0 and size at 5, the trailing columns is
// 6, the count that columnCount() returns, so a new column must go before it.
enum Column { check, name, folder, kind, lastOpened, size, columns };

// Selection is not part of LargeFile, so the caller looks it up and passes it in for the filter's
// only-selected switch.
FileFilter::Facts factsOf(const LargeFile& file, bool selected) {
    return {.size = file.item.size(), .kind = file.kind, .lastOpened = file.lastOpened, .selected = selected};
}

} // namespace

// The table.

LargeFileTable::LargeFileTable(LargeFilesModel* model) : QAbstractTableModel(model), model_(model) {}

int LargeFileTable::rowCount(const QModelIndex& parent) const {
    // A table has no child rows, so a valid parent gets zero.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int LargeFileTable::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columns;
}

// The column of the index plays no part: each cell of a row answers the same roles, and the view
// picks the one it shows.
QVariant LargeFileTable::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const LargeFile& file = rows_[static_cast<std::size_t>(index.row())];
    const fs::path& url = file.item.url();
    switch (role) {
    case UrlRole:
        return QUrl::fromLocalFile(QString::fromStdString(url.string()));
    case NameRole:
        return QString::fromStdString(url.filename().string());
    case PathRole:
        return QString::fromStdString(url.string());
    case FolderRole:
        return QString::fromStdString(model_->places().displayPath(url.parent_path()));
    case KindRole:
        return QString::fromStdString(FileKinds::singularTitle(file.kind));
    case LastOpenedRole:
        // The design's date style, as the cloud table writes it: "3. Feb. 2026".
        return CloudFileTable::dateText(file.lastOpened);
    case SizeTextRole:
        return QString::fromStdString(formattedBytes(file.item.size()));
    case IsCloneRole:
        return file.isClone;
    case IsSelectedRole:
        // Read from the model at each call, not from the row copy, so a changed selection needs no
        // new rows, just a dataChanged for this role.
        return model_->selected().count(url) > 0;
    default:
        return {};
    }
}

QVariant LargeFileTable::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case name:
        return tr("Name");
    case folder:
        return tr("Ordner");
    case kind:
        return tr("Art");
    case lastOpened:
        return tr("Zuletzt geöffnet");
    case size:
        return tr("Größe");
    default:
        // The check column ends up here and gets an empty title.
        return QString();
    }
}

QHash<int, QByteArray> LargeFileTable::roleNames() const {
    return {{UrlRole, "url"},           {NameRole, "name"},       {PathRole, "path"},
            {FolderRole, "folder"},     {KindRole, "kind"},       {LastOpenedRole, "lastOpened"},
            {SizeTextRole, "sizeText"}, {IsCloneRole, "isClone"}, {IsSelectedRole, "isSelected"}};
}

void LargeFileTable::reload() {
    // The rows are replaced between the begin and end calls because a filter change can add, drop
    // or reorder any of them; views must discard their old indexes.
    beginResetModel();
    rows_ = model_->visible();
    endResetModel();
}

void LargeFileTable::selectionChanged() {
    // With no rows the last index would be built from row -1, hence the test. Naming the one role
    // spares views from reading the others again.
    if (!rows_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columns - 1), {IsSelectedRole});
}

// The model.

LargeFilesModel::LargeFilesModel(HeldContext context, std::optional<IgnoreScope> ignore, QObject* parent)
    : JobModel(parent), context_(std::move(context)), ignore_(std::move(ignore)),
      filter_(new FileFilterModel(this)), table_(new LargeFileTable(this)) {
    // A scope without a list counts as no scope, so the other methods test ignore_ alone before
    // they use its list.
    if (ignore_ && ignore_->list == nullptr) ignore_.reset();
    FileFilter initial;
    initial.minimumSize = sizeOptions.front();
    initial.kinds = std::set<FileKind>(FileKinds::allCases.begin(), FileKinds::allCases.end());
    filter_->setFilter(initial);
    QVariantList sizes;
    for (std::int64_t each : sizeOptions)
        sizes.append(QVariant::fromValue<qint64>(each));
    filter_->setSizeOptions(sizes);
    // Connected after the first setFilter(), so the setup triggers no reload. The selected paths
    // stay the same on a filter change, but the figures derived from the visible files do not,
    // hence the second signal.
    connect(filter_, &FileFilterModel::filterChanged, this, [this] {
        table_->reload();
        emit selectionChanged();
    });
    QPointer<LargeFilesModel> self(this);
    job().setOnFreshScan([self] {
        if (self) self->setLastResult(std::nullopt);
    });
}

LargeFilesModel::~LargeFilesModel() = default;

// Scanning.

ScanJob::Scan LargeFilesModel::scanAction() {
    QPointer<LargeFilesModel> self(this);
    // The scan holds a guarded pointer because it may run after the model is gone; it then just
    // reports done.
    return [self](std::stop_token stop, ScanJob::Done done) {
        if (!self) return done();
        self->runScan(std::move(stop), std::move(done));
    };
}

void LargeFilesModel::runScan(std::stop_token stop, ScanJob::Done done) {
    // The search threshold is the smallest size choice: the filter can only raise it.
    offThread([home = context_.places().home,
               stop] { return LargeFileFinder::scan(home, sizeOptions.front(), stop); },
              [this, stop, done](std::optional<std::vector<LargeFile>> found) {
                  // A stopped or failed scan leaves the earlier files, selection and flags as they
                  // were.
                  if (stop.stop_requested() || !found) return done();
                  // The ignore list is consulted when the result arrives, so files ignored while
                  // the scan was running are left out too.
                  std::erase_if(*found, [this](const LargeFile& file) { return ignored(file.item.url()); });
                  setFiles(std::move(*found));
                  setSelected({});
                  setHasScanned(true);
                  setRemovedSinceScan(false);
                  done();
              });
}

bool LargeFilesModel::ignored(const fs::path& url) const {
    return ignore_ && ignore_->list->ignores(url, ignore_->area);
}

// State.

void LargeFilesModel::setFiles(std::vector<LargeFile> files) {
    if (files == files_) return;
    files_ = std::move(files);
    table_->reload();
    // The selected paths are untouched here, but their total size and the list state depend on the
    // files.
    emit selectionChanged();
}

void LargeFilesModel::setSelected(Urls selected) {
    if (selected == selected_) return;
    selected_ = std::move(selected);
    // The only-selected switch makes the rows depend on the selection.
    if (filter().onlySelected)
        table_->reload();
    else
        table_->selectionChanged();
    emit selectionChanged();
}

void LargeFilesModel::setHasScanned(bool scanned) {
    if (scanned == hasScanned_) return;
    hasScanned_ = scanned;
    emit hasScannedChanged();
}

void LargeFilesModel::setRemovedSinceScan(bool removed) {
    if (removed == removedSinceScan_) return;
    removedSinceScan_ = removed;
    emit removedSinceScanChanged();
}

void LargeFilesModel::setLastResult(std::optional<CleanupResult> result) {
    lastResult_ = std::move(result);
    emit lastResultChanged();
}

// Derived values.

std::vector<LargeFile> LargeFilesModel::visible() const {
    return filter().apply(files_, [this](const LargeFile& file) {
        return factsOf(file, selected_.count(file.item.url()) > 0);
    });
}

std::int64_t LargeFilesModel::selectedSize() const {
    std::int64_t sum = 0;
    // Hidden files do not count: with files of 300 and 200 bytes selected and the second one
    // filtered out, the sum is 300.
    for (const auto& file : visible())
        if (selected_.count(file.item.url())) sum += file.item.size();
    return sum;
}

FileFilter::ListState LargeFilesModel::listState() const {
    return filter().listState(files_, visible(),
                              [this](const LargeFile& file) { return selected_.count(file.item.url()) > 0; });
}

ListSelection<fs::path> LargeFilesModel::listSelection() const {
    ListSelection<fs::path> selection;
    for (const auto& file : visible())
        selection.listed.insert(file.item.url());
    // Any listed file may be selected, so both sets are equal.
    selection.selectable = selection.listed;
    return selection;
}

QString LargeFilesModel::nothingFoundText() const {
    return removedSinceScan_
               ? tr("Keine großen Dateien mehr übrig. Was du entfernt hast, liegt im Papierkorb.")
               : tr("Keine großen Dateien gefunden.");
}

QString LargeFilesModel::trashTitle() const {
    return tr("In den Papierkorb (") + QString::fromStdString(formattedBytes(selectedSize())) +
           QStringLiteral(")");
}

QString LargeFilesModel::selectionState() const {
    return QString::fromUtf8(toString(listSelection().state(selected_)));
}

QString LargeFilesModel::listStateText() const {
    const auto text = FileFilter::text(listState());
    return text ? QString::fromStdString(*text) : QString();
}

QVariantMap LargeFilesModel::resultContent() const {
    if (!lastResult_) return {};
    return ResultBanner::content(*lastResult_, context_.places().home);
}

// Selection and ignoring.

void LargeFilesModel::selectAll() {
    // Starts from the current set to keep hidden choices. With A selected but hidden and B and C
    // shown, the result is A, B and C; deselectAll() then leaves A.
    Urls next = selected_;
    for (const auto& url : listSelection().selectable)
        next.insert(url);
    setSelected(std::move(next));
}

void LargeFilesModel::deselectAll() {
    Urls next = selected_;
    // Selected files the filter hides stay selected.
    for (const auto& url : listSelection().listed)
        next.erase(url);
    setSelected(std::move(next));
}

void LargeFilesModel::setFileSelected(const QUrl& url, bool on) {
    // The change is made on a copy, so setSelected() can compare it with the current set and stay
    // silent when they are equal.
    Urls next = selected_;
    if (on)
        next.insert(pathOf(url));
    else
        next.erase(pathOf(url));
    setSelected(std::move(next));
}

void LargeFilesModel::ignore(const LargeFile& file) {
    // Refused during a removal, but allowed during a scan, since runScan() filters its result by
    // the list.
    if (!ignore_ || isActing()) return;
    const std::string key = IgnoredItem::fileKey(file.item.url());
    ignore_->list->add(IgnoredItem{ignore_->area, key, file.item.url().filename().string(),
                                   tr("Große Datei").toStdString()});
    std::vector<LargeFile> kept = files_;
    // Asks the list again instead of dropping just this file, so whatever it now covers leaves
    // both the files and the selection.
    std::erase_if(kept, [this](const LargeFile& each) { return ignored(each.item.url()); });
    Urls selected;
    for (const auto& url : selected_)
        if (!ignored(url)) selected.insert(url);
    setFiles(std::move(kept));
    setSelected(std::move(selected));
}

void LargeFilesModel::ignoreFile(const QUrl& url) {
    const fs::path path = pathOf(url);
    for (const auto& file : files_)
        if (file.item.url() == path) {
            // A copy, because ignore() replaces files_ and would leave a reference into it
            // dangling. The loop must end right after for the same reason.
            const LargeFile chosen = file;
            ignore(chosen);
            return;
        }
}

// Moving to the Trash.

ConfirmedAction LargeFilesModel::confirmedTrash() {
    // The files the user sees selected now; hidden selected ones are neither counted nor moved.
    std::vector<ScanItem> items;
    std::int64_t total = 0;
    for (const auto& file : visible())
        if (selected_.count(file.item.url())) {
            items.push_back(file.item);
            // Summed in the same pass that collects the items, so the size in the question matches
            // what the action will move.
            total += file.item.size();
        }
    Confirmation confirmation(tr("Gewählte Dateien (") + QString::fromStdString(formattedBytes(total)) +
                                  tr(") in den Papierkorb legen?"),
                              QString(), std::nullopt, tr("In den Papierkorb"), false);
    QPointer<LargeFilesModel> self(this);
    // The action owns its item list: changes to filter or selection while the prompt is open do
    // not alter what is moved. An empty list does nothing.
    return ConfirmedAction{std::move(confirmation), [self, items = std::move(items)] {
                               if (self && !items.empty()) self->trash(items);
                           }};
}

void LargeFilesModel::askToTrash(ConfirmationPrompt* prompt) {
    if (!prompt) return;
    QPointer<LargeFilesModel> self(this);
    // The second callback reads the model's state whenever it is called and also answers true once
    // the model is gone.
    prompt->ask(confirmedTrash(), [self] { return !self || self->isBusy(); });
}

void LargeFilesModel::trash(std::vector<ScanItem> items) {
    QPointer<LargeFilesModel> self(this);
    job().act(
        [self, items = std::move(items)](ScanJob::Done done) {
            if (!self) return done();
            ScanContextRemoval::Request request;
            request.items = items;
            request.area = AppArea::largeFiles;
            // The worker gets its own copies of the context handle and the request, so it touches
            // no member of the model.
            self->offThread(
                [context = self->context_, request] { return ScanContextRemoval::remove(*context, request); },
                [self, done](std::optional<CleanupResult> result) {
                    if (self && result) {
                        // Items in neither list stay listed and selected. Of three items, one
                        // trashed, one already gone and one that could not be moved, the last
                        // remains.
                        Urls gone;
                        for (const auto& item : result->trashed)
                            gone.insert(item.url());
                        for (const auto& item : result->alreadyGone)
                            gone.insert(item.url());
                        // Moves the result away, so the paths must have been collected before.
                        self->setLastResult(std::move(result));
                        if (!gone.empty()) {
                            std::vector<LargeFile> kept = self->files_;
                            std::erase_if(
                                kept, [&](const LargeFile& file) { return gone.count(file.item.url()) > 0; });
                            Urls selected;
                            for (const auto& url : self->selected_)
                                if (!gone.count(url)) selected.insert(url);
                            self->setFiles(std::move(kept));
                            self->setSelected(std::move(selected));
                            // Makes nothingFoundText() mention the Trash if the list is now empty;
                            // the next completed scan resets it.
                            self->setRemovedSinceScan(true);
                        }
                    }
                    done();
                });
        },
        std::nullopt);
}

} // namespace kestrane::ui
