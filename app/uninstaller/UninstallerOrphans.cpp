// The orphan half of the uninstaller model: searching what apps that are gone left behind, the
// choice of whole groups, and their way to the Trash. Also the few readings the home-folder search
// control needs.

#include "app/core/settings/AppSettings.h"
#include "app/kit/Counts.h"
#include "app/kit/GuiMailbox.h"
#include "app/uninstaller/UninstallerModel.h"
#include "engine/cleanup/UninstallerContext.h"
#include "engine/foundation/ByteCount.h"

#include <QPointer>
#include <algorithm>

namespace kestrane::ui {

// Passes the orphan job's start and end on as busyChanged, the signal the isSearchingOrphans
// property listens to. The weak pointer turns a call that arrives after the model is gone into
// nothing.
void UninstallerModel::connectOrphanJob() {
    QPointer<UninstallerModel> self(this);
    orphanJob_.setOnRunningChanged([self](bool) {
        if (self) emit self->busyChanged();
    });
}

void UninstallerModel::setShowOrphans(bool on) {
    if (showOrphans_ == on) return;
    showOrphans_ = on;
    emit orphansChanged();
}

void UninstallerModel::searchOrphans() {
    // The orphan job has no fresh-scan hook: a result of the last removal goes here.
    setLastResult(std::nullopt);
    orphanJob_.start(orphanSearch());
}

// The job gets a closure that may run after the model is destroyed, so it calls done() itself in
// that case. findOrphans() likewise ends its paths in done(), since the job learns of the end
// through it.
ScanJob::Scan UninstallerModel::orphanSearch() {
    QPointer<UninstallerModel> self(this);
    return [self](std::stop_token stop, ScanJob::Done done) {
        if (!self) return done();
        self->findOrphans(std::move(stop), std::move(done));
    };
}

// Refuses or searches: with a complete listing, a worker computes the groups from copies of the
// listing, and the GUI thread stores them and trims the choice to what is still listed.
void UninstallerModel::findOrphans(std::stop_token stop, ScanJob::Done done) {
    // Without every listed app known to Spotlight, a preference file of an app that lives
    // somewhere unlisted would look orphaned; no list is safer than a wrong one.
    if (!listing_.complete) {
        orphans_.clear();
        orphansUnavailable_ = true;
        hasSearchedOrphans_ = true;
        emit orphansChanged();
        return done();
    }
    // Withdraws the refusal of an earlier search before the new one runs, so the views do not show
    // it for the whole duration of the search.
    if (orphansUnavailable_) {
        orphansUnavailable_ = false;
        emit orphansChanged();
    }
    // Captured by value because the listing belongs to the GUI thread and a later load may replace
    // it while the worker still reads.
    auto work = [finder = context_.leftoverFinder(), locations = listing_.appLocations,
                 known = listing_.bundleIDs, names = listing_.names, vendors = listing_.vendorApps, stop] {
        const std::set<std::string> owners = AppCatalog::orphanOwners(locations, known, stop);
        return finder.orphans(owners, names, vendors, stop);
    };
    // A stopped search changes nothing: the groups and the choice of the search before it stay. A
    // search without a result is stored as an empty list and still counts as having searched.
    offThread(std::move(work), [this, stop, done](std::optional<std::vector<OrphanGroup>> groups) {
        if (stop.stop_requested()) return done();
        orphans_ = groups ? std::move(*groups) : std::vector<OrphanGroup>{};
        // The choice survives a new search for groups that are still found. With a and b chosen
        // and b and c found, b stays chosen, and c starts out unchosen.
        std::set<std::string> kept;
        for (const OrphanGroup& group : orphans_)
            if (selectedOrphans_.contains(group.bundleID)) kept.insert(group.bundleID);
        selectedOrphans_ = std::move(kept);
        orphansUnavailable_ = false;
        hasSearchedOrphans_ = true;
        emit orphansChanged();
        done();
    });
}

// Listed and selectable are the same set here, so select-all can take each group on the list.
ListSelection<std::string> UninstallerModel::orphanSelection() const {
    std::set<std::string> ids;
    for (const OrphanGroup& group : orphans_)
        ids.insert(group.bundleID);
    return ListSelection<std::string>{ids, ids};
}

// insert() and erase() report whether the set changed, so choosing a chosen group again emits
// nothing. The id is not compared with the list; chosenOrphans() walks the groups and passes over
// an id without one.
void UninstallerModel::setOrphanChosen(const std::string& bundleID, bool on) {
    const bool changed = on ? selectedOrphans_.insert(bundleID).second : selectedOrphans_.erase(bundleID) > 0;
    if (changed) emit orphansChanged();
}

// Works on a copy and compares at the end, so that views are told only of a real change.
void UninstallerModel::selectAllOrphans() {
    std::set<std::string> chosen = selectedOrphans_;
    chosen.merge(orphanSelection().selectable);
    if (chosen == selectedOrphans_) return;
    selectedOrphans_ = std::move(chosen);
    emit orphansChanged();
}

// Takes out the listed ids alone; an id in the choice that no group carries stays in it.
void UninstallerModel::deselectAllOrphans() {
    std::set<std::string> chosen = selectedOrphans_;
    for (const std::string& id : orphanSelection().listed)
        chosen.erase(id);
    if (chosen == selectedOrphans_) return;
    selectedOrphans_ = std::move(chosen);
    emit orphansChanged();
}

std::vector<Leftover> UninstallerModel::chosenOrphans() const {
    std::vector<Leftover> chosen;
    for (const OrphanGroup& group : orphans_)
        if (selectedOrphans_.contains(group.bundleID))
            chosen.insert(chosen.end(), group.leftovers.begin(), group.leftovers.end());
    return chosen;
}

ConfirmedAction UninstallerModel::confirmedOrphanRemoval(const QString& programs) {
    QPointer<UninstallerModel> self(this);
    return ConfirmedAction{
        Confirmation(
            QStringLiteral("Reste von %1 in den Papierkorb legen?").arg(programs),
            QStringLiteral("Darunter können Einstellungen und Daten liegen. Alles lässt sich aus dem "
                           "Papierkorb wiederherstellen."),
            std::nullopt, QStringLiteral("In den Papierkorb"), false),
        [self, leftovers = chosenOrphans()] {
            if (self) self->removeOrphans(leftovers);
        }};
}

// Static and free of model state, because removeOrphans() calls it on the worker thread.
ScanContextRemoval::Request UninstallerModel::orphanRequest(std::vector<ScanItem> items,
                                                            std::vector<ScanItem> held) {
    ScanContextRemoval::Request request;
    request.items = std::move(items);
    request.held = std::move(held);
    request.area = AppArea::uninstaller;
    request.subject = "Verwaiste Reste";
    return request;
}

// Two ways out besides the removal itself: nothing to remove or a running search ends at once, and
// a refusal by the job is reported through `started`. In each case `then` runs, so a caller can
// wait for it.
void UninstallerModel::removeOrphans(std::vector<Leftover> leftovers, std::function<void()> then) {
    if (orphanJob_.isRunning() || leftovers.empty()) {
        if (then) then();
        return;
    }
    QPointer<UninstallerModel> self(this);
    auto action = [self, leftovers = std::move(leftovers), then](ScanJob::Done done) {
        // The job is told first, so `then` runs after the action has been reported as over.
        auto finish = [done, then] {
            done();
            if (then) then();
        };
        if (!self) return finish();
        std::vector<ScanItem> items;
        for (const Leftover& leftover : leftovers)
            items.push_back(leftover.item);
        // Read on the GUI thread and copied into the work; the worker does not reach into the
        // model for it.
        Remove remove = self->remove_ ? self->remove_ : Remove(ScanContextRemoval::remove);
        auto work = [context = self->context_.held(), finder = self->context_.leftoverFinder(),
                     items = std::move(items), remove] {
            // Whatever a launch job names, itself or inside it, stays where it is.
            std::vector<ScanItem> held = finder.held(items);
            return remove(*context, orphanRequest(items, std::move(held)));
        };
        // Posts through the mailbox with its own check of the model, so finish() is called even
        // when the model is gone or the work gave no result.
        ui::offThread(self->mailbox(), std::move(work), [self, finish](std::optional<CleanupResult> result) {
            // The choice is emptied only when a result came back; without one it stays as it was.
            if (self && result) {
                self->setLastResult(std::move(*result));
                if (!self->selectedOrphans_.empty()) {
                    self->selectedOrphans_.clear();
                    emit self->orphansChanged();
                }
            }
            finish();
        });
    };
    job().act(std::move(action), loadAction(), [then](bool started) {
        if (!started && then) then();
    });
}

// --- Views ---

QString UninstallerModel::orphanSelectionState() const {
    return QString::fromUtf8(toString(orphanSelection().state(selectedOrphans_)));
}

// Without settings the home folders count as not searched.
bool UninstallerModel::searchesHomeFolders() const {
    return settings_ != nullptr && settings_->searchesHomeFolders();
}

// Looks at the listed leftovers of the selected app, chosen or not; an empty list gives false.
bool UninstallerModel::hasExperimentalLeftover() const {
    return std::any_of(leftovers().begin(), leftovers().end(),
                       [](const Leftover& leftover) { return leftover.isExperimental; });
}

// Leftovers are nested in their group's row, and only the group carries "chosen", because groups
// are removed whole.
QVariantList UninstallerModel::orphanRows() const {
    QVariantList rows;
    for (const OrphanGroup& group : orphans_) {
        QVariantList items;
        for (const Leftover& leftover : group.leftovers) {
            QVariantMap item;
            item["id"] = QString::fromStdString(leftover.id());
            item["path"] = QString::fromStdString(context_.places().displayPath(leftover.item.url()));
            item["sizeText"] = QString::fromStdString(formattedBytes(leftover.item.size()));
            items.push_back(item);
        }
        QVariantMap row;
        row["bundleID"] = QString::fromStdString(group.bundleID);
        row["countText"] = objects(static_cast<qint64>(group.leftovers.size()));
        row["sizeText"] = QString::fromStdString(formattedBytes(group.totalSize()));
        row["chosen"] = selectedOrphans_.contains(group.bundleID);
        row["leftovers"] = items;
        rows.push_back(row);
    }
    return rows;
}

void UninstallerModel::chooseOrphans(const QString& bundleID, bool on) {
    setOrphanChosen(bundleID.toStdString(), on);
}

void UninstallerModel::askToRemoveOrphans(ConfirmationPrompt* prompt, const QString& programs) {
    if (prompt == nullptr) return;
    QPointer<UninstallerModel> self(this);
    // The first function reports when asking is out of place: the model is gone, busy or
    // searching. The second builds the confirmation when the prompt calls for it, so it reads the
    // choice at that moment rather than at the click.
    prompt->ask([self] { return !self || self->isBusy() || self->orphanJob_.isRunning(); },
                [self, programs](ConfirmationPrompt::Finish finish) {
                    if (self) finish(self->confirmedOrphanRemoval(programs));
                });
}

} // namespace kestrane::ui
