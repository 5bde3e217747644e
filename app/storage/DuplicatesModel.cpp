#include "app/storage/DuplicatesModel.h"

#include "app/core/IgnoreList.h"
#include "app/core/IgnoredItem.h"
#include "app/kit/Counts.h"
#include "app/kit/EngineText.h"
#include "app/kit/FileIcons.h"
#include "app/kit/FilePreviews.h"
#include "app/kit/ListSelection.h"
#include "app/kit/ResultBanner.h"
#include "engine/cleanup/ScanContext.h"
#include "engine/cleanup/ScanContextRemoval.h"
#include "engine/foundation/ByteCount.h"
#include "engine/foundation/ConcurrentWork.h"

#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <span>
#include <type_traits>
#include <utility>
#include <variant>

namespace kestrane::ui {

namespace fs = std::filesystem;

namespace {

// What the rows of one list share, made once for the list: a folder's display path settles links
// on the disk, and a day's text is a locale lookup that copies made together share.
class RowTexts {
public:
    explicit RowTexts(const ScanContext& context) : context_(context) {}

    const QString& folder(const fs::path& path) {
        auto [at, added] = folders_.try_emplace(path.native());
        if (added) at->second = QString::fromStdString(context_.displayPath(path));
        return at->second;
    }

    QString date(const std::optional<ScanItem::Date>& date) {
        if (!date) return {};
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(date->time_since_epoch()).count();
        // The local day changes only on a whole second, and finding it takes the time zone's lock,
        // so copies made in the same second share the lookup.
        auto [second, added] = seconds_.try_emplace(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
        if (!added) return second->second;
        const QDate day = QDateTime::fromMSecsSinceEpoch(ms).date();
        auto [text, made] = days_.try_emplace(day.toJulianDay());
        if (made) text->second = locale_.toString(day, QLocale::ShortFormat);
        return second->second = text->second;
    }

private:
    const ScanContext& context_;
    std::map<std::string, QString> folders_;
    std::map<qint64, QString> days_;
    std::map<qint64, QString> seconds_;
    QLocale locale_;
};

// The icon goes by the file's name alone (never its content), but the type database matches some
// names with patterns it compiles on every lookup, so only the rows a view shows get one.
QVariant iconOf(const QVariantMap& row) {
    if (row.value(QStringLiteral("isTitle")).toBool()) return QString();
    return FileIcons::source(pathOf(row.value(QStringLiteral("url")).toUrl()), false);
}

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
    return {};
}

QString describe(const PhotoScanProgress& progress) {
    return QObject::tr("Vergleiche Fotos: %1 von %2")
        .arg(progressCount(progress.done), progressCount(progress.total));
}

// The title row of a group, then its members in order, for either kind of group.
template <class Group, class Member>
void appendGroup(QList<QVariantMap>& rows, const Group& group, const std::vector<Member>& members,
                 const QString& title, const QString& badge, RowTexts& texts,
                 const std::function<QString(const Member&)>& note) {
    const QString id = QString::fromStdString(group.id);
    // Title rows carry every role too, so a view's required properties are always given.
    rows.append(QVariantMap{{QStringLiteral("rowId"), QStringLiteral("title:") + id},
                            {QStringLiteral("isTitle"), true},
                            {QStringLiteral("group"), id},
                            {QStringLiteral("title"), title},
                            {QStringLiteral("url"), QUrl()},
                            {QStringLiteral("name"), QString()},
                            {QStringLiteral("preview"), QString()},
                            {QStringLiteral("detail"), QString()},
                            {QStringLiteral("sizeText"), QString()},
                            {QStringLiteral("keeper"), QString()},
                            {QStringLiteral("isOn"), false},
                            {QStringLiteral("canSelect"), false}});
    const auto keeper = group.selection.keeper();
    for (const Member& member : members) {
        const fs::path& url = member.item.url();
        QStringList parts{texts.folder(url.parent_path())};
        if (const QString text = note(member); !text.isEmpty()) parts.append(text);
        if (const QString date = texts.date(member.created ? member.created : member.item.modified());
            !date.isEmpty())
            parts.append(date);
        const QString path = QString::fromStdString(url.string());
        rows.append(QVariantMap{
            {QStringLiteral("rowId"), QStringLiteral("member:") + id + QLatin1Char(':') + path},
            {QStringLiteral("isTitle"), false},
            {QStringLiteral("group"), id},
            {QStringLiteral("title"), QString()},
            {QStringLiteral("url"), QUrl::fromLocalFile(path)},
            {QStringLiteral("name"), QString::fromStdString(url.filename().string())},
            {QStringLiteral("preview"), FilePreviews::source(url)},
            {QStringLiteral("detail"), parts.join(QStringLiteral(" - "))},
            {QStringLiteral("sizeText"), QString::fromStdString(formattedBytes(member.item.size()))},
            {QStringLiteral("keeper"), keeper == url ? badge : QString()},
            {QStringLiteral("isOn"), group.selection.isSelected(url)},
            {QStringLiteral("canSelect"), group.selection.removable().contains(url)}});
    }
}

// Frees a large value on a thread of its own: thousands of groups or rows take the GUI thread a
// frame or more to free.
template <class Value> void freeAside(Value value) {
    runDetached([unused = std::move(value)] {});
}

template <class Group> SelectionState stateOf(const std::vector<Group>& groups) {
    const bool any = std::any_of(groups.begin(), groups.end(),
                                 [](const Group& group) { return !group.selection.selected().empty(); });
    if (!any) return SelectionState::none;
    const bool all = std::all_of(groups.begin(), groups.end(),
                                 [](const Group& group) { return group.selection.choosesAllButOne(); });
    return all ? SelectionState::all : SelectionState::some;
}

template <class Group> bool canSelectAllOf(const std::vector<Group>& groups) {
    return std::any_of(groups.begin(), groups.end(),
                       [](const Group& group) { return !group.selection.choosesAllButOne(); });
}

} // namespace

// The model.

DuplicatesModel::Finders DuplicatesModel::Finders::live() {
    return {.identical =
                [](const fs::path& home, const DuplicateFinder::Progress& progress, std::stop_token stop) {
                    return DuplicateFinder::scan(home, std::nullopt, minimumSize, progress, std::move(stop));
                },
            .photos =
                [](const fs::path& home, const SimilarPhotoFinder::Progress& progress, std::stop_token stop) {
                    return SimilarPhotoFinder::scan(home, std::nullopt, progress, std::move(stop));
                }};
}

DuplicatesModel::DuplicatesModel(ScanContext context, IgnoreList* ignoreList, QObject* parent)
    : DuplicatesModel(std::move(context), ignoreList, Finders::live(), parent) {}

DuplicatesModel::DuplicatesModel(ScanContext context, IgnoreList* ignoreList, Finders finders,
                                 QObject* parent)
    : JobModel(parent), heldContext_(std::make_shared<const ScanContext>(std::move(context))),
      context_(*heldContext_), ignoreList_(ignoreList), finders_(std::move(finders)),
      rows_(new RowList({"rowId", "isTitle", "group", "title", "url", "name", "preview", "icon", "detail",
                         "sizeText", "keeper", "isOn", "canSelect"},
                        this, "rowId", RowList::MadeRole{"icon", &iconOf})) {
    QPointer<DuplicatesModel> self(this);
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
    if (mode == mode_) return;
    mode_ = mode;
    emit modeChanged();
    emit scannedChanged();
    groupsChangedIn(mode_);
}

QString DuplicatesModel::modeName() const {
    return mode_ == Mode::identical ? QStringLiteral("identical") : QStringLiteral("similarPhotos");
}

void DuplicatesModel::setModeName(const QString& name) {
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
    emit lastResultChanged();
}

void DuplicatesModel::groupsChangedIn(Mode mode) {
    if (mode != mode_) return;
    showRows(mode, flatten(context_, mode_, duplicates_, photos_));
}

void DuplicatesModel::showRows(Mode mode, QList<QVariantMap> rows) {
    if (mode != mode_) return;
    rows_->reset(std::move(rows));
    emit groupsChanged();
}

int DuplicatesModel::groupCount() const {
    return static_cast<int>(mode_ == Mode::identical ? duplicates_.size() : photos_.size());
}

// Scanning.

ScanJob::Scan DuplicatesModel::scanAction(std::optional<Mode> mode) {
    QPointer<DuplicatesModel> self(this);
    return [self, mode](std::stop_token stop, ScanJob::Done done) {
        if (!self) return done();
        self->runScan(mode.value_or(self->mode_), std::move(stop), std::move(done));
    };
}

void DuplicatesModel::runScan(Mode mode, std::stop_token stop, ScanJob::Done done) {
    setStatus(tr("Sammle Dateien ..."));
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
        if (latest->posted) return;
        latest->posted = true;
        mailbox->post([self, latest] {
            if (!self) return;
            const auto show = [self, latest] {
                Report shown;
                {
                    std::lock_guard later(latest->lock);
                    shown = latest->report;
                    latest->posted = false;
                }
                latest->shownAt = Clock::now();
                if (self) self->setStatus(std::visit([](const auto& each) { return describe(each); }, shown));
            };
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
        QList<QVariantMap> rows;
    };
    // What the list shows now; a rescan that finds the same hands this back.
    QList<QVariantMap> shown = mode == mode_ ? rows_->rows() : QList<QVariantMap>();
    offThread(
        [finders = finders_, context = context_, mode, stop, report, shown = std::move(shown)] {
            Found found;
            if (mode == Mode::identical)
                found.duplicates = finders.identical(
                    context.home, [report](const DuplicateScanProgress& progress) { report(progress); },
                    stop);
            else
                found.photos = finders.photos(
                    context.home, [report](const PhotoScanProgress& progress) { report(progress); }, stop);
            // The rows are made here too, so the GUI thread only takes the list over; thousands of
            // rows would otherwise hold up its frames.
            if (stop.stop_requested()) return found;
            found.rows = flatten(context, mode, found.duplicates, found.photos);
            // The list then sees at once that nothing changed.
            if (found.rows == shown) freeAside(std::exchange(found.rows, shown));
            return found;
        },
        [this, mode, stop, done](std::optional<Found> found) {
            if (stop.stop_requested() || !found) return done();
            if (mode == Mode::identical)
                freeAside(std::exchange(duplicates_, std::move(found->duplicates)));
            else
                freeAside(std::exchange(photos_, std::move(found->photos)));
            // Rows made before the ignored files were left out would show them.
            if (const auto scope = ignoreScope(mode); scope && leaveOutIgnored(*scope, mode))
                groupsChangedIn(mode);
            else
                showRows(mode, std::move(found->rows));
            setScanned(mode, true);
            done();
        });
}

void DuplicatesModel::refreshAfterRestore() {
    setLastResult(std::nullopt);
    const bool rescan = isRunning() ? scanningMode_ == Mode::identical
                                    : mode_ == Mode::identical && hasScanned_.contains(Mode::identical);
    if (rescan) return startRescan();
    // The identical result may list restored files as gone; the screen offers a fresh scan.
    duplicates_.clear();
    setScanned(Mode::identical, false);
    groupsChangedIn(Mode::identical);
}

void DuplicatesModel::startRescan() {
    job().start(scanAction(Mode::identical));
}

// Ignoring.

std::optional<IgnoreScope> DuplicatesModel::ignoreScope(Mode mode) const {
    if (!ignoreList_) return std::nullopt;
    return IgnoreScope{ignoreList_,
                       mode == Mode::identical ? IgnoreArea::duplicates : IgnoreArea::similarPhotos};
}

bool DuplicatesModel::leaveOutIgnored(const IgnoreScope& scope, Mode mode) {
    const auto ignored = [&scope](const fs::path& url) { return scope.list->ignores(url, scope.area); };
    // A group that keeps every member comes back as it was, so equal counts mean nothing was left out.
    const auto leaveOut = [&ignored](auto& groups, auto members) {
        std::remove_reference_t<decltype(groups)> kept;
        bool changed = false;
        for (const auto& group : groups) {
            auto rest = group.excluding(ignored);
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
    leaveOutIgnored(scope, mode);
    groupsChangedIn(mode);
}

void DuplicatesModel::ignore(const fs::path& url) {
    const auto scope = ignoreScope(mode_);
    if (!scope || isActing()) return;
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
    if (found == duplicates_.end()) return;
    found->selection.set(url, on);
    groupsChangedIn(Mode::identical);
}

void DuplicatesModel::togglePhoto(const std::string& group, const fs::path& url, bool on) {
    const auto found = std::find_if(photos_.begin(), photos_.end(),
                                    [&](const SimilarPhotoGroup& each) { return each.id == group; });
    if (found == photos_.end()) return;
    found->selection.set(url, on);
    groupsChangedIn(Mode::similarPhotos);
}

void DuplicatesModel::toggle(const QString& group, const QUrl& url, bool on) {
    if (mode_ == Mode::identical)
        toggleDuplicate(group.toStdString(), pathOf(url), on);
    else
        togglePhoto(group.toStdString(), pathOf(url), on);
}

void DuplicatesModel::changeSelections(const std::function<void(KeepSelection&)>& change) {
    const auto each = [&change](auto& groups) {
        for (auto& group : groups)
            change(group.selection);
    };
    mode_ == Mode::identical ? each(duplicates_) : each(photos_);
    groupsChangedIn(mode_);
}

void DuplicatesModel::selectAll() {
    changeSelections([](KeepSelection& selection) { selection.selectAllButOne(); });
}

void DuplicatesModel::deselectAll() {
    changeSelections([](KeepSelection& selection) { selection.deselectAll(); });
}

std::vector<GroupRemoval> DuplicatesModel::chosenRemovals() const {
    std::vector<GroupRemoval> out;
    const auto add = [&out](const auto& members, std::vector<ScanItem> removing) {
        if (removing.empty()) return;
        GroupRemoval removal{std::move(removing), {}};
        for (const auto& member : members)
            removal.members.push_back(member.item);
        out.push_back(std::move(removal));
    };
    if (mode_ == Mode::identical)
        for (const DuplicateGroup& group : duplicates_)
            add(group.files, group.freedItems(group.selection.selected()));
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
    std::int64_t sum = 0;
    for (const ScanItem& item : selectedItems())
        sum += item.size();
    return sum;
}

std::string DuplicatesModel::selectionState() const {
    const SelectionState state = mode_ == Mode::identical ? stateOf(duplicates_) : stateOf(photos_);
    return std::string(toString(state));
}

bool DuplicatesModel::canSelectAll() const {
    return mode_ == Mode::identical ? canSelectAllOf(duplicates_) : canSelectAllOf(photos_);
}

QString DuplicatesModel::cleanTitle() const {
    return tr("In den Papierkorb (") + QString::fromStdString(formattedBytes(selectedSize())) +
           QStringLiteral(")");
}

QVariantMap DuplicatesModel::resultContent() const {
    if (!lastResult_) return {};
    return ResultBanner::content(*lastResult_, context_.home);
}

QList<QVariantMap> DuplicatesModel::flatten(const ScanContext& context, Mode mode,
                                            const std::vector<DuplicateGroup>& duplicates,
                                            const std::vector<SimilarPhotoGroup>& photos) {
    // A group's rows depend on that group alone, so a long list is made in parts side by side and
    // joined in order.
    const std::size_t count = mode == Mode::identical ? duplicates.size() : photos.size();
    const std::size_t parts =
        std::clamp<std::size_t>(count / 1000, 1, static_cast<std::size_t>(ConcurrentWork::workers()));
    const auto part = [&](std::size_t index) {
        return flattenPart(context, mode, duplicates, photos, count * index / parts,
                           count * (index + 1) / parts);
    };
    std::vector<std::future<QList<QVariantMap>>> later;
    // The parts read the groups until every one has ended, even when this thread's part throws.
    struct Joined {
        std::vector<std::future<QList<QVariantMap>>>& parts;
        ~Joined() {
            for (auto& each : parts)
                if (each.valid()) each.wait();
        }
    } joined{later};
    for (std::size_t index = 1; index < parts; ++index)
        later.push_back(runDetached([&part, index] { return part(index); }));
    QList<QVariantMap> rows = part(0);
    for (auto& each : later)
        rows.append(each.get());
    return rows;
}

QList<QVariantMap> DuplicatesModel::flattenPart(const ScanContext& context, Mode mode,
                                                const std::vector<DuplicateGroup>& duplicates,
                                                const std::vector<SimilarPhotoGroup>& photos,
                                                std::size_t from, std::size_t to) {
    QList<QVariantMap> rows;
    RowTexts texts(context);
    if (mode == Mode::identical) {
        for (const DuplicateGroup& group : std::span(duplicates).subspan(from, to - from)) {
            QString title = objects(static_cast<qint64>(group.files.size())) + tr(", je ");
            if (!group.files.empty())
                title += QString::fromStdString(formattedBytes(group.files.front().item.size()));
            appendGroup<DuplicateGroup, DuplicateFile>(
                rows, group, group.files, title, tr("Original"), texts, [](const DuplicateFile& file) {
                    return file.clone ? tr("APFS-Klon, teilt den Speicher") : QString();
                });
        }
    } else {
        for (const SimilarPhotoGroup& group : std::span(photos).subspan(from, to - from))
            appendGroup<SimilarPhotoGroup, SimilarPhoto>(
                rows, group, group.photos, tr("Serie mit %1 Fotos").arg(group.photos.size()),
                tr("Bestes Foto"), texts, [](const SimilarPhoto& photo) {
                    return QStringLiteral("%1 x %2").arg(photo.pixelWidth).arg(photo.pixelHeight);
                });
    }
    return rows;
}

// Removing.

ConfirmedAction DuplicatesModel::confirmedClean() {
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
    prompt->ask(confirmedClean(), [self] { return !self || self->isBusy(); });
}

void DuplicatesModel::clean(std::vector<GroupRemoval> removals) {
    if (removals.empty()) return;
    QPointer<DuplicatesModel> self(this);
    job().act(
        [self, removals = std::move(removals)](ScanJob::Done done) {
            if (!self) return done();
            self->offThread(
                [context = self->context_, removals] {
                    // The list may be old: settle it against the disk right before anything moves.
                    KeeperPlan plan = KeeperCheck::plan(context.home, removals);
                    CleanupResult result;
                    if (!plan.items.empty()) {
                        ScanContextRemoval::Request request;
                        request.items = std::move(plan.items);
                        request.area = AppArea::duplicates;
                        result = ScanContextRemoval::remove(context, request);
                    }
                    result.failed.insert(result.failed.end(), plan.heldBack.begin(), plan.heldBack.end());
                    return result;
                },
                [self, done](std::optional<CleanupResult> result) {
                    if (self && result) self->setLastResult(std::move(result));
                    done();
                });
        },
        scanAction());
}

} // namespace kestrane::ui
