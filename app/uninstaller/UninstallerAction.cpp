// The confirmation and the action of the uninstaller model: why an app cannot go now, the removal
// request the routine takes, the confirmation prepared off the GUI thread and the uninstall or
// reset it starts on the job, with the result banner of the last one.

#include "app/kit/ResultBanner.h"
#include "app/kit/RunningAppsSource.h"
#include "app/uninstaller/UninstallConfirmation.h"
#include "app/uninstaller/UninstallerModel.h"
#include "engine/foundation/UnicodeText.h"

#include <QCoreApplication>
#include <QPointer>

namespace kestrane::ui {

namespace fs = std::filesystem;

// Returns the sentence that blocks a removal or reset, or nothing when it may go on. A running
// bundle ID blocks both modes first; after that the running programs are compared with the app's
// path. With a value in stopping, exactly those jobs count as about to be stopped, as in the final
// check inside uninstall. With nullopt, as askToUninstall passes it, they are worked out from the
// current choice.
std::optional<std::string>
UninstallerModel::stillRunning(const InstalledApp& app, bool removingApp,
                               const std::optional<std::vector<PromisedStop>>& stopping) const {
    const std::string name = UnicodeText::isolated(app.name);
    if (running_->bundleIDs().contains(app.bundleID)) return name + " läuft noch. Bitte zuerst beenden.";
    if (!removingApp) {
        const auto any = running_->runsProgram(app.url, {});
        const auto own = running_->runsOwnProgram(app.url);
        // For a reset, any only has to hold a value; its answer does not matter here. The reset
        // passes when both readings succeeded and no program of the app's own runs. If either
        // reading failed or an own program runs, the checks below decide.
        if (any && own && !*own) return std::nullopt;
    }
    std::vector<LaunchItem> stopped;
    if (stopping) {
        // An empty list is still a list: it means no job will be stopped, and the current
        // selection is not consulted.
        for (const PromisedStop& stop : *stopping)
            stopped.push_back(stop.item);
    } else if (selectedApp() == app) {
        std::vector<Leftover> system;
        // Only system files count here, since only their launch jobs can lead to an exception
        // below.
        for (const Leftover& leftover : chosenLeftovers())
            if (leftover.kind == Leftover::Kind::systemFile) system.push_back(leftover);
        stopped = LeftoverChoice::launchItems(system, listing_.labels);
    }
    std::set<std::string> excepted;
    // A program that the run itself will stop must not block it. User-scope jobs are left out of
    // the exceptions, so their running program still blocks, and a job without a known program has
    // nothing to except.
    for (const LaunchItem& item : stopped)
        if (item.scope != LaunchItem::Scope::user && item.program) excepted.insert(*item.program);
    const auto runs = running_->runsProgram(app.url, excepted);
    // No value means the running programs could not be read. That counts as a refusal, because
    // going on would treat an unknown state as nothing running.
    if (!runs)
        return "Die laufenden Programme lassen sich gerade nicht lesen, daher ist unklar, ob etwas aus " +
               name +
               " läuft. Kestrane deinstalliert erst, wenn das feststeht; versuche es gleich noch einmal. "
               "Bleibt das so, starte Kestrane neu.";
    if (*runs)
        return "Ein Programm aus " + name +
               " läuft noch im Hintergrund, etwa ein Hilfsdienst. Beende es zuerst, zum Beispiel in der "
               "Aktivitätsanzeige.";
    return std::nullopt;
}

// Builds the removal request from its arguments alone and touches no member of the model, which
// lets the work in uninstall call it off the GUI thread.
ScanContextRemoval::Request
UninstallerModel::request(const InstalledApp& app, bool removingApp, const std::vector<Leftover>& leftovers,
                          std::vector<PromisedStop> stopping, std::optional<std::string> systemCommand,
                          const std::optional<CaskUninstall>& cask, std::vector<ScanItem> held,
                          bool throughFinder, const fs::path& systemRoot) {
    ScanContextRemoval::Request request;
    // The app and its leftovers go as their listings met them, so the removal moves those entries
    // or none.
    if (removingApp) request.items.push_back(app.item());
    bool loginItem = false, dockTile = false;
    // Files and system files go into separate lists. Login items and Dock tiles add no path; they
    // only raise a flag that is read once the loop is through. An experimental leftover is
    // additionally listed by its path, whatever its kind.
    for (const Leftover& leftover : leftovers) {
        if (leftover.kind == Leftover::Kind::file) request.items.push_back(leftover.item);
        if (leftover.kind == Leftover::Kind::systemFile) request.systemItems.push_back(leftover.item);
        if (leftover.isExperimental) request.experimental.push_back(leftover.item.url());
        loginItem = loginItem || leftover.kind == Leftover::Kind::loginItem;
        dockTile = dockTile || leftover.kind == Leftover::Kind::dockTile;
    }
    request.held = std::move(held);
    request.area = AppArea::uninstaller;
    request.subject = app.name;
    request.stopping = std::move(stopping);
    request.systemPolicy = SystemSafetyPolicy::named(SystemSafetyPolicy::Kind::uninstaller, systemRoot);
    request.confirmedSystemCommand = std::move(systemCommand);
    // These fields concern the app bundle itself. A reset leaves them unset, so even a chosen
    // login item or Dock tile has no effect on the request then.
    if (removingApp) {
        if (loginItem) request.removingLoginItemOf = {app.url};
        if (dockTile) request.removingDockTileOf = {app.url};
        request.unregisteringAppsOf = {app.url};
        if (throughFinder) request.movingThroughFinder = app.url;
        request.movingAppFirst = app.url;
        request.forgettingCask = UninstallConfirmation::forgetting(app.url, cask);
    }
    return request;
}

// Hands the job an action, a follow-up load and a start callback. The parameter then runs through
// finish once the action ends, or through the start callback if the job did not take the action.
void UninstallerModel::uninstall(const InstalledApp& app, bool removingApp, std::vector<Leftover> leftovers,
                                 std::vector<PromisedStop> stopping, std::optional<std::string> systemCommand,
                                 std::optional<CaskUninstall> cask, std::function<void()> then) {
    QPointer<UninstallerModel> self(this);
    // The action owns copies of everything confirmed, so it does not depend on the selection at
    // the time it runs. Each way out has to call finish, otherwise the job would not learn that
    // the action is over.
    auto action = [self, app, removingApp, leftovers = std::move(leftovers), stopping = std::move(stopping),
                   systemCommand = std::move(systemCommand), cask = std::move(cask),
                   then](ScanJob::Done done) mutable {
        auto finish = [done, then] {
            done();
            if (then) then();
        };
        if (!self) return finish();
        // Programs may have started between the question and this moment, so the check is
        // repeated, now with the confirmed stops. A refusal ends the action before anything is
        // removed.
        if (const auto refusal = self->stillRunning(app, removingApp, stopping)) {
            self->message_ = refusal;
            emit self->leftoversChanged();
            return finish();
        }
        std::vector<ScanItem> experimental;
        for (const Leftover& leftover : leftovers)
            if (leftover.isExperimental) experimental.push_back(leftover.item);
        Remove remove = self->remove_ ? self->remove_ : Remove(ScanContextRemoval::remove);
        // Captures values only and not the model, because it runs off the GUI thread while the
        // model may change or go away.
        auto work = [context = self->context_.held(), finder = self->context_.leftoverFinder(), app,
                     removingApp, leftovers, stopping, systemCommand, cask, experimental, remove] {
            const auto vendor =
                removingApp ? AppCatalog::vendorUninstall(app.url, app.name, context.places().appFolders)
                            : std::nullopt;
            // The vendor data is looked up again from the bundle rather than taken from the
            // selection. Only an app that hosts a system extension is moved through the Finder,
            // and a reset never is.
            const bool throughFinder = vendor && vendor->hostsSystemExtension();
            std::vector<ScanItem> held;
            if (!experimental.empty()) held = finder.held(experimental);
            return remove(*context, request(app, removingApp, leftovers, stopping, systemCommand, cask,
                                            std::move(held), throughFinder, context.places().systemRoot));
        };
        self->offThread(
            std::move(work), [self, app, removingApp, finish](std::optional<CleanupResult> result) {
                if (self && result) {
                    // A refusal for the app becomes a message, and the last result stays as it
                    // was. Otherwise the result is stored and an older message is cleared.
                    if (result->appRefusal) {
                        self->message_ = *result->appRefusal + " Kestrane hat keine Reste entfernt.";
                    } else {
                        self->setLastResult(std::move(*result));
                        self->message_.reset();
                        // The selection may have moved to another app during the run; only the
                        // removed app's own selection is dropped.
                        if (removingApp && self->selectedApp() == app) {
                            self->choice_.drop();
                            emit self->selectionChanged();
                        }
                    }
                    emit self->leftoversChanged();
                }
                finish();
            });
    };
    ScanJob::Scan followUp = [self, app, removingApp](std::stop_token stop, ScanJob::Done done) {
        if (!self) return done();
        self->runLoad(stop, [self, app, removingApp, done] {
            // After a reset the app is still there, so it is selected again to list what is left.
            // That is skipped while a message stands, because select clears message_ and the
            // refusal would vanish before it could be read.
            if (self && !removingApp && self->selectedApp() == app && !self->message_)
                return self->select(app, true, done);
            done();
        });
    };
    job().act(std::move(action), std::move(followUp), [then](bool started) {
        if (!started && then) then();
    });
}

// --- Confirmation ---

void UninstallerModel::confirmedUninstall(const InstalledApp& app,
                                          std::function<void(ConfirmedAction)> finish) {
    // Starts as a plain removal without leftovers. Only when the app is still the selected one do
    // the chosen mode, its leftovers and the vendor data replace these defaults.
    UninstallConfirmation::Subject subject{app, true, {}, std::nullopt};
    if (selectedApp() == app) {
        subject.removingApp = removesApp();
        // On a reset, leftovers that go only with the app are filtered out even if they are still
        // chosen.
        for (const Leftover& leftover : chosenLeftovers())
            if (removesApp() || !leftover.goesOnlyWithApp()) subject.leftovers.push_back(leftover);
        subject.vendor = vendorUninstall_;
    }
    const bool viaHelper = context_.held().reachesHelper();
    QPointer<UninstallerModel> self(this);
    offThread([context = context_.held(), subject,
               labels = listing_.labels] { return UninstallConfirmation::prepare(context, subject, labels); },
              [self, subject, viaHelper,
               finish = std::move(finish)](std::optional<UninstallConfirmation::Prepared> prepared) {
                  // When the model is gone or the preparation gave no value, finish is not called
                  // and no action is handed over.
                  if (!self || !prepared) return;
                  std::vector<PromisedStop> stopping;
                  // The user's own stops come first, then those of the privileged plan. This
                  // joined list is what uninstall later gives to stillRunning and to the request.
                  for (const ShownStop& shown : prepared->userStops)
                      stopping.push_back(shown.stop);
                  stopping.insert(stopping.end(), prepared->plan.stops.begin(), prepared->plan.stops.end());
                  // The action keeps what the sheet showed; a later change of the selection does not
                  // reach it.
                  finish(ConfirmedAction{
                      UninstallConfirmation::confirmation(subject, *prepared, viaHelper),
                      [self, subject, stopping, command = prepared->plan.command, cask = prepared->cask] {
                          // An orphan search started since the sheet opened would list what this
                          // run is about to move; the prompt's busy check refuses, and so does this.
                          if (self && !self->orphanJob_.isRunning())
                              self->uninstall(subject.app, subject.removingApp, subject.leftovers, stopping,
                                              command, cask);
                      }});
              });
}

void UninstallerModel::askToUninstall(ConfirmationPrompt* prompt) {
    if (prompt == nullptr || !selectedApp()) return;
    const InstalledApp app = *selectedApp();
    // The reasons are tried in order, and the running check is made only if the first found none.
    // The signal goes out in either case, because this assignment may also have cleared an older
    // message.
    message_ = notRemovableHere();
    if (!message_) message_ = stillRunning(app, removesApp(), std::nullopt);
    emit leftoversChanged();
    if (message_) return;
    QPointer<UninstallerModel> self(this);
    // The first function tells the prompt whether the model is busy, the second prepares the
    // sheet. Both tolerate a model that has been destroyed meanwhile.
    prompt->ask([self] { return self && (self->isBusy() || self->orphanJob_.isRunning()); },
                [self, app](ConfirmationPrompt::Finish finish) {
                    if (self) self->confirmedUninstall(app, std::move(finish));
                });
}

void UninstallerModel::attachQuitFlow(QuitFlow* flow, ConfirmationPrompt* prompt) {
    if (flow == nullptr) return;
    QPointer<UninstallerModel> self(this);
    // Flow and prompt may outlive each other, so the prompt is held weakly. Once the quitting is
    // done, askToUninstall starts from the beginning and checks again what still runs.
    QPointer<ConfirmationPrompt> asked(prompt);
    flow->configure(
        running_,
        QCoreApplication::translate(
            "UninstallerModel",
            "Ein laufendes Programm lässt sich nicht deinstallieren. Beende es hier; eine App fragt vorher, "
            "ob "
            "du Dokumente sichern möchtest, ein Hintergrundprogramm wird gebeten, sich zu beenden."),
        [self] { return self ? self->appsToQuit() : std::vector<AppToQuit>{}; }, std::nullopt,
        [self, asked] {
            if (self && asked) self->askToUninstall(asked);
        });
}

bool UninstallerModel::canStart(bool preparing) const {
    // An orphan search lists what an uninstall is about to move: neither starts while the other runs.
    if (!selectedApp() || preparing || isBusy() || orphanJob_.isRunning() || isFindingLeftovers_)
        return false;
    // Removing the app is work enough without leftovers, while a reset needs at least one chosen
    // leftover.
    return removesApp() || !chosenLeftovers().empty();
}

void UninstallerModel::setLastResult(std::optional<CleanupResult> result) {
    // Clearing an already empty result emits nothing; setting a value emits even if an equal one
    // was there.
    if (!result && !lastResult_) return;
    lastResult_ = std::move(result);
    emit resultChanged();
}

QVariantMap UninstallerModel::resultContent() const {
    return lastResult_ ? ResultBanner::content(*lastResult_, context_.places().home) : QVariantMap();
}

void UninstallerModel::dismissResult() {
    setLastResult(std::nullopt);
}

} // namespace kestrane::ui
