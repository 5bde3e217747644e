/*
 * Turns a scan's listing into a filtered, tickable table and carries the chosen files through
 * confirmation and release. The listing and the ticks are the stored state; the rows, sizes and
 * texts are derived from them, and refreshList pushes the rows into the table. Ticks are
 * independent of the filter, and only files both ticked and visible are released. Scan and release
 * work on copies off the GUI thread and hand their outcome back to it, where the members are
 * written. A release updates the stored listing itself, ahead of the rescan handed to the job.
 */
#include "app/storage/CloudOffloadModel.h"

#include "app/kit/ConfirmationPrompt.h"
#include "app/kit/Counts.h"
#include "app/kit/FileFilterModel.h"
#include "app/kit/GuiMailbox.h"
#include "app/kit/IsolatedText.h"
#include "app/storage/CloudFileTable.h"
#include "engine/cleanup/CloudReleaseContext.h"
#include "engine/foundation/ByteCount.h"
#include "engine/storage/ICloudRelease.h"

#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <algorithm>
#include <utility>

namespace kestrane::ui {

namespace fs = std::filesystem;

namespace {

// The tick is one of the facts, which lets the filter show only ticked files. The caller passes
// the ticks in, so the answer belongs to one given set.
FileFilter::Facts factsOf(const CloudFile& file, const CloudOffloadModel::Urls& selected) {
    return {file.item.size(), file.kind, file.lastOpened, selected.contains(file.item.url())};
}

// The tone is a fixed key for the view and is not translated, unlike the text.
QVariantMap line(const QString& text, const char* tone) {
    return {{QStringLiteral("text"), text}, {QStringLiteral("tone"), QString::fromLatin1(tone)}};
}

} // namespace

// An empty clock or scanner is replaced here, because both are later called without a check.
CloudOffloadModel::CloudOffloadModel(HeldContext context, Clock clock, Scanner scanner, QObject* parent)
    : JobModel(parent), heldContext_(std::move(context)),
      clock_(clock ? std::move(clock) : Clock(&std::chrono::system_clock::now)),
      scanner_(scanner ? std::move(scanner) : Scanner([](const ICloudDrive& drive, std::stop_token stop) {
          return ICloudRelease::scan(drive, std::move(stop));
      })),
      filterModel_(new FileFilterModel(this)) {
    QVariantList sizes;
    for (std::int64_t size : sizeOptions)
        sizes.append(QVariant::fromValue<qint64>(size));
    filterModel_->setSizeOptions(sizes);
    FileFilter initial = filterModel_->filter();
    // The list opens with the third option, 10,000,000 bytes, as its minimum size, so changing the
    // order of sizeOptions changes this start value too.
    initial.minimumSize = sizeOptions[2];
    initial.age = FileFilter::Age::any;
    initial.kinds = {FileKinds::allCases.begin(), FileKinds::allCases.end()};
    initial.onlySelected = false;
    // This comes before filterChanged is connected below: refreshList writes to table_, which is
    // not built yet.
    filterModel_->setFilter(initial);

    // The callbacks read the app names and ticks when a cell is read, so the table shows the
    // current state without holding a copy. The short folder text prefers a label, while the tip
    // gives the display path.
    table_ = new CloudFileTable({[this](const fs::path& folder) { return placeOf(folder); },
                                 [this](const fs::path& folder) {
                                     return QString::fromStdString(heldContext_.places().displayPath(folder));
                                 },
                                 [this](const fs::path& file) { return selected_.contains(file); }},
                                this);
    connect(filterModel_, &FileFilterModel::filterChanged, this, &CloudOffloadModel::refreshList);

    // The weak pointer turns the callback into a no-op once the model is gone.
    QPointer<CloudOffloadModel> self(this);
    job().setOnFreshScan([self] {
        if (self) self->setLastResult(std::nullopt);
    });
}

CloudOffloadModel::~CloudOffloadModel() = default;

// Scan.

ScanJob::Scan CloudOffloadModel::scanAction() {
    QPointer<CloudOffloadModel> self(this);
    return [self](std::stop_token stop, ScanJob::Done done) {
        // The job still learns that the scan ended when the model no longer exists.
        if (!self) return done();
        self->runScan(std::move(stop), std::move(done));
    };
}

void CloudOffloadModel::scan() {
    job().start(scanAction());
}

void CloudOffloadModel::runScan(std::stop_token stop, ScanJob::Done done) {
    // The worker gets copies of the context, the scanner and the stop token and reads no member,
    // so the GUI thread may go on using the model. A stopped or failed scan leaves the previous
    // listing, ticks and hasScanned_ as they were, but still calls done.
    ui::offThread(
        mailbox(),
        [context = heldContext_, scanner = scanner_, stop] {
            return listCloudFiles(*context, scanner, stop);
        },
        // A scan that threw arrives as none: nothing to store.
        [this, stop, done](std::optional<CloudListing> found) {
            // Checked here, on the GUI thread, before anything is written.
            if (!stop.stop_requested() && found) {
                // The new listing replaces everything, including the held-back counts that fold
                // raised, so released files are not counted twice after the rescan.
                files_ = std::move(found->scan.offered);
                heldBack_ = std::move(found->scan.heldBack);
                unavailable_ = std::move(found->scan.unavailable);
                unreadable_ = std::move(found->scan.unreadable);
                appNames_ = std::move(found->appNames);
                // Old ticks could name files that are no longer offered, so a new listing starts
                // without any.
                selected_.clear();
                hasScanned_ = true;
                emit scanChanged();
                emit hasScannedChanged();
                // This has to follow the assignments above, since the rows depend on the files and
                // the ticks, and the folder texts on the app names.
                refreshList();
            }
            done();
        });
}

// State.

const FileFilter& CloudOffloadModel::filter() const {
    return filterModel_->filter();
}

void CloudOffloadModel::setFilter(const FileFilter& filter) {
    // No refresh is needed here: the filterChanged connection made in the constructor does it.
    filterModel_->setFilter(filter);
}

void CloudOffloadModel::setSelected(Urls selected) {
    // An unchanged set sends no signals and keeps the views from reading again.
    if (selected == selected_) return;
    selected_ = std::move(selected);
    // Ticks decide what only-selected shows, so the rows may change too.
    if (filter().onlySelected)
        refreshList();
    else {
        // The rows stay the same here, so the table keeps its scroll position and only the ticks
        // are read again. listChanged is still needed for the count, size and selection state; the
        // other branch sends it through refreshList.
        table_->selectionChanged();
        emit listChanged();
    }
}

void CloudOffloadModel::setLastResult(std::optional<CloudReleaseResult> result) {
    lastResult_ = std::move(result);
    emit lastResultChanged();
}

void CloudOffloadModel::refreshList() {
    // The table holds the rows as of this call, whereas the derived values filter again on each
    // read with the time of that moment.
    table_->setFiles(visible());
    emit listChanged();
}

// Derived values.

std::vector<CloudFile> CloudOffloadModel::visible() const {
    return filter().apply(
        files_, [this](const CloudFile& file) { return factsOf(file, selected_); }, clock_());
}

std::vector<CloudFile> CloudOffloadModel::chosen() const {
    // Ticks hidden by the filter stay in selected_ but do not count. With five files ticked and
    // two of them filtered out, this returns three, and the count, the size and the confirmation
    // cover those three.
    std::vector<CloudFile> shown = visible();
    std::erase_if(shown, [this](const CloudFile& file) { return !selected_.contains(file.item.url()); });
    return shown;
}

std::int64_t CloudOffloadModel::selectedSize() const {
    std::int64_t sum = 0;
    for (const CloudFile& file : chosen())
        sum += file.item.size();
    return sum;
}

FileFilter::ListState CloudOffloadModel::listState() const {
    // Both lists go in, because the visible one alone cannot tell an empty scan from a filter that
    // hides everything.
    return filter().listState(files_, visible(),
                              [this](const CloudFile& file) { return selected_.contains(file.item.url()); });
}

ListSelection<fs::path> CloudOffloadModel::listSelection() const {
    ListSelection<fs::path> selection;
    for (const CloudFile& file : visible())
        selection.listed.insert(file.item.url());
    // Each visible file can be ticked, so both sets are equal. Hidden files are in neither, which
    // is why selectAll and deselectAll leave them alone.
    selection.selectable = selection.listed;
    return selection;
}

QString CloudOffloadModel::placeOf(const fs::path& folder) const {
    // The label depends on the app names of the last scan; a folder without a label falls back to
    // its display path.
    if (const auto label = ICloudLocation::label(folder, heldContext_.places().home, appNames_))
        return QString::fromStdString(*label);
    return QString::fromStdString(heldContext_.places().displayPath(folder));
}

std::optional<QString> CloudOffloadModel::unreadableText() const {
    if (unreadable_.empty()) return std::nullopt;
    QStringList names;
    // At most three folders are named and the rest are counted. Four folders give three names and
    // the singular ending, seven give three names and "und 4 weitere Ordner".
    for (std::size_t i = 0; i < std::min<std::size_t>(3, unreadable_.size()); ++i)
        names.append(IsolatedText::path(placeOf(unreadable_[i])));
    QString folders = names.join(QStringLiteral(", "));
    const auto count = static_cast<qint64>(unreadable_.size());
    if (count == 4)
        folders += tr(" und ein weiterer Ordner");
    else if (count >= 5)
        folders += tr(" und %1 weitere Ordner").arg(count - 3);
    return tr("Nicht lesbar und deshalb nicht durchsucht: %1. Erlaube den Zugriff, wenn macOS danach fragt, "
              "oder "
              "gib der App den vollen Festplattenzugriff.")
        .arg(folders);
}

std::optional<QString> CloudOffloadModel::heldBackText() const {
    if (heldBack_.empty()) return std::nullopt;
    // The map is ordered by reason, so it is copied into a vector to be sorted by count.
    std::vector<std::pair<CloudScanReason, std::int64_t>> pairs(heldBack_.begin(), heldBack_.end());
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
        // Larger counts come first, and equal counts follow the fixed rank so that the text keeps
        // a stable order. Counts of 2, 7 and 2 put the 7 first and the other two by rank.
        if (a.second != b.second) return a.second > b.second;
        return CloudScanReasons::rank(a.first) < CloudScanReasons::rank(b.first);
    });
    QStringList parts;
    for (const auto& [reason, count] : pairs)
        parts.append(QStringLiteral("%1 (%2)").arg(tr(CloudScanReasons::text(reason).c_str())).arg(count));
    return tr("Nicht angeboten: %1").arg(parts.join(QStringLiteral(", ")));
}

// Confirmation and release.

ConfirmedAction CloudOffloadModel::confirmedRelease() {
    // The chosen files are taken once. The count and size in the title and the items in the action
    // come from this one list, so a filter or tick changed while the prompt is open does not alter
    // what the user confirms.
    const std::vector<CloudFile> files = chosen();
    std::int64_t size = 0;
    for (const CloudFile& file : files)
        size += file.item.size();
    const QString title = tr("%1 mit %2 lokal freigeben?")
                              .arg(fileCount(static_cast<qint64>(files.size())))
                              .arg(QString::fromStdString(formattedBytes(size)));
    const QString first = files.size() == 1 ? tr("Nichts wird gelöscht: Die Datei bleibt in iCloud. Nur die "
                                                 "Kopie auf diesem Mac wird entfernt; ohne "
                                                 "Internet ist sie nicht verfügbar, bis sie wieder geladen "
                                                 "ist. Beim Öffnen lädt sie von selbst "
                                                 "wieder herunter.")
                                            : tr("Nichts wird gelöscht: Die Dateien bleiben in iCloud. Nur "
                                                 "die Kopie auf diesem Mac wird entfernt; "
                                                 "ohne Internet sind sie nicht verfügbar, bis sie wieder "
                                                 "geladen sind. Beim Öffnen lädt eine Datei "
                                                 "von selbst wieder herunter.");
    const QString second =
        tr("Jede Datei wird vorher noch einmal geprüft; was inzwischen nicht mehr vollständig in "
           "iCloud liegt, bleibt auf dem Mac.");
    std::vector<ScanItem> items;
    for (const CloudFile& file : files)
        items.push_back(file.item);
    QPointer<CloudOffloadModel> self(this);
    // The action owns its items and holds the model weakly, so confirming after the model is gone
    // does nothing. The items are const inside the lambda, so release gets a copy.
    return {
        Confirmation(title, first + QLatin1Char('\n') + second, std::nullopt, tr("Lokal freigeben"), false),
        [self, items = std::move(items)] {
            if (self) self->release(items);
        }};
}

void CloudOffloadModel::askToRelease(ConfirmationPrompt* prompt) {
    if (prompt == nullptr || chosen().empty()) return;
    QPointer<CloudOffloadModel> self(this);
    // The busy test is passed as a function, so it reads the job's state at the time it is called.
    // A model that is gone counts as not busy.
    prompt->ask(confirmedRelease(), [self] { return self && self->isBusy(); });
}

void CloudOffloadModel::release(std::vector<ScanItem> items) {
    // Returning here also avoids the rescan that act would be given for an empty release.
    if (items.empty()) return;
    QPointer<CloudOffloadModel> self(this);
    // The lambda is mutable because it moves the items out instead of copying them, so it can
    // deliver them only once. The second argument is the scan that follows the action.
    job().act(
        [self, items = std::move(items)](ScanJob::Done done) mutable {
            if (!self) return done();
            self->releaseNow(std::move(items), std::move(done));
        },
        scanAction());
}

void CloudOffloadModel::releaseNow(std::vector<ScanItem> items, ScanJob::Done done) {
    // As with the scan, the worker sees only copies. If the release threw, no result arrives: the
    // listing and the last result stay untouched and the rescan has to show the real state.
    // Otherwise fold runs before done, so the list is already up to date when the job moves on.
    ui::offThread(
        mailbox(),
        [context = heldContext_, items = std::move(items), names = appNames_] {
            return releaseLocalCopies(*context, items, names);
        },
        [this, done](std::optional<CloudReleaseResult> result) {
            if (result) fold(*result);
            done();
        });
}

void CloudOffloadModel::fold(const CloudReleaseResult& result) {
    setLastResult(result);
    // Released and skipped files both leave the list and the ticks, as neither is on offer any
    // longer. From five files with two released and one skipped, two remain, and cloudOnly rises
    // by two. That addition is made only when something was released, because operator[] would
    // otherwise create an entry that heldBackText shows with a zero.
    Urls handled;
    for (const ScanItem& item : result.released)
        handled.insert(item.url());
    for (const auto& skipped : result.skipped)
        handled.insert(skipped.item.url());
    std::erase_if(files_, [&](const CloudFile& file) { return handled.contains(file.item.url()); });
    for (const fs::path& url : handled)
        selected_.erase(url);
    // Released files now lie only in iCloud; skipped ones are counted where the scan would.
    if (!result.released.empty())
        heldBack_[CloudScanReason::cloudOnly] += static_cast<std::int64_t>(result.released.size());
    // A skip reason without a matching scan reason is not counted; its file still leaves the list.
    for (const auto& skipped : result.skipped)
        if (const auto reason = skipped.reason.scanReason()) ++heldBack_[*reason];
    // scanChanged covers the held-back text, refreshList the rows and the values derived from
    // them.
    emit scanChanged();
    refreshList();
}

// Texts for the views.

QString CloudOffloadModel::releasedText(const CloudReleaseResult& result) {
    const QString size = QString::fromStdString(formattedBytes(result.releasedBytes()));
    if (result.released.size() == 1)
        return tr("1 Datei mit %1 auf diesem Mac freigegeben. Sie bleibt in iCloud und lädt beim Öffnen "
                  "wieder "
                  "herunter.")
            .arg(size);
    return tr("%1 Dateien mit %2 auf diesem Mac freigegeben. Sie bleiben in iCloud und laden beim Öffnen "
              "wieder "
              "herunter.")
        .arg(static_cast<qint64>(result.released.size()))
        .arg(size);
}

QVariantMap CloudOffloadModel::bannerContent(const CloudReleaseResult& result) {
    QVariantList lines;
    // releasedText is worded for at least one file, so an empty release gets its own sentence
    // here.
    lines.append(
        line(result.released.empty() ? tr("Nichts wurde freigegeben.") : releasedText(result), "primary"));
    // Up to three skipped files get a line each and the rest share one. Four skipped files end
    // with the singular line, eight with "und 5 weitere Dateien übersprungen".
    for (std::size_t i = 0; i < std::min<std::size_t>(3, result.skipped.size()); ++i) {
        const auto& skipped = result.skipped[i];
        // Both values go into one arg call, which fills the placeholders in a single pass. With
        // chained calls, a file name containing "%2" would be taken for a placeholder.
        lines.append(line(QStringLiteral("%1: %2").arg(IsolatedText::name(QString::fromStdString(
                                                           skipped.item.url().filename().string())),
                                                       tr(skipped.reason.text().c_str())),
                          "secondary"));
    }
    const auto skippedCount = static_cast<qint64>(result.skipped.size());
    if (skippedCount == 4)
        lines.append(line(tr("und eine weitere Datei übersprungen"), "secondary"));
    else if (skippedCount >= 5)
        lines.append(line(tr("und %1 weitere Dateien übersprungen").arg(skippedCount - 3), "secondary"));
    if (result.historyError)
        lines.append(
            line(tr("Nicht im Verlauf gespeichert: %1").arg(QString::fromStdString(*result.historyError)),
                 "attention"));
    if (result.historyNote) lines.append(line(QString::fromStdString(*result.historyNote), "attention"));
    // One skipped file, history error or history note is enough to clear isSuccess, even when
    // other files were released.
    const bool clean = result.skipped.empty() && !result.historyError && !result.historyNote;
    return {{QStringLiteral("isSuccess"), clean}, {QStringLiteral("lines"), lines}};
}

QString CloudOffloadModel::unavailableText() const {
    return unavailable_ ? tr(unavailable_->text().c_str()) : QString();
}

QString CloudOffloadModel::listStateName() const {
    // These names are keys for QML and must stay untranslated and match the list at the property.
    // The switch has no default, so a compiler can warn when a new state is not handled.
    switch (listState()) {
    case FileFilter::ListState::noFiles:
        return QStringLiteral("noFiles");
    case FileFilter::ListState::showing:
        return QStringLiteral("showing");
    case FileFilter::ListState::allFiltered:
        return QStringLiteral("allFiltered");
    case FileFilter::ListState::noneSelected:
        return QStringLiteral("noneSelected");
    case FileFilter::ListState::selectedHidden:
        return QStringLiteral("selectedHidden");
    }
    return {};
}

QString CloudOffloadModel::listStateText() const {
    const auto text = FileFilter::text(listState());
    // A state without a text gives an empty string.
    return text ? tr(text->c_str()) : QString();
}

QString CloudOffloadModel::selectionStateName() const {
    // The state is worked out against the visible files, although selected_ may also hold hidden
    // ones.
    return QString::fromUtf8(toString(listSelection().state(selected_)));
}

QString CloudOffloadModel::selectedSizeText() const {
    return QString::fromStdString(formattedBytes(selectedSize()));
}

void CloudOffloadModel::setFileSelected(const QString& path, bool on) {
    // The change is made on a copy and goes through setSelected, so ticking a file twice sends no
    // second signal. The path is not looked up in files_; an unknown one would stay in the ticks
    // but never reach chosen().
    Urls next = selected_;
    if (on)
        next.insert(fs::path(path.toStdString()));
    else
        next.erase(fs::path(path.toStdString()));
    setSelected(std::move(next));
}

void CloudOffloadModel::selectAll() {
    // Starting from the current ticks keeps hidden files ticked. The whole set is handed over in
    // one call, so the views are told once and not per file.
    Urls next = selected_;
    for (const fs::path& url : listSelection().selectable)
        next.insert(url);
    setSelected(std::move(next));
}

void CloudOffloadModel::deselectAll() {
    Urls next = selected_;
    for (const fs::path& url : listSelection().listed)
        next.erase(url);
    // With only ticked files shown, setSelected rebuilds the rows, so the files unticked here also
    // leave the list.
    setSelected(std::move(next));
}

} // namespace kestrane::ui
