/*
 * Turns a scan of a folder into a browsable trail with rows, and a confirmed removal into a
 * corrected index. A scan runs from buildScan() through build() on a worker to apply(), which
 * swaps the index and restores the trail; setPath() then has refresh() list the last folder on a
 * worker, and setEntries() fills the rows. A removal takes the way trash(), trashNow(), refresh().
 * Two counters tell late answers from current ones: scanNumber_ for progress reports and
 * listingNumber_ for listings. Each step of a scan or removal must end in `done` or `followUp`,
 * whatever happened.
 */
#include "app/storage/ZidivIredModel.h"

#include "app/kit/ConfirmationPrompt.h"
#include "app/kit/Counts.h"
#include "app/kit/IsolatedText.h"
#include "app/kit/ResultBanner.h"
#include "engine/cleanup/ScanContextRemoval.h"
#include "engine/foundation/SafetyPolicy.h"
#include "engine/storage/RemovalEstimate.h"

#include <QLocale>
#include <QPointer>
#include <utility>

namespace kestrane::ui {

namespace fs = std::filesystem;

ZidivIredModel::ZidivIredModel(HeldContext context, QObject* parent)
    : JobModel(parent), context_(std::move(context)), entryList_(new DiskEntryList(this)) {
    QPointer<ZidivIredModel> self(this);
    // A scan the user starts takes the banner away; the one after a removal keeps it.
    job().setOnFreshScan([self] {
        if (self) self->setLastResult(std::nullopt);
    });
    // showsStart() is computed from the running state, the index and the left-out root, so a
    // change of one of them has to be passed on as its own signal, or bindings would keep the old
    // answer.
    connect(this, &JobModel::busyChanged, this, &ZidivIredModel::showsStartChanged);
    connect(this, &ZidivIredModel::indexChanged, this, &ZidivIredModel::showsStartChanged);
    connect(this, &ZidivIredModel::leftOutRootChanged, this, &ZidivIredModel::showsStartChanged);
}

ZidivIredModel::~ZidivIredModel() = default;

// Scanning.

int ZidivIredModel::nextScanNumber() {
    // Progress reports carry the number they were started with. Raising it first makes reports of
    // the scan before stale, so they can't overwrite the count just reset to 0.
    ++scanNumber_;
    setFilesSeen(0);
    return scanNumber_;
}

void ZidivIredModel::scan(const Path& root) {
    if (isActing()) return;
    if (leftOutRoot_) {
        leftOutRoot_.reset();
        emit leftOutRootChanged();
    }
    job().start(buildScan(root, nextScanNumber(), {}));
}

// Unlike scan(), this takes its number when the job runs the function, not when the function is
// made. Making one and holding it back therefore leaves the count of a running scan alone.
ScanJob::Scan ZidivIredModel::homeScan() {
    QPointer<ZidivIredModel> self(this);
    return [self](std::stop_token stop, ScanJob::Done done) {
        if (!self) return done();
        self->build(self->context_.places().home, self->nextScanNumber(), {}, std::move(stop),
                    std::move(done));
    };
}

ScanJob::Scan ZidivIredModel::buildScan(Path root, int number, std::vector<Path> trail) {
    QPointer<ZidivIredModel> self(this);
    // The model may be gone by the time the job calls this; `done` is called even then, so that
    // the caller is told the scan has ended.
    return [self, root = std::move(root), number, trail = std::move(trail)](std::stop_token stop,
                                                                            ScanJob::Done done) {
        if (!self) return done();
        self->build(root, number, trail, std::move(stop), std::move(done));
    };
}

void ZidivIredModel::build(const Path& root, int number, std::vector<Path> trail, std::stop_token stop,
                           ScanJob::Done done) {
    QPointer<ZidivIredModel> self(this);
    auto progress = [mailbox = mailbox(), self, number](std::int64_t count) {
        mailbox->post([self, number, count] {
            // A report of an older or cancelled scan never reaches the count.
            if (self && self->scanNumber_ == number) self->setFilesSeen(count);
        });
    };
    // The worker gets its own copies of the root and the home path and reads no member of the
    // model.
    auto work = [root, home = context_.places().home, progress = std::move(progress), stop] {
        return std::shared_ptr<const DirectoryIndex>(
            std::make_shared<DirectoryIndex>(DirectoryIndex::build(root, home, progress, stop)));
    };
    offThread(std::move(work), [this, self, trail = std::move(trail), stop,
                                done](std::optional<std::shared_ptr<const DirectoryIndex>> built) {
        // A stopped or failed build leaves the index, the trail and the rows as they were.
        if (stop.stop_requested() || !built) return done();
        std::shared_ptr<const DirectoryIndex> index = std::move(*built);
        // An empty trail marks a fresh scan. remeasure() hands over the shown trail instead, so a
        // measurement after a removal in a shown folder goes straight to apply() and past the
        // hook.
        if (trail.empty() && index->coversHome() && onHomeScanned_) {
            // The hook may finish much later, so both the model and the stop request are checked
            // again before the index is shown. `done` runs in either case.
            onHomeScanned_(index, [self, index, stop, done] {
                if (self && !stop.stop_requested()) self->apply(index, {});
                done();
            });
            return;
        }
        apply(std::move(index), trail);
        done();
    });
}

void ZidivIredModel::apply(std::shared_ptr<const DirectoryIndex> index, const std::vector<Path>& trail) {
    index_ = std::move(index);
    emit indexChanged();
    // The trail comes back as far as the new index still knows its folders.
    std::vector<Path> path{index_->root};
    // Starts at 1 because the new index's root already took the first place. With a trail of /a,
    // /a/b, /a/b/c and an index that no longer knows /a/b, the loop breaks at once and the path is
    // just /a; /a/b/c isn't tried.
    for (std::size_t at = 1; at < trail.size(); ++at) {
        if (!index_->size(trail[at])) break;
        path.push_back(trail[at]);
    }
    setPath(std::move(path));
}

std::optional<ScanJob::Scan> ZidivIredModel::remeasure() {
    // Measures the root now shown, which need not be the home folder, and passes path_ on so that
    // apply() can reopen the same folder.
    const Path root = index_ ? index_->root : context_.places().home;
    return buildScan(root, nextScanNumber(), path_);
}

void ZidivIredModel::scanHome() {
    scan(context_.places().home);
}

void ZidivIredModel::scanFolder(const QUrl& folder) {
    if (!folder.isLocalFile()) return;
    scan(Path(folder.toLocalFile().toStdString()));
}

void ZidivIredModel::setFilesSeen(qint64 count) {
    if (count == filesSeen_) return;
    filesSeen_ = count;
    emit filesSeenChanged();
}

// Browsing.

void ZidivIredModel::open(const DiskEntry& entry) {
    if (!entry.canOpen() || path_.empty()) return;
    std::vector<Path> next = path_;
    next.push_back(entry.url);
    setPath(std::move(next));
}

// Lists the folder even when the path is unchanged: after a new scan the trail may be equal while
// the index behind it differs. pathChanged is emitted for a real change alone.
void ZidivIredModel::setPath(std::vector<Path> path) {
    if (path != path_) {
        path_ = std::move(path);
        emit pathChanged();
    }
    refresh();
}

void ZidivIredModel::refresh() {
    if (!index_ || path_.empty()) return;
    const int number = ++listingNumber_;
    // The lambda holds its own reference to the index, so the listing can finish on it even if
    // index_ is replaced meanwhile.
    offThread([index = index_, folder = path_.back()] { return index->children(folder); },
              [this, number](std::optional<std::vector<DiskEntry>> listed) {
                  // If folder A is opened as listing 1 and folder B as listing 2, a late answer
                  // for A finds 1 != 2 and is dropped.
                  if (number != listingNumber_) return;
                  // A listing that failed shows as an empty list, not as the rows of the folder
                  // before.
                  setEntries(listed ? std::move(*listed) : std::vector<DiskEntry>{});
              });
}

void ZidivIredModel::setEntries(std::vector<DiskEntry> entries) {
    // The shown folder's size goes to the list along with the rows; 1 is used when the index
    // doesn't know the folder.
    std::int64_t reference = 1;
    if (index_ && !path_.empty())
        if (auto size = index_->size(path_.back())) reference = *size;
    entryList_->reset(std::move(entries), reference);
    emit entriesChanged();
}

// The pointer leads into the list's own entries and must not be kept once the rows are replaced. A
// row outside the list gives null.
const DiskEntry* ZidivIredModel::row(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= entries().size()) return nullptr;
    return &entries()[static_cast<std::size_t>(row)];
}

void ZidivIredModel::openRow(int at) {
    // Copies the entry, since opening it changes the path and starts a new listing while the entry
    // is still in use.
    if (const DiskEntry* entry = row(at)) open(DiskEntry(*entry));
}

void ZidivIredModel::goTo(int position) {
    if (position < 0 || static_cast<std::size_t>(position) >= path_.size()) return;
    // Position 1 in a trail of three folders copies the range up to begin + 2, so the first two
    // stay. The last position keeps the whole trail and lists it anew.
    setPath(std::vector<Path>(path_.begin(), path_.begin() + position + 1));
}

QStringList ZidivIredModel::crumbs() const {
    QStringList titles;
    for (std::size_t at = 0; at < path_.size(); ++at)
        titles.append(QString::fromStdString(at == 0 ? context_.places().displayPath(path_[at])
                                                     : path_[at].filename().string()));
    return titles;
}

// Moving to the Trash.

bool ZidivIredModel::canTrash(int at) const {
    const DiskEntry* entry = row(at);
    if (!entry || entry->isLeftOut || entry->isOtherVolume || isBusy()) return false;
    // Asked anew each time the menu is built: the policy may judge differently by now.
    return context_.places().policy().canRemove(entry->url);
}

void ZidivIredModel::askToTrash(int at, ConfirmationPrompt* prompt) {
    const DiskEntry* entry = row(at);
    if (!entry || !prompt) return;
    QPointer<ZidivIredModel> self(this);
    // The second function reports whether the question has lost its ground: the model is gone or
    // busy with something else.
    prompt->ask(confirmedTrash(*entry), [self] { return !self || self->isBusy(); });
}

ConfirmedAction ZidivIredModel::confirmedTrash(const DiskEntry& entry) {
    Confirmation confirmation(IsolatedText::name(QString::fromStdString(entry.url.filename().string())) +
                                  tr(" in den Papierkorb legen?"),
                              QString(), std::nullopt, tr("In den Papierkorb"), false);
    QPointer<ZidivIredModel> self(this);
    // The entry is captured by value, because the rows may be replaced while the question is open.
    return ConfirmedAction{std::move(confirmation), [self, entry] {
                               if (self) self->trash(entry);
                           }};
}

void ZidivIredModel::trash(const DiskEntry& entry) {
    QPointer<ZidivIredModel> self(this);
    job().actDecidingScan([self, entry](ScanJob::FollowUp followUp) {
        if (!self) return followUp(std::nullopt);
        self->trashNow(entry, std::move(followUp));
    });
}

void ZidivIredModel::trashNow(const DiskEntry& entry, ScanJob::FollowUp followUp) {
    struct Outcome {
        RemovalEstimate estimate;
        CleanupResult result;
    };
    auto work = [context = context_, url = entry.url] {
        // The estimate has to come before the removal, while the item is still at its place to be
        // measured.
        const RemovalEstimate estimate = RemovalEstimate::of(url, context.places().home);
        ScanContextRemoval::Request request;
        request.items.emplace_back(url, estimate.freed);
        request.area = AppArea::zidivIred;
        return Outcome{estimate, ScanContextRemoval::remove(*context, request)};
    };
    offThread(std::move(work), [this, entry, followUp](std::optional<Outcome> outcome) {
        if (!outcome) return followUp(std::nullopt);
        // Set before the check for success, so a removal that moved nothing still gets its banner.
        setLastResult(outcome->result, outcome->estimate.isLowerBound);
        // An item that was already gone counts as moved: it's no longer in the folder either way,
        // and the index must lose it.
        const bool moved = !outcome->result.trashed.empty() || !outcome->result.alreadyGone.empty();
        if (!moved || !index_) return followUp(std::nullopt);
        // Corrected by the index's own figure for the entry, so every ancestor loses exactly what
        // it had counted for it.
        auto corrected = std::make_shared<DirectoryIndex>(*index_);
        corrected->subtract(entry.size, entry.url);
        // The corrected copy replaces the index as a whole; a listing still running on a worker
        // goes on reading the old one unchanged.
        index_ = std::move(corrected);
        emit indexChanged();
        refresh();
        // Blocks shared with files outside stay taken: only a new measurement knows how many.
        followUp(outcome->estimate.sharesBlocksOutside ? remeasure() : std::nullopt);
    });
}

void ZidivIredModel::setLastResult(std::optional<CleanupResult> result, bool isLowerBound) {
    // Clearing an already empty result emits nothing. A new result emits even if it equals the one
    // before.
    const bool changed = result.has_value() || lastResult_.has_value();
    lastResult_ = std::move(result);
    lastResultIsLowerBound_ = lastResult_ && isLowerBound;
    if (changed) emit lastResultChanged();
}

QVariantMap ZidivIredModel::resultContent() const {
    if (!lastResult_) return {};
    return ResultBanner::content(*lastResult_, context_.places().home, lastResultIsLowerBound_);
}

// Texts.

QString ZidivIredModel::progressText() const {
    return progressCount(filesSeen_) + tr(" Dateien gemessen ...");
}

QString ZidivIredModel::unreadableNote() const {
    if (!index_ || path_.empty()) return {};
    return unreadableText(index_->unreadableCount(path_.back()));
}

QString ZidivIredModel::unreadableText(std::size_t count) {
    if (count == 0) return {};
    if (count == 1)
        return tr(
            "In diesem Ordner konnte Kestrane einen Eintrag nicht lesen. Größen mit \"≥\" enthalten ihn "
            "nicht und sind deshalb Untergrenzen.");
    return tr("In diesem Ordner konnte Kestrane ") + QString::number(count) +
           tr(" Einträge nicht lesen. Größen mit \"≥\" enthalten sie nicht und sind deshalb Untergrenzen.");
}

QUrl ZidivIredModel::home() const {
    return QUrl::fromLocalFile(QString::fromStdString(context_.places().home.string()));
}

} // namespace kestrane::ui
