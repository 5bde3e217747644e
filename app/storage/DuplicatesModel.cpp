/*
 * Finds groups of identical files or similar photos and presents them as one flat list, a title
 * row followed by its members, whose chosen members can go to the trash. A scan runs off the GUI
 * thread, its result is compared with the shown groups in short steps, and only then replaces
 * them. Row references, group summaries and totals are derived from the groups of the shown mode,
 * so a change to those groups must be followed by an update of all three. Each change must also
 * raise groupsVersion_, which restarts a comparison in progress. Cleaning works on a copy of the
 * choice taken when the question is asked.
 */
#include "app/storage/DuplicatesModel.h"

#include "app/core/IgnoreList.h"
#include "app/core/IgnoredItem.h"
#include "app/kit/Counts.h"
#include "app/kit/EngineText.h"
#include "app/kit/FileIcons.h"
#include "app/kit/FilePreviews.h"
#include "app/kit/ListSelection.h"
#include "app/kit/ResultBanner.h"
#include "app/storage/DuplicateRowTexts.h"
#include "engine/cleanup/ScanContextRemoval.h"
#include "engine/duplicates/ImageDecoder.h"
#include "engine/foundation/ByteCount.h"
#include "engine/foundation/ConcurrentWork.h"
#include "platform/WorkerPool.h"

#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <type_traits>
#include <utility>
#include <variant>

namespace kestrane::ui {

namespace fs = std::filesystem;

namespace {

// The roles of a row, in the order of `roles`.
namespace role {
enum { rowId, isTitle, group, title, url, name, preview, icon, detail, sizeText, keeper, isOn, canSelect };
}
// A name's position here is the column number that rowValue receives, so a role added or moved
// here needs the same change in the enum above, or values land under the wrong name.
const QList<QByteArray> roles = {"rowId", "isTitle", "group",    "title",  "url",  "name",     "preview",
                                 "icon",  "detail",  "sizeText", "keeper", "isOn", "canSelect"};

// In runScan, std::visit picks between the two overloads by the type of the report, so a further
// report type in that variant needs an overload too. While collecting, the total is left out of
// the text.
QString describe(const DuplicateScanProgress& progress) {
    switch (progress.phase) {
    case DuplicateScanProgress::Phase::collecting:
        return QObject::tr("Sammle Dateien: %1").arg(progressCount(progress.done));
    case DuplicateScanProgress::Phase::partialHash:
        return QObject::tr("Vergleiche Anfänge: %1 von %2")
            .arg(progressCount(progress.done), progressCount(progress.total));
    case DuplicateScanProgress::Phase::fullHash:
        return QObject::tr("Vergleiche Inhalte: %1 von %2")
            .arg(progressCount(progress.done), progressCount(progress.total));
    }
    // The switch has no default, so a compiler that warns about unhandled enumerators can point to
    // a phase added later; until handled, it shows an empty text.
    return {};
}

QString describe(const PhotoScanProgress& progress) {
    return QObject::tr("Vergleiche Fotos: %1 von %2")
        .arg(progressCount(progress.done), progressCount(progress.total));
}

// One value of a group's title row; title rows carry every role, so a view's required
// properties are always given.
QVariant titleValue(const std::string& group, const QString& title, int column) {
    switch (column) {
    case role::rowId:
        // The prefix keeps a title's id apart from those of its members, which start with
        // "member:" and contain the same group id.
        return QStringLiteral("title:") + QString::fromStdString(group);
    case role::isTitle:
        return true;
    case role::group:
        return QString::fromStdString(group);
    case role::title:
        return title;
    case role::url:
        // The empty value still has the column's type: a URL here, false for the check box columns
        // and an empty string for the texts.
        return QUrl();
    case role::isOn:
    case role::canSelect:
        return false;
    default:
        return QString();
    }
}

// One value of a member's row, for either kind of group.
template <class Group, class Member>
QVariant memberValue(const Group& group, const Member& member, const QString& badge, DuplicateRowTexts& texts,
                     const QString& note, int column) {
    const fs::path& url = member.item.url();
    switch (column) {
    case role::rowId:
        // The path alone would not tell apart the same file in two groups, so the group's id goes
        // in as well: group g1 with /a/b.jpg gives "member:g1:/a/b.jpg".
        return QStringLiteral("member:") + QString::fromStdString(group.id) + QLatin1Char(':') +
               QString::fromStdString(url.string());
    case role::isTitle:
        return false;
    case role::group:
        return QString::fromStdString(group.id);
    case role::title:
        return QString();
    case role::url:
        return QUrl::fromLocalFile(QString::fromStdString(url.string()));
    case role::name:
        return QString::fromStdString(url.filename().string());
    case role::preview:
        return FilePreviews::source(url);
    // The icon goes by the file's name alone (never its content), but the type database matches
    // some names with patterns it compiles on every lookup, so the list keeps it per row.
    case role::icon:
        return FileIcons::source(url, false);
    case role::detail: {
        // Folder, note and date are joined in this order, and an empty note or date is skipped
        // together with its separator, so a member with neither shows the folder alone.
        QStringList parts{texts.folder(url.parent_path())};
        if (!note.isEmpty()) parts.append(note);
        // The creation date wins, and the modification date stands in when there is none. With
        // neither, texts.date returns an empty string.
        if (const QString date = texts.date(member.created ? member.created : member.item.modified());
            !date.isEmpty())
            parts.append(date);
        return parts.join(QStringLiteral(" - "));
    }
    case role::sizeText:
        return QString::fromStdString(formattedBytes(member.item.size()));
    case role::keeper:
        // Only the member that the selection names as keeper carries the badge; the others get an
        // empty string.
        return group.selection.keeper() == url ? badge : QString();
    case role::isOn:
        return group.selection.isSelected(url);
    case role::canSelect:
        return group.selection.isRemovable(url);
    default:
        return {};
    }
}

// Whether two groups make rows with the same keys in the same order.
template <class Group, class Member>
bool sameRows(const Group& x, const Group& y, std::vector<Member> Group::*members) {
    // The order of the members counts too, because rows refer to members by position: files a, b
    // against b, a is a difference even though the set is the same.
    return x.id == y.id &&
           std::equal((x.*members).begin(), (x.*members).end(), (y.*members).begin(), (y.*members).end(),
                      [](const Member& m, const Member& n) { return m.item.url() == n.item.url(); });
}

// Runs `part` over [0, count) in slices side by side on the worker pool and returns when all have
// ended: for work on thousands of groups, where each group depends on itself alone, that the GUI
// thread waits for.
void inParts(std::size_t count, const std::function<void(std::size_t from, std::size_t to)>& part) {
    // One slice for each full 1000 groups, at least one and at most one per worker: 3500 groups
    // make 3 slices if there are 3 workers or more. They are 0 to 1166, 1166 to 2333 and 2333 to
    // 3500, each end excluded, so no group is missed or handled twice. With no groups, the single
    // slice is empty.
    const std::size_t parts =
        std::clamp<std::size_t>(count / 1000, 1, static_cast<std::size_t>(ConcurrentWork::workers()));
    WorkerPool::process().forEach(
        parts, [&](std::size_t index) { part(count * index / parts, count * (index + 1) / parts); });
}

// Whether a scan's groups equal the shown ones, and whether they make rows with the same keys in
// the same order.
struct RowComparison {
    bool same = true;
    // Stays true while `same` is false when groups differ in something other than their id and the
    // paths of their members; the rows can then be refreshed in place instead of laid out again.
    bool sameKeys = true;
};

// Compares the shown groups with a scan's fresh ones on the GUI thread a few milliseconds at a
// time: equal lists of thousands of groups take far longer than a frame to compare, and the
// shown groups may change only on this thread, between the steps. A change to them (counted in
// `version`) starts the comparison over, so its answer is always about the groups as they are.
template <class Group, class Member>
class SteppedComparison : public std::enable_shared_from_this<SteppedComparison<Group, Member>> {
public:
    using Then = std::function<void(RowComparison)>;
    // Groups and version are held by reference and must outlive every step. The shown groups and
    // the version belong to the owner, while the fresh groups are kept alive by what `then`
    // captures.
    SteppedComparison(QObject* owner, const std::vector<Group>& shown, const std::vector<Group>& fresh,
                      std::vector<Member> Group::*members, const std::uint64_t& version, std::stop_token stop,
                      Then then)
        : owner_(owner), shown_(shown), fresh_(fresh), members_(members), version_(version),
          stop_(std::move(stop)), then_(std::move(then)), seen_(version) {}

    void step() {
        // A stop still calls `then`, so that the scan can be ended; the values say "different",
        // but runScan's callback checks the stop before it reads them.
        if (stop_.stop_requested()) return then_({false, false});
        // The groups compared so far may no longer be the shown ones, so both the position and the
        // verdict go back to the start.
        if (seen_ != version_) {
            seen_ = version_;
            next_ = 0;
            result_ = {};
        }
        // Checked on every step, after the version, because the shown list may have shrunk in
        // between; the loop below relies on equal sizes when it indexes both lists.
        if (shown_.size() != fresh_.size()) return then_({false, false});
        using Clock = std::chrono::steady_clock;
        const auto until = Clock::now() + stepTime;
        while (next_ < shown_.size() && result_.sameKeys) {
            // The clock is read once per batch of up to 64 groups, not for each group: 150 groups
            // are handled as 64, 64 and 22.
            const std::size_t end = std::min(shown_.size(), next_ + 64);
            for (; next_ < end && result_.sameKeys; ++next_) {
                // After the first difference `same` is false for good, so later groups skip the
                // full comparison and only have their ids and paths compared.
                if (result_.same && shown_[next_] == fresh_[next_]) continue;
                result_.same = false;
                if (!sameRows(shown_[next_], fresh_[next_], members_)) result_.sameKeys = false;
            }
            if (Clock::now() >= until) break;
        }
        // Reached both when the loop ends and when time runs out. A key that differs settles the
        // answer early, as nothing in the remaining groups could change it.
        if (next_ >= shown_.size() || !result_.sameKeys)
            return then_({result_.same && result_.sameKeys, result_.sameKeys});
        // The captured shared pointer keeps the comparison alive between steps. With the owner as
        // the timer's context, a step still pending when the owner is destroyed never runs.
        QTimer::singleShot(0, owner_, [self = this->shared_from_this()] { self->step(); });
    }

private:
    static constexpr auto stepTime = std::chrono::milliseconds(4);
    QObject* owner_;
    const std::vector<Group>& shown_;
    const std::vector<Group>& fresh_;
    std::vector<Member> Group::*members_;
    const std::uint64_t& version_;
    std::stop_token stop_;
    Then then_;
    std::uint64_t seen_;
    std::size_t next_ = 0;
    RowComparison result_;
};

// The object must come from make_shared, since step calls shared_from_this. The first step runs
// inside this call, so for a short list `then` is called before it returns.
template <class Group, class Member>
void compareInSteps(QObject* owner, const std::vector<Group>& shown, const std::vector<Group>& fresh,
                    std::vector<Member> Group::*members, const std::uint64_t& version, std::stop_token stop,
                    std::function<void(RowComparison)> then) {
    std::make_shared<SteppedComparison<Group, Member>>(owner, shown, fresh, members, version, std::move(stop),
                                                       std::move(then))
        ->step();
}

// Frees a large value on a thread of its own: thousands of groups or rows take the GUI thread a
// frame or more to free.
template <class Value> void freeAside(Value value) {
    // The body is empty on purpose: the value moved into the lambda is destroyed along with it,
    // away from the caller's thread.
    runDetached([unused = std::move(value)] {});
}

} // namespace

// The model.

DuplicatesModel::Finders DuplicatesModel::Finders::live() {
    // The finders are plain functions in a struct, so the longer constructor can take another set.
    // The two scans run on a worker and must therefore not touch the model.
    return {.identical =
                [](const fs::path& home, const DuplicateFinder::Progress& progress, std::stop_token stop) {
                    return DuplicateFinder::scan(home, std::nullopt, minimumSize, progress, std::move(stop));
                },
            .photos =
                [](const fs::path& home, const SimilarPhotoFinder::Progress& progress, std::stop_token stop) {
                    return SimilarPhotoFinder::scan(home, std::nullopt, progress, std::move(stop));
                },
            .photoFailure = [] { return ImageDecoder::unavailable(); }};
}

DuplicatesModel::DuplicatesModel(HeldContext context, IgnoreList* ignoreList, QObject* parent)
    : DuplicatesModel(std::move(context), ignoreList, Finders::live(), parent) {}

DuplicatesModel::DuplicatesModel(HeldContext context, IgnoreList* ignoreList, Finders finders,
                                 QObject* parent)
    : JobModel(parent), context_(std::move(context)), ignoreList_(ignoreList), finders_(std::move(finders)),
      rows_(new OnDemandRowList(
          roles, [this](int row, int column) { return rowValue(row, column); }, {"icon"}, this)),
      texts_(std::make_shared<DuplicateRowTexts>(context_.places())) {
    QPointer<DuplicatesModel> self(this);
    // Drops the result of the last clean-up. The QPointer turns a call made after the model is
    // gone into a no-op.
    job().setOnFreshScan([self] {
        if (self) self->setLastResult(std::nullopt);
    });
}

DuplicatesModel::~DuplicatesModel() = default;

QString DuplicatesModel::title(Mode mode) {
    return mode == Mode::identical ? tr("Identische Dateien") : tr("Ähnliche Fotos");
}

// State.

void DuplicatesModel::setMode(Mode mode) {
    // The new mode must be stored before groupsChangedIn runs, which ignores every mode but the
    // shown one. The scanned and result signals go out although nothing stored has changed,
    // because hasScanned_ is kept per mode and resultMode_ ties the result to one mode.
    if (mode == mode_) return;
    mode_ = mode;
    emit modeChanged();
    emit scannedChanged();
    if (lastResult_) emit lastResultChanged();
    groupsChangedIn(mode_);
}

QString DuplicatesModel::modeName() const {
    return mode_ == Mode::identical ? QStringLiteral("identical") : QStringLiteral("similarPhotos");
}

void DuplicatesModel::setModeName(const QString& name) {
    // Any name other than "similarPhotos", including an empty one, selects identical files.
    setMode(name == QStringLiteral("similarPhotos") ? Mode::similarPhotos : Mode::identical);
}

void DuplicatesModel::setStatus(QString status) {
    if (status == status_) return;
    status_ = std::move(status);
    emit statusChanged();
}

void DuplicatesModel::setScanned(Mode mode, bool scanned) {
    if (hasScanned_.contains(mode) == scanned) return;
    if (scanned)
        hasScanned_.insert(mode);
    else
        hasScanned_.erase(mode);
    emit scannedChanged();
}

void DuplicatesModel::setLastResult(std::optional<CleanupResult> result) {
    lastResult_ = std::move(result);
    // A clean-up acts on the tab shown, which cannot change while it runs.
    resultMode_ = mode_;
    emit lastResultChanged();
}

void DuplicatesModel::groupsChangedIn(Mode mode) {
    // The hidden mode has no rows or summaries of its own; setMode builds them when that mode is
    // shown.
    if (mode != mode_) return;
    takeSummaries(summarize(mode_, duplicates_, photos_));
    layOutRows();
    emit groupsChanged();
}

// Flattens the groups into row references. Two groups with 2 and 3 members give 7 rows: title 0,
// members 1 and 2, title 3, members 4 to 6; groupRows_ then holds 0 and 3.
void DuplicatesModel::layOutRows() {
    rowRefs_.clear();
    groupRows_.clear();
    const auto layOut = [this](const auto& groups, auto members) {
        // Counts one title per group plus all members, so the references are allocated once.
        std::size_t count = groups.size();
        for (const auto& group : groups)
            count += (group.*members).size();
        rowRefs_.reserve(count);
        groupRows_.reserve(groups.size());
        for (std::size_t at = 0; at < groups.size(); ++at) {
            // Must come before the title is appended, while the size of rowRefs_ is still the
            // title's row number.
            groupRows_.push_back(static_cast<int>(rowRefs_.size()));
            const auto index = static_cast<std::uint32_t>(at);
            // A member of -1 marks the title row; rowValue tests for a negative member.
            rowRefs_.push_back({index, -1});
            for (std::size_t member = 0; member < (groups[at].*members).size(); ++member)
                rowRefs_.push_back({index, static_cast<std::int32_t>(member)});
        }
    };
    if (mode_ == Mode::identical)
        layOut(duplicates_, &DuplicateGroup::files);
    else
        layOut(photos_, &SimilarPhotoGroup::photos);
    // Folders may have moved since the last rows were made.
    texts_ = std::make_shared<DuplicateRowTexts>(context_.places());
    // Comes last, since rows requested from here on are read through rowRefs_ and texts_.
    rows_->reset(static_cast<int>(rowRefs_.size()));
}

QVariant DuplicatesModel::rowValue(int row, int column) const {
    if (row < 0 || static_cast<std::size_t>(row) >= rowRefs_.size()) return {};
    const RowRef ref = rowRefs_[static_cast<std::size_t>(row)];
    if (mode_ == Mode::identical) {
        // Row references are bare positions and do not follow changes to the groups, so each one
        // is checked against the current lists; one that no longer fits gives an invalid value
        // instead of reading past the end.
        if (ref.group >= duplicates_.size()) return {};
        const DuplicateGroup& group = duplicates_[ref.group];
        if (ref.member < 0) {
            QString title = objects(static_cast<qint64>(group.files.size())) + tr(", je ");
            // The first file's size stands for each file of the group. The check keeps front()
            // from being called on an empty list.
            if (!group.files.empty())
                title += QString::fromStdString(formattedBytes(group.files.front().item.size()));
            return titleValue(group.id, title, column);
        }
        if (static_cast<std::size_t>(ref.member) >= group.files.size()) return {};
        const DuplicateFile& file = group.files[static_cast<std::size_t>(ref.member)];
        return memberValue(group, file, tr("Original"), *texts_,
                           file.clone ? tr("APFS-Klon, teilt den Speicher") : QString(), column);
    }
    if (ref.group >= photos_.size()) return {};
    const SimilarPhotoGroup& group = photos_[ref.group];
    if (ref.member < 0)
        return titleValue(group.id, tr("Serie mit %1 Fotos").arg(group.photos.size()), column);
    if (static_cast<std::size_t>(ref.member) >= group.photos.size()) return {};
    const SimilarPhoto& photo = group.photos[static_cast<std::size_t>(ref.member)];
    return memberValue(group, photo, tr("Bestes Foto"), *texts_,
                       QStringLiteral("%1 x %2").arg(photo.pixelWidth).arg(photo.pixelHeight), column);
}

// Works on its arguments alone and reads no state of the model, so the scan's worker can call it
// as well as the GUI thread.
std::vector<DuplicatesModel::GroupSummary>
DuplicatesModel::summarize(Mode mode, const std::vector<DuplicateGroup>& duplicates,
                           const std::vector<SimilarPhotoGroup>& photos) {
    const std::size_t count = mode == Mode::identical ? duplicates.size() : photos.size();
    // Sized in advance so that the slices, running side by side, each write to their own elements
    // without a lock and without the vector growing under them.
    std::vector<GroupSummary> out(count);
    inParts(count, [&](std::size_t from, std::size_t to) {
        const auto each = [&](const auto& groups) {
            for (std::size_t at = from; at < to; ++at)
                out[at] = summaryOf(groups[at]);
        };
        mode == Mode::identical ? each(duplicates) : each(photos);
    });
    return out;
}

template <class Group> DuplicatesModel::GroupSummary DuplicatesModel::summaryOf(const Group& group) {
    return {group.selectedSize(), group.selection.anySelected(), group.selection.choosesAllButOne()};
}

void DuplicatesModel::takeSummaries(std::vector<GroupSummary> summaries) {
    summaries_ = std::move(summaries);
    // The totals are built anew from the summaries, which must describe the groups of the shown
    // mode; groupSelectionChanged later adjusts them one group at a time.
    selectedSize_ = 0;
    anySelected_ = 0;
    allButOne_ = 0;
    for (const GroupSummary& each : summaries_) {
        selectedSize_ += each.selectedSize;
        anySelected_ += each.anySelected ? 1 : 0;
        allButOne_ += each.allButOne ? 1 : 0;
    }
}

void DuplicatesModel::groupSelectionChanged(std::size_t group) {
    // If the summaries or rows do not reach this group, there is no old figure to subtract, so
    // everything is built anew.
    if (group >= summaries_.size() || group >= groupRows_.size()) return groupsChangedIn(mode_);
    GroupSummary& summary = summaries_[group];
    // The old share has to leave the totals before the summary is overwritten: with 900 bytes
    // chosen in all, a group going from 300 to 100 gives 900 - 300 + 100 = 700. The other groups
    // are not read.
    selectedSize_ -= summary.selectedSize;
    anySelected_ -= summary.anySelected ? 1 : 0;
    allButOne_ -= summary.allButOne ? 1 : 0;
    summary = mode_ == Mode::identical ? summaryOf(duplicates_[group]) : summaryOf(photos_[group]);
    selectedSize_ += summary.selectedSize;
    anySelected_ += summary.anySelected ? 1 : 0;
    allButOne_ += summary.allButOne ? 1 : 0;
    // A group ends one row before the next title, and the last group ends with the list: with
    // titles at 0 and 3 and 7 rows, the groups cover 0 to 2 and 3 to 6.
    const int last = group + 1 < groupRows_.size() ? groupRows_[group + 1] - 1 : rows_->count() - 1;
    rows_->changed(groupRows_[group], last);
    emit groupsChanged();
}

int DuplicatesModel::groupCount() const {
    return static_cast<int>(mode_ == Mode::identical ? duplicates_.size() : photos_.size());
}

// Scanning.

ScanJob::Scan DuplicatesModel::scanAction(std::optional<Mode> mode) {
    // Without a mode the returned action reads mode_ when it runs, not when it is made. If the
    // model is gone by then, it still calls done.
    QPointer<DuplicatesModel> self(this);
    return [self, mode](std::stop_token stop, ScanJob::Done done) {
        if (!self) return done();
        self->runScan(mode.value_or(self->mode_), std::move(stop), std::move(done));
    };
}

void DuplicatesModel::runScan(Mode mode, std::stop_token stop, ScanJob::Done done) {
    setStatus(tr("Sammle Dateien ..."));
    // Kept apart from mode_, which may change while the scan runs; refreshAfterRestore needs to
    // know what is really being scanned.
    scanningMode_ = mode;
    // A finder reports every few files; the GUI thread gets one step at a time, which shows the
    // latest report, and at most four steps a second, so a fast scan neither queues thousands of
    // texts nor spends its frames on them. A step that arrives after the model is gone is dropped
    // with the mailbox. The text is made there too, only for the reports shown.
    using Report = std::variant<DuplicateScanProgress, PhotoScanProgress>;
    using Clock = std::chrono::steady_clock;
    static constexpr auto progressInterval = std::chrono::milliseconds(250);
    struct Latest {
        std::mutex lock;
        Report report;
        bool posted = false;
        Clock::time_point shownAt{}; // GUI thread only
    };
    QPointer<DuplicatesModel> self(this);
    auto report = [self, mailbox = mailbox(), latest = std::make_shared<Latest>()](Report progress) {
        std::lock_guard guard(latest->lock);
        latest->report = progress;
        // A step is already on its way and will pick up the report just stored, so no second one
        // is posted.
        if (latest->posted) return;
        latest->posted = true;
        mailbox->post([self, latest] {
            if (!self) return;
            const auto show = [self, latest] {
                Report shown;
                {
                    std::lock_guard later(latest->lock);
                    shown = latest->report;
                    // Cleared under the same lock as the copy is made, so a report arriving later
                    // posts a step of its own and the last one is not lost.
                    latest->posted = false;
                }
                latest->shownAt = Clock::now();
                if (self) self->setStatus(std::visit([](const auto& each) { return describe(each); }, shown));
            };
            // The time left until the interval has passed: a text shown 100 ms ago leaves a wait
            // of 150 ms. The wait is rounded up to whole milliseconds, so the timer does not cut
            // the interval short.
            const auto wait = latest->shownAt + progressInterval - Clock::now();
            if (wait > Clock::duration::zero())
                QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(wait), self.data(), show);
            else
                show();
        });
    };
    struct Found {
        std::vector<DuplicateGroup> duplicates;
        std::vector<SimilarPhotoGroup> photos;
        std::vector<GroupSummary> summaries;
        std::optional<std::string> photoFailure;
    };
    // The worker gets copies of the finders and the home path, and its reports reach the model
    // through the mailbox, so the first function does not use the model directly. The second one
    // takes the result and updates the model.
    offThread(
        [finders = finders_, home = context_.places().home, mode, stop, report] {
            Found found;
            if (mode == Mode::identical)
                found.duplicates = finders.identical(
                    home, [report](const DuplicateScanProgress& progress) { report(progress); }, stop);
            else {
                found.photos = finders.photos(
                    home, [report](const PhotoScanProgress& progress) { report(progress); }, stop);
                // The reason for a failure is asked for only when no photo group was found; a scan
                // with results reports none.
                if (found.photos.empty() && finders.photoFailure) found.photoFailure = finders.photoFailure();
            }
            // The selection's figures are added up here too: over thousands of groups they would
            // hold up the GUI thread's frames. Rows are made only when a view shows them.
            if (stop.stop_requested()) return found;
            found.summaries = summarize(mode, found.duplicates, found.photos);
            return found;
        },
        [this, mode, stop, done](std::optional<Found> found) {
            if (stop.stop_requested() || !found) return done();
            // The rows stay as they are when the rescan found what is shown, and keep their views
            // (and what those loaded) when it found the same files.
            auto fresh = std::make_shared<Found>(std::move(*found));
            const auto take = [this, mode, fresh](auto& groups, auto& freshGroups, RowComparison compared) {
                // The exchange puts the fresh groups in place at once and hands the old ones over
                // to be freed elsewhere.
                freeAside(std::exchange(groups, std::move(freshGroups)));
                ++groupsVersion_;
                // Once ignored files are left out, neither the comparison nor the summaries made
                // by the worker match the groups, so both are dropped and the rows are built anew.
                if (const auto scope = ignoreScope(mode); scope && leaveOutIgnored(*scope, mode))
                    return groupsChangedIn(mode);
                // The groups of a hidden mode are stored but not shown; setMode summarizes them
                // and lays out their rows later.
                if (mode != mode_) return;
                takeSummaries(std::move(fresh->summaries));
                // Three outcomes: different keys need new rows, equal keys with other differences
                // only refresh the values, and equal groups leave the rows alone.
                if (!compared.sameKeys)
                    layOutRows();
                else if (!compared.same)
                    rows_->changed(0, rows_->count() - 1);
                emit groupsChanged();
            };
            auto finish = [this, mode, stop, done, fresh, take](RowComparison compared) {
                // Checked again because the comparison may have spread over several turns, during
                // which the scan can be stopped; the shown groups then stay as they were.
                if (stop.stop_requested()) return done();
                if (mode == Mode::identical)
                    take(duplicates_, fresh->duplicates, compared);
                else {
                    // A missing failure becomes an empty text, which also clears the message of an
                    // earlier scan.
                    const QString failure = QString::fromStdString(fresh->photoFailure.value_or(""));
                    take(photos_, fresh->photos, compared);
                    if (failure != photoFailure_) {
                        photoFailure_ = failure;
                        emit photoFailureChanged();
                    }
                }
                // The list shows in a turn of the event loop of its own: making its rows and
                // drawing them in one would hold up the frames for both.
                QTimer::singleShot(0, this, [this, mode, done] {
                    setScanned(mode, true);
                    done();
                });
            };
            if (mode == Mode::identical)
                compareInSteps(this, duplicates_, fresh->duplicates, &DuplicateGroup::files, groupsVersion_,
                               stop, std::move(finish));
            else
                compareInSteps(this, photos_, fresh->photos, &SimilarPhotoGroup::photos, groupsVersion_, stop,
                               std::move(finish));
        });
}

void DuplicatesModel::refreshAfterRestore() {
    setLastResult(std::nullopt);
    // During a scan, what is being scanned decides, not the tab shown. Otherwise a rescan starts
    // only if identical files are shown and have been scanned before.
    const bool rescan = isRunning() ? scanningMode_ == Mode::identical
                                    : mode_ == Mode::identical && hasScanned_.contains(Mode::identical);
    if (rescan) return startRescan();
    // The identical result may list restored files as gone; the screen offers a fresh scan.
    duplicates_.clear();
    ++groupsVersion_;
    // Taking back the scanned mark makes the empty list count as not scanned rather than as a scan
    // without finds.
    setScanned(Mode::identical, false);
    groupsChangedIn(Mode::identical);
}

void DuplicatesModel::startRescan() {
    // The mode is passed explicitly, so the scan looks for identical files whichever tab is shown
    // when it starts.
    job().start(scanAction(Mode::identical));
}

// Ignoring.

std::optional<IgnoreScope> DuplicatesModel::ignoreScope(Mode mode) const {
    if (!ignoreList_) return std::nullopt;
    return IgnoreScope{ignoreList_,
                       mode == Mode::identical ? IgnoreArea::duplicates : IgnoreArea::similarPhotos};
}

// Returns whether a file or group was left out. It changes only the groups, so the caller must
// update summaries and rows with groupsChangedIn.
bool DuplicatesModel::leaveOutIgnored(const IgnoreScope& scope, Mode mode) {
    // Without an ignored item of the area nothing is left out, and thousands of groups go unread.
    if (scope.list->items(scope.area).empty()) return false;
    // Raised even if nothing is left out in the end, since the list is rebuilt below either way.
    ++groupsVersion_;
    const auto ignored = [&scope](const fs::path& url) { return scope.list->ignores(url, scope.area); };
    // A group that keeps every member comes back as it was, so equal counts mean nothing was left out.
    const auto leaveOut = [&ignored](auto& groups, auto members) {
        std::remove_reference_t<decltype(groups)> kept;
        bool changed = false;
        for (const auto& group : groups) {
            auto rest = group.excluding(ignored);
            // The test for an empty result comes first, so it is not dereferenced, and the sizes
            // are compared before the next line moves the group away. A group going from 3 members
            // to 2 counts as a change, as does one dropped altogether.
            changed = changed || !rest || (*rest.*members).size() != (group.*members).size();
            if (rest) kept.push_back(std::move(*rest));
        }
        groups = std::move(kept);
        return changed;
    };
    return mode == Mode::identical ? leaveOut(duplicates_, &DuplicateGroup::files)
                                   : leaveOut(photos_, &SimilarPhotoGroup::photos);
}

void DuplicatesModel::exclude(const IgnoreScope& scope, Mode mode) {
    // The answer is not needed here: the rows are rebuilt in either case.
    leaveOutIgnored(scope, mode);
    groupsChangedIn(mode);
}

void DuplicatesModel::ignore(const fs::path& url) {
    const auto scope = ignoreScope(mode_);
    // Refused without an ignore list and while an action runs on the job, so the groups do not
    // change under a clean-up.
    if (!scope || isActing()) return;
    // The item must be in the list before exclude runs, because leaveOutIgnored asks that list
    // about every file.
    scope->list->add(
        IgnoredItem{scope->area, IgnoredItem::fileKey(url), url.filename().string(),
                    (mode_ == Mode::identical ? tr("Duplikat") : tr("Ähnliches Foto")).toStdString()});
    exclude(*scope, mode_);
}

void DuplicatesModel::ignoreFile(const QUrl& url) {
    ignore(pathOf(url));
}

// Selection.

void DuplicatesModel::toggleDuplicate(const std::string& group, const fs::path& url, bool on) {
    const auto found = std::find_if(duplicates_.begin(), duplicates_.end(),
                                    [&](const DuplicateGroup& each) { return each.id == group; });
    // An id that is no longer in the list, such as one from a row replaced by a rescan, is
    // ignored.
    if (found == duplicates_.end()) return;
    found->selection.set(url, on);
    ++groupsVersion_;
    // In the hidden mode only the mark is set; the summaries and rows at hand belong to the other
    // mode and must not be touched.
    if (mode_ == Mode::identical)
        groupSelectionChanged(static_cast<std::size_t>(found - duplicates_.begin()));
}

void DuplicatesModel::togglePhoto(const std::string& group, const fs::path& url, bool on) {
    const auto found = std::find_if(photos_.begin(), photos_.end(),
                                    [&](const SimilarPhotoGroup& each) { return each.id == group; });
    if (found == photos_.end()) return;
    found->selection.set(url, on);
    ++groupsVersion_;
    // As for duplicates, the position in the list serves as the group's index in summaries_ and
    // groupRows_.
    if (mode_ == Mode::similarPhotos)
        groupSelectionChanged(static_cast<std::size_t>(found - photos_.begin()));
}

void DuplicatesModel::toggle(const QString& group, const QUrl& url, bool on) {
    // The id is looked up only in the groups of the shown mode.
    if (mode_ == Mode::identical)
        toggleDuplicate(group.toStdString(), pathOf(url), on);
    else
        togglePhoto(group.toStdString(), pathOf(url), on);
}

// `change` is called from several threads at once, so it may alter only the selection it is given
// and must not write to anything shared.
void DuplicatesModel::changeSelections(const std::function<void(KeepSelection&, std::size_t group)>& change) {
    // Each group's selection and figures are its own, so thousands of groups change and are
    // summed up in slices side by side, in one pass the GUI thread waits for once.
    std::vector<GroupSummary> summaries;
    const auto each = [&change, &summaries](auto& groups) {
        // Resized before the slices start, so that each one only writes to elements that already
        // exist.
        summaries.resize(groups.size());
        inParts(groups.size(), [&](std::size_t from, std::size_t to) {
            for (std::size_t at = from; at < to; ++at) {
                change(groups[at].selection, at);
                summaries[at] = summaryOf(groups[at]);
            }
        });
    };
    mode_ == Mode::identical ? each(duplicates_) : each(photos_);
    ++groupsVersion_;
    // Only the check boxes change: the rows keep their places and their views.
    takeSummaries(std::move(summaries));
    rows_->changed(0, rows_->count() - 1);
    emit groupsChanged();
}

// Choosing all or none in thousands of groups only sets each member's mark: no name is copied.
void DuplicatesModel::selectAll() {
    changeSelections([](KeepSelection& selection, std::size_t) { selection.selectAllButOne(); });
}

void DuplicatesModel::deselectAll() {
    changeSelections([](KeepSelection& selection, std::size_t) { selection.deselectAll(); });
}

// Collects, for the shown mode, what is to be removed from each group along with all its members.
// A group of 3 with 2 chosen gives 2 items in removing and 3 in members, so the later check
// against the disk also knows the file that stays.
std::vector<GroupRemoval> DuplicatesModel::chosenRemovals() const {
    std::vector<GroupRemoval> out;
    const auto add = [&out](const auto& members, std::vector<ScanItem> removing) {
        // Groups with nothing chosen are left out, so an empty result means that there is nothing
        // to clean.
        if (removing.empty()) return;
        GroupRemoval removal{std::move(removing), {}};
        for (const auto& member : members)
            removal.members.push_back(member.item);
        out.push_back(std::move(removal));
    };
    if (mode_ == Mode::identical)
        for (const DuplicateGroup& group : duplicates_)
            add(group.files, group.selectedItems());
    else
        for (const SimilarPhotoGroup& group : photos_)
            add(group.photos, group.selectedItems());
    return out;
}

std::vector<ScanItem> DuplicatesModel::selectedItems() const {
    std::vector<ScanItem> items;
    for (const GroupRemoval& removal : chosenRemovals())
        items.insert(items.end(), removal.removing.begin(), removal.removing.end());
    return items;
}

std::int64_t DuplicatesModel::selectedSize() const {
    // Returns the running total, so asking for it often costs nothing even with thousands of
    // groups.
    return selectedSize_;
}

std::string DuplicatesModel::selectionState() const {
    // The test for none has to come first: without groups both counts are 0, and the second test
    // would report all. With 3 groups, of which 2 have a choice and 1 has all but one chosen, the
    // state is some.
    const SelectionState state = anySelected_ == 0                 ? SelectionState::none
                                 : allButOne_ == summaries_.size() ? SelectionState::all
                                                                   : SelectionState::some;
    return std::string(toString(state));
}

bool DuplicatesModel::canSelectAll() const {
    // False without groups, as 0 < 0 does not hold, and false once every group has all but one
    // chosen.
    return allButOne_ < summaries_.size();
}

QString DuplicatesModel::cleanTitle() const {
    return tr("In den Papierkorb (") + QString::fromStdString(formattedBytes(selectedSize())) +
           QStringLiteral(")");
}

QVariantMap DuplicatesModel::resultContent() const {
    if (!lastResult_) return {};
    return ResultBanner::content(*lastResult_, context_.places().home);
}

// Removing.

ConfirmedAction DuplicatesModel::confirmedClean() {
    // This copy is both counted for the question and handed to the action, so what is removed is
    // what was confirmed, even if the selection changes while the question is open.
    std::vector<GroupRemoval> removals = chosenRemovals();
    std::int64_t count = 0;
    std::int64_t total = 0;
    for (const GroupRemoval& removal : removals)
        for (const ScanItem& item : removal.removing) {
            ++count;
            total += item.size();
        }
    Confirmation confirmation(
        objects(count) + QStringLiteral(" (") + QString::fromStdString(formattedBytes(total)) +
            tr(") in den Papierkorb legen?"),
        tr("Von jeder Gruppe bleibt mindestens ein Exemplar stehen. Alles lässt sich aus "
           "dem Papierkorb wiederherstellen."),
        std::nullopt, tr("In den Papierkorb"), false);
    QPointer<DuplicatesModel> self(this);
    return ConfirmedAction{std::move(confirmation), [self, removals = std::move(removals)] {
                               if (self) self->clean(removals);
                           }};
}

void DuplicatesModel::askToClean(ConfirmationPrompt* prompt) {
    if (!prompt) return;
    QPointer<DuplicatesModel> self(this);
    // Lets the prompt ask whether the model is gone or busy; the null test must come first, since
    // isBusy is called through the pointer.
    prompt->ask(confirmedClean(), [self] { return !self || self->isBusy(); });
}

void DuplicatesModel::clean(std::vector<GroupRemoval> removals) {
    if (removals.empty()) return;
    QPointer<DuplicatesModel> self(this);
    // The job gets two actions: the removal and a scan, which is made without a mode and so goes
    // by the tab shown when it runs.
    job().act(
        [self, removals = std::move(removals)](ScanJob::Done done) {
            if (!self) return done();
            // The worker uses copies of the context and the removals, not the model, which may be
            // gone before the work ends.
            self->offThread(
                [context = self->context_, removals] {
                    // The list may be old: settle it against the disk right before anything moves.
                    KeeperPlan plan = KeeperCheck::plan(context.places().home, removals);
                    CleanupResult result;
                    // If the check leaves nothing to remove, no removal is requested, and the
                    // result holds only what was held back.
                    if (!plan.items.empty()) {
                        ScanContextRemoval::Request request;
                        request.items = std::move(plan.items);
                        request.area = AppArea::duplicates;
                        result = ScanContextRemoval::remove(*context, request);
                    }
                    // Files that the check held back are added to the failed ones, so the result
                    // accounts for them instead of dropping them silently.
                    result.failed.insert(result.failed.end(), plan.heldBack.begin(), plan.heldBack.end());
                    return result;
                },
                [self, done](std::optional<CleanupResult> result) {
                    // Without a result, the previous one stays. done is called in every case, even
                    // when the model is gone.
                    if (self && result) self->setLastResult(std::move(result));
                    done();
                });
        },
        scanAction());
}

} // namespace kestrane::ui
