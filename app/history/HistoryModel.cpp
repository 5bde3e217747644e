/*
 * Loads the recorded clean-ups, turns them into rows and texts for the page, and carries out
 * restores and erasures. load() reads on a worker, and apply() then replaces the held entries and
 * problems, from which the day rows, the freed-space sums and the item texts are derived. A
 * restore or erase starts in an ask method, waits in the prompt as a ConfirmedAction, and runs
 * through job() in restore() or clearConfirmed(), which set a message and load again. The problems
 * map, keyed by item id, decides which items are offered for restoring. Delayed callbacks hold a
 * QPointer because the model may be gone when they run.
 */
#include "app/history/HistoryModel.h"

#include "app/core/AreaInfo.h"
#include "app/history/HistoryDates.h"
#include "app/kit/Counts.h"
#include "app/kit/IsolatedText.h"
#include "engine/cleanup/ScanContextRestore.h"
#include "engine/foundation/ByteCount.h"
#include "engine/history/FreedSpace.h"

#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <exception>
#include <limits>
#include <set>
#include <utility>

namespace kestrane::ui {

namespace {

namespace fs = std::filesystem;
using Outcome = HistoryItem::Outcome;

// An expanded entry lists this many items; the rest are counted in one line.
constexpr std::size_t shownItems = 200;
// A confirmation names this many items, a restore result this many problems.
constexpr std::size_t confirmedItems = 5;
// The limits cut only what is written out; the code still counts or checks the items beyond them.
constexpr std::size_t reportedProblems = 3;

QString text(std::string_view view) {
    // A string_view need not end in a null, so its size goes along.
    return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size()));
}

QString bytes(std::int64_t count) {
    return QString::fromStdString(formattedBytes(count));
}

QString fileName(const std::string& path) {
    return QString::fromStdString(fs::path(path).filename().string());
}

// "und ein weiteres Objekt" / "und N weitere Objekte", with what follows.
QString furtherObjects(std::size_t count, const QString& tail) {
    // One object has its own wording without a numeral; a count of 3 gives "und 3 weitere
    // Objekte", followed by the tail.
    if (count == 1) return QObject::tr("und ein weiteres Objekt") + tail;
    return QObject::tr("und %1 weitere Objekte").arg(count) + tail;
}

// What a restore or erase running on a worker leaves for the page.
struct Finished {
    // A restore fills exactly one of the two fields. An erase has no result to report, so both
    // stay empty when it succeeds.
    std::optional<RestoreResult> result;
    std::optional<std::string> error;
};

} // namespace

// The day list is a QObject child of the model, which therefore deletes it; the raw pointer stays
// valid as long as the model lives.
HistoryModel::HistoryModel(HeldContext context, QObject* parent, Reader reader)
    : JobModel(parent), heldContext_(std::move(context)), reader_(std::move(reader)),
      dayList_(new HistoryDays(this)) {}

HistoryModel::~HistoryModel() = default;

void HistoryModel::load() {
    // Each load takes the next number and its callback compares it with the current one. If load 1
    // returns after load 2 has begun, 1 differs from 2 and its result is dropped, so an older
    // reading cannot replace a newer one.
    const std::uint64_t number = ++loadNumber_;
    QPointer<HistoryModel> self(this);
    offThread(
        [context = heldContext_, reader = reader_] {
            // Runs before the read, so the formatters exist by the time apply() writes the first
            // date on the GUI thread. The context and the reader are captured as copies, which
            // keeps the worker off the model's own fields.
            historydates::prepare();
            return reader(*context);
        },
        [self, number](std::optional<Loaded> loaded) {
            // A later load owns the page now; an exception of a substitute reader counts
            // as an unreadable history.
            if (!self || number != self->loadNumber_) return;
            if (!loaded) {
                loaded.emplace();
                loaded->error = tr("Der Verlauf ist nicht lesbar.").toStdString();
            }
            self->apply(std::move(*loaded));
        });
}

void HistoryModel::apply(Loaded loaded) {
    // Compared before anything else and independently of the error cases below, so set-aside files
    // are reported even when the load failed or the folder was refused.
    if (loaded.setAsideFiles != setAsideFiles_) {
        setAsideFiles_ = std::move(loaded.setAsideFiles);
        emit setAsideFilesChanged();
    }
    if (loaded.folderRefused) {
        // Nothing was read from a folder that is not the user's own: the history shown stays.
        loaded.entries = entries_;
        // With both parts copied from the current state, the comparison below finds no difference
        // and neither the rows nor the freed space are touched.
        loaded.problems = problems_;
    } else if (loaded.error) {
        // Any other error empties the page: an earlier history disappears, and the freed-space
        // sums go with it.
        loaded.entries.clear();
        loaded.problems.clear();
    }
    // Problems are compared too because the rows carry restorable counts. An item that vanished
    // from the trash can change a row although the entries are equal.
    if (loaded.entries != entries_ || loaded.problems != problems_) {
        entries_ = std::move(loaded.entries);
        problems_ = std::move(loaded.problems);
        freed_ = FreedSpace(entries_, std::chrono::system_clock::now());
        std::vector<HistoryDays::Day> rows;
        // The groups point into entries_, so entries_ must already hold the new load here and must
        // not change until the rows are built.
        for (const DayGroup& group : days()) {
            HistoryDays::Day day{historydates::longDate(group.day), {}};
            for (const HistoryEntry* entry : group.entries)
                day.entries.append(entryRow(*entry));
            rows.push_back(std::move(day));
        }
        dayList_->setDays(std::move(rows));
        // Emitted once the entries, the sums and the day list are all replaced, so a slot that
        // reads freed or isEmpty gets values of the same load.
        emit entriesChanged();
    }
    if (loaded.isFromNewerVersion != isFromNewerVersion_) {
        isFromNewerVersion_ = loaded.isFromNewerVersion;
        emit isFromNewerVersionChanged();
    }
    // The two values share a signal because loadErrorKeepsHistory is computed from both.
    if (loaded.error != loadError_ || loaded.folderRefused != folderRefused_) {
        loadError_ = std::move(loaded.error);
        folderRefused_ = loaded.folderRefused;
        emit loadErrorChanged();
    }
    // Comes last, so a listener to hasLoadedChanged already finds the entries and the error of the
    // first load in place.
    if (!hasLoaded_) {
        hasLoaded_ = true;
        emit hasLoadedChanged();
    }
}

void HistoryModel::setMessage(std::optional<QString> message, bool isWarning) {
    if (message == message_ && isWarning == messageIsWarning_) return;
    message_ = std::move(message);
    messageIsWarning_ = isWarning;
    emit messageChanged();
}

std::vector<HistoryModel::DayGroup> HistoryModel::days() const {
    std::vector<DayGroup> groups;
    for (const HistoryEntry& entry : entries_) {
        const Date day = historydates::startOfDay(entry.date);
        // Only the latest group is compared, so grouping relies on the order of the entries: days
        // 17, 17, 16 make two groups, while 17, 16, 17 would make three.
        if (groups.empty() || groups.back().day != day) groups.push_back({day, {}});
        groups.back().entries.push_back(&entry);
    }
    return groups;
}

std::vector<HistoryItem> HistoryModel::restorable(const HistoryEntry& entry) const {
    std::vector<HistoryItem> items;
    // An item counts as restorable when no problem is recorded under its id; restorableCount()
    // must keep to the same test, or the number shown would differ from this list.
    for (const HistoryItem& item : entry.items)
        if (!problems_.contains(item.id)) items.push_back(item);
    return items;
}

std::size_t HistoryModel::restorableCount(const HistoryEntry& entry) const {
    // Without problems the size is already the answer; otherwise only the ids are read.
    if (problems_.empty()) return entry.items.size();
    std::size_t count = 0;
    for (std::size_t i = 0; i < entry.items.size(); ++i)
        if (!problems_.contains(entry.items.id(i))) ++count;
    return count;
}

// Builds the question and the action that follows it. The action keeps its own copy of the
// request, so a load that replaces the entries while the prompt is open does not change what was
// confirmed.
ConfirmedAction HistoryModel::confirmedRestore(const RestoreRequest& request) {
    const bool isThreat = request.area == AppArea::protection;
    QStringList lines;
    if (isThreat)
        lines << tr("Achtung: Diese Objekte wurden als Bedrohung erkannt. Zurückgelegt können sie wieder "
                    "laufen, und ein zurückgelegtes Startobjekt startet sie bei der nächsten Anmeldung "
                    "erneut. Nur bei einem Fehlalarm zurücklegen.");
    bool startsAtLogin = false;
    for (std::size_t index = 0; index < request.items.size(); ++index) {
        const fs::path original(request.items[index].originalPath);
        // Tested for all items, also those not named below, so the login hint appears even if only
        // the seventh is a start item. For /Library/LaunchAgents/a.plist the parent's last part is
        // "LaunchAgents".
        if (original.parent_path().filename() == "LaunchAgents") startsAtLogin = true;
        if (index < confirmedItems)
            lines << IsolatedText::name(fileName(original)) + tr(" nach ") +
                         IsolatedText::path(QString::fromStdString(
                             heldContext_.places().displayPath(original.parent_path())));
    }
    // With 7 items, five are named above and this line counts the other 2.
    if (request.items.size() > confirmedItems)
        lines << furtherObjects(request.items.size() - confirmedItems, {});
    lines << tr("Nichts wird überschrieben: Ist ein Ort inzwischen belegt, bleibt das Objekt im Papierkorb.");
    if (startsAtLogin)
        lines << tr("Zurückgelegte Startobjekte laufen erst nach der nächsten Anmeldung wieder.");
    QPointer<HistoryModel> self(this);
    return {Confirmation(objects(static_cast<qint64>(request.items.size())) + tr(" zurücklegen?"),
                         lines.join(QLatin1Char('\n')), std::nullopt,
                         isThreat ? tr("Trotzdem zurücklegen") : tr("Zurücklegen"), isThreat),
            [self, request] {
                if (self) self->restore(request);
            }};
}

ConfirmedAction HistoryModel::confirmedClear() {
    QPointer<HistoryModel> self(this);
    return {Confirmation(tr("Verlauf löschen?"),
                         tr("Nur das Protokoll wird gelöscht, keine Datei wird bewegt. Danach kennt die App "
                            "die Originalorte nicht mehr und kann nichts mehr zurücklegen; was im Papierkorb "
                            "liegt, bleibt dort, bis du ihn leerst."),
                         std::nullopt, tr("Verlauf löschen"), true),
            [self] {
                if (self) self->clearConfirmed();
            }};
}

// Joins up to three kinds of lines: what was put back, what was not and why, and ids the entry did
// not contain. With 5 problems, 3 are named and 2 counted. A result with nothing in it gives an
// empty string.
QString HistoryModel::restoreMessage(const RestoreResult& result) {
    QStringList lines;
    if (!result.restored.empty())
        lines << objects(static_cast<qint64>(result.restored.size())) +
                     tr(" an den Originalort zurückgelegt.");
    for (std::size_t index = 0; index < result.problems.size() && index < reportedProblems; ++index) {
        const auto& [item, problem] = result.problems[index];
        lines << IsolatedText::name(fileName(item.originalPath)) + QStringLiteral(": ") +
                     QString::fromStdString(problem.text());
    }
    if (result.problems.size() > reportedProblems)
        lines << furtherObjects(result.problems.size() - reportedProblems, tr(" nicht zurückgelegt"));
    if (result.unknownItemCount > 0)
        lines << objects(result.unknownItemCount) + tr(" nicht in diesem Eintrag, nichts getan.");
    return lines.join(QLatin1Char('\n'));
}

void HistoryModel::restore(const RestoreRequest& request) {
    QPointer<HistoryModel> self(this);
    job().act(
        [self, request](ScanJob::Done done) {
            // Every way out of this action and of its callback calls done(), also when the model
            // is gone, so that the job learns of its end.
            if (!self) return done();
            // Only ids go to the engine, together with the entry's id; the set drops duplicates.
            std::set<std::string> ids;
            for (const HistoryItem& item : request.items)
                ids.insert(item.id);
            self->offThread(
                [context = self->heldContext_, entryID = request.entryID, ids]() -> Finished {
                    // The exception is turned into text on the worker, so its reason can travel
                    // back to the GUI thread and be shown as the message.
                    try {
                        return {kestrane::restore(*context, entryID, ids), std::nullopt};
                    } catch (const std::exception& error) {
                        return {std::nullopt, std::string(error.what())};
                    }
                },
                [self, area = request.area, stayed = request.stayed, done](std::optional<Finished> finished) {
                    if (!self) return done();
                    if (!finished || finished->error) {
                        const std::string reason = finished ? *finished->error : std::string();
                        self->setMessage(QString::fromStdString(reason), true);
                    } else {
                        RestoreResult& result = *finished->result;
                        // Items held back before asking join the problems of the restore itself.
                        // If 8 of 10 items were put back and 2 had stayed, the message names those
                        // 2 and is shown as a warning.
                        result.problems.insert(result.problems.end(), stayed.begin(), stayed.end());
                        self->setMessage(restoreMessage(result), !result.problems.empty());
                        // The listener needs an area, so it is not called for an entry without
                        // one, nor when nothing was put back.
                        if (!result.restored.empty() && area && self->onRestored_) self->onRestored_(*area);
                    }
                    // The job ends before the new load starts, so reading the history again is not
                    // part of the job. The load refreshes the rows and problems that the restore
                    // has made out of date.
                    done();
                    self->load();
                });
        },
        std::nullopt);
}

void HistoryModel::clearConfirmed() {
    QPointer<HistoryModel> self(this);
    job().act(
        [self](ScanJob::Done done) {
            if (!self) return done();
            // Works as in restore(): the worker touches only its copy of the context, and message,
            // done() and load() follow on the GUI thread in that order.
            self->offThread(
                [context = self->heldContext_]() -> Finished {
                    try {
                        eraseHistory(*context);
                        return {};
                    } catch (const std::exception& error) {
                        return {std::nullopt, std::string(error.what())};
                    }
                },
                [self, done](std::optional<Finished> finished) {
                    if (!self) return done();
                    if (!finished || finished->error)
                        self->setMessage(QString::fromStdString(finished ? *finished->error : std::string()),
                                         true);
                    else
                        self->setMessage(tr("Verlauf gelöscht. Keine Datei wurde bewegt."), false);
                    done();
                    self->load();
                });
        },
        std::nullopt);
}

QString HistoryModel::status(const HistoryItem& item) const {
    const QString message = QString::fromStdString(item.message.value_or(""));
    // An empty outcome is tested before the switch because dereferencing it would be undefined.
    if (!item.outcome) return tr("Von einer neueren Version der App aufgezeichnet");
    switch (*item.outcome) {
    case Outcome::refused:
        return tr("Von den Sicherheitsregeln geschützt, nicht entfernt");
    case Outcome::failed:
        return tr("Nicht entfernt: ") + message;
    case Outcome::released:
        return tr("Lokal freigegeben: liegt weiter in iCloud und lädt beim Öffnen wieder herunter");
    case Outcome::notReleased:
        return tr("Nicht freigegeben: ") + message;
    // These two outcomes do not settle the text, so they go on to the checks below. The date of a
    // restore comes first, then a known problem, so an item already put back shows its date even
    // if a problem is recorded for it.
    case Outcome::trashed:
    case Outcome::deleted:
        break;
    }
    if (item.restoredAt) return tr("Zurückgelegt am ") + historydates::mediumDateShortTime(*item.restoredAt);
    if (const auto found = problems_.find(item.id); found != problems_.end())
        return QString::fromStdString(found->second.text());
    return tr("Im Papierkorb");
}

QString HistoryModel::path(const HistoryItem& item) const {
    // A recorded place stands in for the folder: place "Mail" and original path /a/b/c.txt give
    // "Mail/c.txt".
    if (item.place)
        return QString::fromStdString(*item.place) + QLatin1Char('/') + fileName(item.originalPath);
    return QString::fromStdString(heldContext_.places().displayPath(item.originalPath));
}

QString HistoryModel::summary(const HistoryEntry& entry) const {
    // The key is optional so that items without a known outcome are counted too, under the empty
    // key. Restored items are counted in addition to their outcome: 3 trashed items, one of them
    // put back, give a trashed part of 3 and a restored part of 1.
    std::map<std::optional<Outcome>, qint64> counts;
    qint64 restored = 0;
    for (std::size_t i = 0; i < entry.items.size(); ++i) {
        ++counts[entry.items.outcome(i)];
        if (entry.items.restoredAt(i)) ++restored;
    }
    const auto count = [&](std::optional<Outcome> outcome) {
        const auto found = counts.find(outcome);
        return found == counts.end() ? 0 : found->second;
    };
    // The order of this table is the order of the parts in the text; outcomes with a count of zero
    // are left out.
    const std::pair<std::optional<Outcome>, QString> parts[] = {
        {Outcome::trashed, tr(" in den Papierkorb")},
        {Outcome::deleted, tr(" endgültig gelöscht")},
        {Outcome::refused, tr(" geschützt")},
        {Outcome::failed, tr(" fehlgeschlagen")},
        {Outcome::released, tr(" lokal freigegeben")},
        {Outcome::notReleased, tr(" nicht freigegeben")},
        {std::nullopt, tr(" von einer neueren Version")},
    };
    QStringList texts;
    for (const auto& [outcome, tail] : parts)
        if (const qint64 c = count(outcome); c > 0) {
            // Releasing a local copy concerns files, so these two outcomes are worded with a file
            // count instead of objects.
            const bool files = outcome == Outcome::released || outcome == Outcome::notReleased;
            texts << (files ? fileCount(c) : objects(c)) + tail;
        }
    if (restored > 0) texts << objects(restored) + tr(" zurückgelegt");
    return texts.join(QStringLiteral(", "));
}

QString HistoryModel::title(const HistoryEntry& entry) const {
    QString heading = entry.area ? text(AreaInfo::title(*entry.area)) : tr("Bereich einer neueren Version");
    if (entry.subject)
        heading += QStringLiteral(": ") + IsolatedText::name(QString::fromStdString(*entry.subject));
    return heading;
}

QString HistoryModel::setAsideText() const {
    if (setAsideFiles_.empty()) return {};
    QStringList paths;
    for (const fs::path& file : setAsideFiles_)
        paths << IsolatedText::path(QString::fromStdString(heldContext_.places().displayPath(file)));
    return tr("Unlesbarer Verlauf beiseitegelegt, nicht gelöscht: ") + paths.join(QStringLiteral(", "));
}

// Holds what a collapsed row shows. The items are left out and fetched through itemLines() by the
// entry's id, which keeps the rows small for long entries.
QVariantMap HistoryModel::entryRow(const HistoryEntry& entry) const {
    const auto canGoBack = static_cast<qsizetype>(restorableCount(entry));
    QString overflow;
    // Uses the same limit as itemLines(), so listed and counted items add up: 250 items give 200
    // lines and "und 50 weitere Objekte".
    if (entry.items.size() > shownItems) overflow = furtherObjects(entry.items.size() - shownItems, {});
    return {
        {"id", QString::fromStdString(entry.id)},
        {"title", title(entry)},
        {"summary", summary(entry)},
        {"time", historydates::shortTime(entry.date)},
        {"symbol", entry.area ? text(AreaInfo::symbol(*entry.area)) : QStringLiteral("questionmark.circle")},
        {"restorableCount", canGoBack},
        {"restoreAllText", tr("Alle zurücklegen (%1)").arg(canGoBack)},
        {"itemCount", static_cast<qsizetype>(entry.items.size())},
        {"overflow", overflow}};
}

QVariantList HistoryModel::itemLines(const QString& entryID) const {
    QVariantList lines;
    const HistoryEntry* shown = entry(entryID.toStdString());
    // The id may belong to an entry that a newer load has removed; the list is then empty.
    if (shown == nullptr) return lines;
    for (std::size_t index = 0; index < shown->items.size() && index < shownItems; ++index) {
        const HistoryItem& item = shown->items[index];
        // Needs a path in the trash as well as the absence of a problem, since without that path
        // there is nothing to move back.
        const bool canRestore = !problems_.contains(item.id) && item.trashPath.has_value();
        lines.append(QVariantMap{
            {"id", QString::fromStdString(item.id)},
            {"path", path(item)},
            {"fullPath", QString::fromStdString(heldContext_.places().displayPath(item.originalPath))},
            {"status", status(item)},
            {"deleted", item.outcome == Outcome::deleted},
            {"size", bytes(item.size)},
            {"canRestore", canRestore},
            {"trashUrl",
             item.trashPath ? QUrl::fromLocalFile(QString::fromStdString(*item.trashPath)) : QUrl()}});
    }
    return lines;
}

const HistoryEntry* HistoryModel::entry(const std::string& id) const {
    // The pointer returned leads into entries_ and becomes invalid when apply() replaces them, so
    // callers use it at once and do not keep it.
    for (const HistoryEntry& candidate : entries_)
        if (candidate.id == id) return &candidate;
    return nullptr;
}

void HistoryModel::askClear(ConfirmationPrompt* prompt) {
    if (prompt == nullptr) return;
    QPointer<HistoryModel> self(this);
    // The second function lets the prompt ask whether the job is busy; a model that is gone counts
    // as not busy.
    prompt->ask(confirmedClear(), [self] { return self && self->isBusy(); });
}

void HistoryModel::askRestore(ConfirmationPrompt* prompt, const QString& entryID, const QString& itemID) {
    const HistoryEntry* requested = entry(entryID.toStdString());
    if (prompt == nullptr || requested == nullptr) return;
    // Copies the id and area out of the entry, because the request outlives this call while the
    // pointer may not.
    RestoreRequest request{requested->id, requested->area, {}, {}};
    // An item with a known problem is refused before asking, alone or with its whole entry.
    for (const HistoryItem& item : requested->items) {
        // An empty itemID means the whole entry. For 10 items of which 2 have problems, 8 go into
        // items and 2 into stayed. A single item with a problem lands in neither, so the request
        // stays empty and no question appears.
        if (!itemID.isEmpty() && item.id != itemID.toStdString()) continue;
        if (const auto problem = problems_.find(item.id); problem == problems_.end())
            request.items.push_back(item);
        else if (itemID.isEmpty())
            request.stayed.push_back({item, problem->second});
    }
    if (request.items.empty()) return;
    QPointer<HistoryModel> self(this);
    prompt->ask(confirmedRestore(request), [self] { return self && self->isBusy(); });
}

QVariantMap HistoryModel::freedMap() const {
    const std::int64_t total = freed_.total();
    // Keeps the division below defined when nothing was freed. With a total of 400 bytes, a group
    // of 100 gets the fraction 0.25.
    const double divisor = total < 2 ? 1.0 : static_cast<double>(total);
    QVariantList groups;
    for (const FreedSpace::Group group : FreedSpace::allGroups())
        groups.append(QVariantMap{{"title", text(kestrane::title(group))},
                                  {"bytes", bytes(freed_[group])},
                                  {"fraction", static_cast<double>(freed_[group]) / divisor}});
    return {{"total", bytes(total)},
            {"lastThirtyDays", tr("%1 in den letzten 30 Tagen").arg(bytes(freed_.lastThirtyDays))},
            {"since", freed_.since ? tr("Seit ") + historydates::longDate(*freed_.since) : QString()},
            {"groups", groups}};
}

bool HistoryModel::showsFreedSpace() const {
    // A failed load leaves no entries, so only the entries decide.
    return !freed_.isEmpty();
}

} // namespace kestrane::ui
