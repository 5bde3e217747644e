/*
 * Measures the home folder, stores a snapshot of it and compares two stored snapshots. measure()
 * starts a chain of worker steps: build the index, record the snapshot, load the history, then
 * read the system data parts, with each step's handler starting the next. New history or a new
 * baseline leads to updateChanges(), which compares on a worker and fills the change list. Running
 * numbers for scans, comparisons and part reads let late results be recognised and dropped.
 * Titles, summary and chart values are worked out on request from the loaded history.
 */
#include "app/storage/StorageModel.h"

#include "app/kit/Counts.h"
#include "app/kit/FullDiskAccessProbe.h"
#include "engine/cleanup/ScanContext.h"
#include "engine/foundation/ByteCount.h"

#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include <algorithm>
#include <cmath>
#include <utility>

namespace kestrane::ui {

namespace fs = std::filesystem;

namespace {

QDateTime dateTimeOf(StorageSnapshot::Date date) {
    // The clock may tick finer than Qt's milliseconds, so the cast cuts the rest off. The result
    // is in local time.
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

// Dates are German like every text around them, whatever language the desktop runs in.
QLocale german() {
    return QLocale(QLocale::German, QLocale::Germany);
}

// The picker's label: short date and short time.
QString shortText(StorageSnapshot::Date date) {
    const QDateTime at = dateTimeOf(date);
    return german().toString(at.date(), QLocale::ShortFormat) + QStringLiteral(", ") +
           german().toString(at.time(), QLocale::ShortFormat);
}

// The summary's dates: the long date style ("17. Dezember 2026", without the weekday of Qt's long
// format) and the short time.
QString longText(StorageSnapshot::Date date) {
    const QDateTime at = dateTimeOf(date);
    return german().toString(at.date(), QStringLiteral("d. MMMM yyyy")) + QStringLiteral(", ") +
           german().toString(at.time(), QLocale::ShortFormat);
}

QString bytes(std::int64_t count) {
    return QString::fromStdString(formattedBytes(count));
}

} // namespace

// Fills in the readings the caller left empty, so later code can call them without checking; the
// calendar stays optional until record() needs it. context_ is set from heldContext_, so the class
// must declare heldContext_ first.
StorageModel::StorageModel(HeldContext context, StorageReadings readings, QObject* parent)
    : JobModel(parent), heldContext_(std::move(context)), context_(*heldContext_),
      readings_(std::move(readings)), changeList_(new RowList({"path", "grown", "amount", "url"}, this)),
      partList_(new RowList({"id", "title", "detail", "value", "measured"}, this)) {
    if (!readings_.now) readings_.now = [] { return std::chrono::system_clock::now(); };
    if (!readings_.freeSpace) readings_.freeSpace = &StartupDisk::freeSpace;
    if (!readings_.fullAccess) readings_.fullAccess = &FullDiskAccessProbe::isGranted;
    if (!readings_.compare) {
        readings_.compare = [](const StorageSnapshot& from, const StorageSnapshot& to) {
            return StorageComparison::changes(from, to, StorageComparison::minimumChange);
        };
    }
    // The root is copied into the function, so a read on a worker does not reach back into the
    // model.
    if (!readings_.systemData) {
        // The system's root of the context: "/" in the live one.
        readings_.systemData = [root = context_.systemRoot](std::stop_token stop) {
            return SystemData::read(root, std::move(stop));
        };
    }
}

StorageModel::~StorageModel() = default;

// Measuring.

void StorageModel::measure() {
    job().start(measurement());
}

ScanJob::Scan StorageModel::measurement() {
    // The job may run the scan after the model is gone. The guarded pointer notices that, and
    // done() is still called so the job can finish.
    QPointer<StorageModel> self(this);
    return [self](std::stop_token stop, ScanJob::Done done) {
        if (!self) return done();
        self->run(std::move(stop), std::move(done));
    };
}

void StorageModel::run(std::stop_token stop, ScanJob::Done done) {
    // Progress posted by an earlier scan can arrive after this one has reset the count to 0. Each
    // post carries its scan's number and is dropped unless that is still the current one.
    const int number = ++scanNumber_;
    setFilesSeen(0);
    QPointer<StorageModel> self(this);
    auto progress = [mailbox = mailbox(), self, number](std::int64_t count) {
        mailbox->post([self, number, count] {
            if (self && self->scanNumber_ == number) self->setFilesSeen(count);
        });
    };
    auto work = [home = context_.home, progress = std::move(progress), stop] {
        // Shared and const, so the index can pass from this worker to the next one in record()
        // without copying the tree.
        return std::shared_ptr<const DirectoryIndex>(
            std::make_shared<DirectoryIndex>(DirectoryIndex::build(home, home, progress, stop)));
    };
    offThread(std::move(work),
              [this, self, stop, done](std::optional<std::shared_ptr<const DirectoryIndex>> index) {
                  // A stopped or failed build records nothing, so a partial index never enters the
                  // history.
                  if (stop.stop_requested() || !index) return done();
                  // The parts are read only after the history has been reloaded, and a stop in
                  // between skips them while keeping the snapshot already recorded.
                  record(std::move(*index), [self, stop, done] {
                      if (!self || stop.stop_requested()) return done();
                      self->readSystemData(stop, done);
                  });
              });
}

void StorageModel::record(std::shared_ptr<const DirectoryIndex> index, std::function<void()> done) {
    // Takes copies of the readings, home path and history, so the worker does not touch the
    // model's members.
    auto work = [index = std::move(index), readings = readings_, home = context_.home,
                 history = context_.storageHistory()] {
        // The probe opens protected folders of the home: never on the GUI thread.
        const bool granted = readings.fullAccess(home);
        const std::optional<std::int64_t> free = readings.freeSpace();
        // A snapshot needs the free space, so without that reading none is stored.
        if (!free) return false;
        history.record(index->snapshot(readings.now(), *free, granted),
                       readings.calendar.value_or(StorageHistory::Calendar::current()));
        return true;
    };
    // The outcome is not looked at: the history is reloaded even if nothing was recorded, which
    // also carries done() onward.
    offThread(std::move(work), [this, done = std::move(done)](std::optional<bool>) mutable {
        // Drops the user's choice, so the new snapshot is compared with the one just before it. If
        // this starts a comparison on the old history, the one started by load() outnumbers it.
        setBaseline(std::nullopt);
        load(std::move(done));
    });
}

void StorageModel::load(std::function<void()> done) {
    offThread([history = context_.storageHistory()] { return history.load(); },
              [this, done = std::move(done)](std::optional<StorageHistory::Contents> contents) {
                  // A failed load keeps the history already shown, but done() still runs so that a
                  // waiting measurement can end.
                  if (contents) setHistory(std::move(*contents));
                  if (done) done();
              });
}

void StorageModel::readSystemData(std::stop_token stop, std::function<void()> done) {
    const int number = ++partsNumber_;
    setIsReadingParts(true);
    offThread([read = readings_.systemData, stop] { return read(stop); },
              [this, number, stop, done = std::move(done)](std::optional<std::vector<SystemDataPart>> parts) {
                  // An older read never replaces the rows of a newer one, nor clears its flag.
                  if (!stop.stop_requested() && parts && number == partsNumber_) setParts(std::move(*parts));
                  // After a stop the old rows stay, yet the flag is cleared if this is the latest
                  // read. done() is called even for an outdated read, because its own caller is
                  // waiting for it.
                  if (number == partsNumber_) setIsReadingParts(false);
                  if (done) done();
              });
}

void StorageModel::appear() {
    QPointer<StorageModel> self(this);
    // Parts are read only while there are none, so showing the screen again reloads the history
    // but does not repeat that read.
    load([self] {
        if (self && self->parts_.empty()) self->readSystemData();
    });
}

// State.

void StorageModel::setFilesSeen(qint64 count) {
    if (count == filesSeen_) return;
    filesSeen_ = count;
    emit filesSeenChanged();
}

void StorageModel::setIsReadingParts(bool reading) {
    if (reading == isReadingParts_) return;
    isReadingParts_ = reading;
    emit isReadingPartsChanged();
}

void StorageModel::setHistory(StorageHistory::Contents contents) {
    // Compared before anything is moved. Unchanged contents start no new comparison and leave the
    // views alone.
    if (contents.snapshots == snapshots_ && contents.samples == samples_) return;
    snapshots_ = std::move(contents.snapshots);
    samples_ = std::move(contents.samples);
    updateChanges();
    emit historyChanged();
}

// The baseline is a date, not a position, so it still names the same snapshot after newer ones
// have been added.
void StorageModel::setBaseline(std::optional<StorageSnapshot::Date> baseline) {
    if (baseline == baseline_) return;
    baseline_ = baseline;
    updateChanges();
    emit historyChanged();
}

void StorageModel::setParts(std::vector<SystemDataPart> parts) {
    if (parts == parts_) return;
    parts_ = std::move(parts);
    QList<QVariantMap> rows;
    for (const auto& part : parts_) {
        QString value;
        // Three cases: no size means not measured, a lower bound gets the "mindestens" prefix, and
        // otherwise the size stands alone. A measured size of zero counts as measured.
        if (!part.size)
            value = tr("Nicht gemessen");
        else if (part.isLowerBound)
            value = tr("mindestens ") + bytes(*part.size);
        else
            value = bytes(*part.size);
        rows.append({{QStringLiteral("id"), QString::fromStdString(part.id)},
                     {QStringLiteral("title"), QString::fromStdString(part.title)},
                     {QStringLiteral("detail"), QString::fromStdString(part.detail)},
                     {QStringLiteral("value"), value},
                     {QStringLiteral("measured"), part.size.has_value()}});
    }
    partList_->reset(std::move(rows));
    emit partsChanged();
}

// Comparing.

std::vector<const StorageSnapshot*> StorageModel::earlier() const {
    std::vector<const StorageSnapshot*> list;
    // Newest first and without the last snapshot, which is the one compared against: four
    // snapshots give indexes 2, 1, 0, while one or none gives an empty list. The pointers lead
    // into snapshots_ and hold only until setHistory() replaces it.
    for (std::size_t at = snapshots_.size(); at-- > 1;)
        list.push_back(&snapshots_[at - 1]);
    return list;
}

std::optional<StorageSnapshot> StorageModel::compared() const {
    const auto list = earlier();
    if (list.empty()) return std::nullopt;
    // A baseline whose snapshot is no longer in the history falls through to the most recent
    // earlier one.
    if (baseline_)
        for (const StorageSnapshot* each : list)
            if (each->date == *baseline_) return *each;
    return *list.front();
}

// Compares on the calling thread and returns the result directly, unlike updateChanges(), which
// does the same on a worker.
std::vector<StorageChange> StorageModel::changes() const {
    const auto from = compared();
    if (snapshots_.empty() || !from) return {};
    return readings_.compare(*from, snapshots_.back());
}

void StorageModel::updateChanges() {
    // A newer comparison's rows are never replaced by an older one's.
    const int number = ++comparisonNumber_;
    const auto from = compared();
    // With fewer than two snapshots there is nothing to compare. The number was raised above, so a
    // comparison still running cannot fill the rows again.
    if (snapshots_.empty() || !from) {
        setChanges({});
        setIsComparing(false);
        return;
    }
    setIsComparing(true);
    // Both snapshots are copied, since setHistory() may replace the members while the worker runs.
    // The old rows stay visible until the result arrives.
    offThread(
        [compare = readings_.compare, from = *from, to = snapshots_.back()] { return compare(from, to); },
        [this, number](std::optional<std::vector<StorageChange>> changes) {
            // Leaves the flag alone as well, because the newer comparison is responsible for
            // clearing it.
            if (number != comparisonNumber_) return;
            setChanges(changes ? *changes : std::vector<StorageChange>{});
            setIsComparing(false);
        });
}

void StorageModel::setIsComparing(bool comparing) {
    if (comparing == isComparing_) return;
    isComparing_ = comparing;
    emit isComparingChanged();
}

void StorageModel::setChanges(const std::vector<StorageChange>& changes) {
    QList<QVariantMap> rows;
    for (const auto& change : changes) {
        // The sign is written separately and the formatter gets the magnitude: a delta of -1500
        // gives "-" followed by the text for 1500.
        const std::int64_t delta = change.delta();
        rows.append({{QStringLiteral("path"), QString::fromStdString(change.path)},
                     {QStringLiteral("grown"), delta > 0},
                     {QStringLiteral("amount"), (delta > 0 ? QStringLiteral("+") : QStringLiteral("-")) +
                                                    bytes(delta > 0 ? delta : -delta)},
                     {QStringLiteral("url"),
                      QUrl::fromLocalFile(QString::fromStdString((context_.home / change.path).string()))}});
    }
    // This list has no key role, so differing rows reset the view, while equal ones are ignored by
    // reset().
    changeList_->reset(std::move(rows));
}

// The position counts in the order of earlierTitles(), newest first; one outside the list, such as
// -1, is ignored.
void StorageModel::compareWith(int position) {
    const auto list = earlier();
    if (position < 0 || static_cast<std::size_t>(position) >= list.size()) return;
    setBaseline(list[static_cast<std::size_t>(position)]->date);
}

QStringList StorageModel::earlierTitles() const {
    QStringList titles;
    for (const StorageSnapshot* each : earlier())
        titles.append(shortText(each->date));
    return titles;
}

// Finds the snapshot really in use, so without a chosen baseline it gives 0, and with nothing to
// compare it gives -1.
int StorageModel::comparedPosition() const {
    const auto from = compared();
    if (!from) return -1;
    const auto list = earlier();
    for (std::size_t at = 0; at < list.size(); ++at)
        if (list[at]->date == from->date) return static_cast<int>(at);
    return -1;
}

QString StorageModel::summary() const {
    const auto from = compared();
    if (!from || snapshots_.empty()) return {};
    const StorageSnapshot& to = snapshots_.back();
    return tr("Benutzerordner am ") + longText(from->date) + tr(" und am ") + longText(to.date) +
           tr(". Freier Speicher ") + bytes(from->free) + tr(" und ") + bytes(to.free) + QStringLiteral(".");
}

// False also when there are not two snapshots to compare.
bool StorageModel::accessDiffers() const {
    const auto from = compared();
    return from && !snapshots_.empty() && from->hadFullAccess != snapshots_.back().hadFullAccess;
}

bool StorageModel::leavesOutFolders() const {
    const auto from = compared();
    return from && !snapshots_.empty() && snapshots_.back().comparisonLeavesOutFolders(*from);
}

QString StorageModel::progressText() const {
    return progressCount(filesSeen_) + tr(" Dateien gemessen ...");
}

// The chart.

QVariantList StorageModel::chartPoints() const {
    QVariantList points;
    // x is milliseconds since the epoch and y is free space in units of 1e9 bytes, the same unit
    // the ticks use.
    for (const auto& sample : samples_)
        points.append(QVariantMap{
            {QStringLiteral("x"), static_cast<double>(dateTimeOf(sample.date).toMSecsSinceEpoch())},
            {QStringLiteral("y"), static_cast<double>(sample.free) / 1e9}});
    return points;
}

QVariantList StorageModel::chartTicks() const {
    QVariantList ticks;
    if (samples_.empty()) return ticks;
    double low = static_cast<double>(samples_.front().free) / 1e9;
    double high = low;
    for (const auto& sample : samples_) {
        low = std::min(low, static_cast<double>(sample.free) / 1e9);
        high = std::max(high, static_cast<double>(sample.free) / 1e9);
    }
    // A nearly flat line would leave almost no axis range. At a constant 0.5 the range becomes 0
    // to 1.5, with the lower end held at zero.
    if (high - low < 1) {
        low = std::max(0.0, low - 1);
        high += 1;
    }
    // About four values on whole gigabytes.
    const double step = std::max(1.0, std::ceil((high - low) / 3));
    // Running one step past the highest value puts a tick at or above it. Rounding the start down
    // can add a fifth: 100.5 to 103.5 gives 100 to 104.
    for (double value = std::floor(low); value <= high + step; value += step) {
        ticks.append(QVariantMap{{QStringLiteral("value"), value},
                                 {QStringLiteral("label"), bytes(static_cast<std::int64_t>(value * 1e9))}});
        if (ticks.size() >= 5) break;
    }
    return ticks;
}

} // namespace kestrane::ui
