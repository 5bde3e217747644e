/*
 * Loads, offers and runs the maintenance tasks, command actions and Trash emptying, and turns
 * their state into rows for the page. loadTools() fills the members step by step on worker
 * threads; tasks() and the row methods build their lists from those members on each call, so a
 * change signal is enough to refresh the page. A request stores a PendingAction and starts the
 * quit flow, whose last step asks for the confirmation made by confirmed(). Agreeing leads to
 * runConfirmed(), which marks the run in `running_`, works off the calling thread and stores the
 * result.
 */
#include "app/maintenance/MaintenanceModel.h"

#include "app/kit/CommandTone.h"
#include "app/kit/Counts.h"
#include "app/kit/EngineText.h"
#include "app/kit/IsolatedText.h"
#include "app/kit/RunningAppsSource.h"
#include "app/platform/AdminRights.h"
#include "engine/cleanup/MaintenanceContext.h"
#include "engine/foundation/ByteCount.h"
#include "engine/maintenance/MailSpeedUp.h"
#include "engine/maintenance/MaintenanceCatalog.h"
#include "engine/maintenance/PurgeableSpace.h"
#include "engine/privileged/MaintenanceRunner.h"
#include "engine/privileged/Privileged.h"
#include "platform/Mounts.h"

#include <QCollator>
#include <QCoreApplication>
#include <QLocale>
#include <QVariantMap>
#include <algorithm>
#include <unistd.h>

namespace kestrane::ui {

namespace {

namespace fs = std::filesystem;

// Gives a measurement its own ID among the runs: measuring action "x" is tracked as "measure-x",
// so it neither blocks a run of "x" nor shows that row as running.
const std::string measurePrefix = "measure-";

// A task that fails this test is still listed, but selectAll() passes over it and chosenTasks()
// leaves it out.
bool selectable(const MaintenanceTask& task) {
    return !task.unavailableReason && !task.command.empty();
}

// Returns whether the member was replaced, which tells the caller whether a change signal is due.
// An equal value leaves the member untouched and the page undisturbed.
template <class Map> bool setIfChanged(Map& member, Map value) {
    if (member == value) return false;
    member = std::move(value);
    return true;
}

} // namespace

MaintenanceServices MaintenanceServices::live() {
    MaintenanceServices services;
    services.tools = DeveloperTools::live();
    services.purgeTool = &PurgeableSpace::helperBesideExecutable;
    services.mountTable = []() -> std::optional<std::string> {
        try {
            return Mounts::liveTable();
        } catch (...) {
            // A mount table that cannot be read becomes the same value loadTools() passes when
            // volumes are not wanted, so the Trash step goes on instead of failing as a whole.
            return std::nullopt;
        }
    };
    services.adminUnavailable = []() -> std::optional<std::string> {
        // The helper answers without a password; only without it does the prompt matter.
        if (Privileged::service()) return std::nullopt;
        return AdminRights::unavailability(std::string(MaintenanceRunner::administratorPrompt));
    };
    services.runTasks = [](const ScanContext& c, const std::vector<MaintenanceTask>& tasks) {
        return MaintenanceContext::runMaintenance(c, tasks);
    };
    return services;
}

MaintenanceModel::MaintenanceModel(HeldContext context, RunningAppsSource* apps, Services sources,
                                   QObject* parent)
    : MailboxModel(parent), heldContext_(std::move(context)), apps_(apps), sources_(std::move(sources)),
      running_(new CommandRuns(this)) {
    // A source made here is a child of the model and goes with it; one passed in stays with its
    // owner.
    if (apps_ == nullptr) apps_ = new RunningAppsSource(heldContext_, this);
    // Absent tools are none; every other absent member is the live one.
    if (!sources_.tools) sources_.tools = DeveloperTools::none();
    // Filled member by member, so a caller can replace a single service and keep the live rest.
    // `purgeEstimate` gets no default and is handed to the engine as it came.
    MaintenanceServices live = MaintenanceServices::live();
    if (!sources_.purgeTool) sources_.purgeTool = std::move(live.purgeTool);
    if (!sources_.mountTable) sources_.mountTable = std::move(live.mountTable);
    if (!sources_.adminUnavailable) sources_.adminUnavailable = std::move(live.adminUnavailable);
    if (!sources_.runTasks) sources_.runTasks = std::move(live.runTasks);
    // Asked once, during construction; the rows, the request and finishedRuns() all go by this
    // stored answer.
    emptyTrash_ = sources_.tools->emptyTrash();
    // A run ID may belong to a maintenance task, to the Trash emptying, or to a command action or
    // its measurement. The signal does not say which, so all three lists are announced.
    connect(running_, &CommandRuns::idsChanged, this, [this] {
        emit tasksChanged();
        emit trashChanged();
        emit toolsChanged();
    });
}

MaintenanceModel::~MaintenanceModel() = default;

// Takes the set as it is, including IDs that are not listed or not selectable. chosenTasks()
// filters again before anything is requested.
void MaintenanceModel::setSelected(std::set<std::string> selected) {
    if (setIfChanged(selected_, std::move(selected))) emit tasksChanged();
}

// Only flips the flag and announces it, since trashRows() derives `canEmpty` from it. Measuring
// the volumes takes a loadTools() afterwards.
void MaintenanceModel::setIncludesVolumes(bool includes) {
    if (includes == includesVolumes_) return;
    includesVolumes_ = includes;
    emit trashChanged();
}

// Tasks, command actions and the Trash emptying share one result map, hence the three signals. No
// value removes the earlier result.
void MaintenanceModel::setResult(const std::string& id, std::optional<CommandResult> result) {
    if (result)
        results_.insert_or_assign(id, std::move(*result));
    else
        results_.erase(id);
    emit tasksChanged();
    emit trashChanged();
    emit toolsChanged();
}

// Loading.

void MaintenanceModel::loadTools(std::function<void()> done) {
    // The steps run strictly one after another, each started from the completion of the one
    // before. The lambdas are defined from last to first because each captures its successor. A
    // step that finds the model gone starts no work but still passes control on, so that `done` is
    // reached.
    QPointer<MaintenanceModel> self(this);
    auto finish = [done = std::move(done)] {
        if (done) done();
    };
    // Held by the step itself, so the tools stay alive while a worker uses them even if the model
    // is destroyed.
    const std::shared_ptr<DeveloperTools> tools = sources_.tools;
    // 5. The Trash bins, of the volumes too once the user asked for them.
    auto trash = [self, finish] {
        if (!self) return finish();
        // Read when this step starts, not when the load was requested: volumes switched on during
        // the earlier steps are still included. The worker gets copies and never touches the
        // model.
        const bool volumes = self->includesVolumes_;
        ui::offThread(
            self->mailbox(),
            [home = self->heldContext_.places().home, table = self->sources_.mountTable, volumes] {
                return TrashInspector::bins(home, volumes ? table() : std::nullopt, ::getuid());
            },
            [self, finish](std::optional<std::vector<TrashBin>> bins) {
                // A step that delivered nothing leaves the previous bins in place.
                if (self && bins && setIfChanged(self->trashBins_, std::move(*bins)))
                    emit self->trashChanged();
                finish();
            });
    };
    // 3 and 4. Mail and the readings, over the same probes.
    auto mailAndReadings = [self, trash] {
        if (!self) return trash();
        ui::offThread(
            self->mailbox(),
            [context = self->heldContext_] { return MaintenanceContext::mailTask(*context); },
            [self, trash](std::optional<MaintenanceTask> mail) {
                if (!self) return trash();
                // No value keeps the Mail task found by an earlier load.
                if (mail) {
                    self->mail_ = std::move(mail);
                    emit self->tasksChanged();
                }
                ui::offThread(
                    self->mailbox(),
                    [context = self->heldContext_] { return MaintenanceContext::readings(*context); },
                    [self, trash](std::optional<std::map<std::string, MaintenanceReading>> readings) {
                        if (self && readings && setIfChanged(self->readings_, std::move(*readings)))
                            emit self->tasksChanged();
                        trash();
                    });
            });
    };
    // 2. The purgeable task, absent without the tool.
    auto purgeable = [self, mailAndReadings] {
        if (!self) return mailAndReadings();
        ui::offThread(
            self->mailbox(),
            [context = self->heldContext_, tool = self->sources_.purgeTool,
             estimate = self->sources_.purgeEstimate] {
                return MaintenanceContext::purgeableTask(*context, tool(), estimate);
            },
            [self, mailAndReadings](std::optional<std::optional<MaintenanceTask>> task) {
                // Two layers of optional: an empty outer one means the step gave no answer and
                // keeps the old task, while an empty inner one means that there is no such task
                // now and clears it.
                if (self && task) {
                    self->purgeable_ = std::move(*task);
                    emit self->tasksChanged();
                }
                mailAndReadings();
            });
    };
    // 1. The command actions; a new or changed definition loses its measurement.
    auto listActions = [self, tools, purgeable] {
        if (!self) return purgeable();
        ui::offThread(
            self->mailbox(),
            [context = self->heldContext_, tools] { return tools->commandActions(*context); },
            [self, purgeable](std::optional<std::vector<CommandAction>> actions) {
                if (self && actions) {
                    // The old definitions by ID, to tell which measurements still hold. With a and
                    // b listed before and a changed, b and c listed now, the preview of a is
                    // dropped, that of b stays, and c starts without one. An action that
                    // disappears keeps its preview in the map, but loses it on its return because
                    // `before` no longer has it.
                    std::map<std::string, CommandAction> before;
                    for (const auto& action : self->commandActions_)
                        before.emplace(action.id, action);
                    auto previews = self->previews_;
                    for (const auto& action : *actions) {
                        const auto found = before.find(action.id);
                        if (found == before.end() || !(found->second == action)) previews.erase(action.id);
                    }
                    bool changed = setIfChanged(self->previews_, std::move(previews));
                    // With both end iterators given, a different length or order also counts as a
                    // different list.
                    const bool sameList =
                        std::equal(actions->begin(), actions->end(), self->commandActions_.begin(),
                                   self->commandActions_.end());
                    if (!sameList) {
                        // `actions` is moved from here, so the comparisons above have to come
                        // first. Previews and list are both in place before the one signal.
                        self->commandActions_ = std::move(*actions);
                        changed = true;
                    }
                    if (changed) emit self->toolsChanged();
                }
                purgeable();
            });
    };
    // 0. Whether administrator tasks can run, and which tasks have no tool or service here, so
    // that none is offered where it cannot run.
    using Unavailable = std::pair<std::optional<std::string>, std::map<std::string, std::string>>;
    // Returns to the caller at once; everything else happens in later completions. Both sets of
    // reasons are fetched in one piece of work, so the page learns of them together.
    ui::offThread(
        mailbox(),
        [unavailable = sources_.adminUnavailable, context = heldContext_] {
            return Unavailable{unavailable(), MaintenanceContext::unavailableCatalogTasks(*context)};
        },
        [self, listActions](std::optional<Unavailable> reasons) {
            if (self && reasons) {
                // Two separate statements on purpose: joined directly by ||, a change in the first
                // would skip storing the second.
                const bool admin = setIfChanged(self->adminUnavailable_, std::move(reasons->first));
                const bool catalog = setIfChanged(self->catalogUnavailable_, std::move(reasons->second));
                if (admin || catalog) emit self->tasksChanged();
            }
            listActions();
        });
}

// Tasks and selection.

std::vector<MaintenanceTask> MaintenanceModel::tasks() const {
    // Built afresh on each call in a fixed order: the purgeable task, the catalog, then Mail. The
    // catalog entries are copies, so readings and reasons can be filled in without altering the
    // catalog.
    std::vector<MaintenanceTask> list;
    if (purgeable_) list.push_back(*purgeable_);
    for (MaintenanceTask task : MaintenanceCatalog::tasks()) {
        const auto reading = readings_.find(task.id);
        task.reading = reading == readings_.end() ? std::nullopt : std::optional(reading->second);
        // The more specific reason goes in first. The administrator reason below fills only gaps:
        // a task that needs an administrator and also lacks its tool keeps the message about the
        // tool.
        if (const auto reason = catalogUnavailable_.find(task.id); reason != catalogUnavailable_.end())
            task.unavailableReason = reason->second;
        list.push_back(std::move(task));
    }
    if (mail_) list.push_back(*mail_);
    if (adminUnavailable_)
        for (MaintenanceTask& task : list)
            if (task.needsAdmin && !task.unavailableReason) task.unavailableReason = adminUnavailable_;
    return list;
}

// Keeps two sets apart because the selection methods need both: selectAll() adds the selectable
// IDs, deselectAll() removes the listed ones.
ListSelection<std::string> MaintenanceModel::listSelection() const {
    ListSelection<std::string> selection;
    for (const auto& task : tasks()) {
        selection.listed.insert(task.id);
        if (selectable(task)) selection.selectable.insert(task.id);
    }
    return selection;
}

// Goes by the current state, not by the one at the time of ticking: a selected task that has
// become unavailable since is left out. The result follows the order of tasks().
std::vector<MaintenanceTask> MaintenanceModel::chosenTasks() const {
    std::vector<MaintenanceTask> chosen;
    for (const auto& task : tasks())
        if (selected_.contains(task.id) && selectable(task)) chosen.push_back(task);
    return chosen;
}

// Works on a copy, so that setSelected() can compare old and new and stays silent when the click
// changed nothing.
void MaintenanceModel::setTaskSelected(const QString& id, bool on) {
    auto selected = selected_;
    if (on)
        selected.insert(id.toStdString());
    else
        selected.erase(id.toStdString());
    setSelected(std::move(selected));
}

void MaintenanceModel::selectAll() {
    auto selected = selected_;
    for (const auto& id : listSelection().selectable)
        selected.insert(id);
    setSelected(std::move(selected));
}

// Removes listed IDs whether selectable or not, so a task that became unavailable while ticked is
// cleared too. IDs outside the list stay: with a, b and x selected and a, b and c listed, x
// remains.
void MaintenanceModel::deselectAll() {
    auto selected = selected_;
    for (const auto& id : listSelection().listed)
        selected.erase(id);
    setSelected(std::move(selected));
}

QString MaintenanceModel::selectionState() const {
    return QString::fromUtf8(toString(listSelection().state(selected_)).data());
}

// Confirmation and runs.

std::vector<AppToQuit> MaintenanceModel::appsToQuit(const PendingAction& pending) const {
    // Only a batch of tasks can need an app to quit; a command or the Trash emptying gives an
    // empty list.
    const auto* list = std::get_if<PendingAction::Tasks>(&pending.value);
    if (list == nullptr) return {};
    const bool mailTask = std::any_of(list->tasks.begin(), list->tasks.end(),
                                      [](const auto& task) { return task.id == MailSpeedUp::taskID; });
    // Mail has to go only if the batch contains its task and the source lists its bundle ID at
    // this moment.
    if (!mailTask || !apps_->bundleIDs().contains(std::string(MailSpeedUp::bundleID))) return {};
    return {AppToQuit{std::string(MailSpeedUp::bundleID), "Mail", std::nullopt}};
}

ConfirmedAction MaintenanceModel::confirmed(const PendingAction& pending) {
    // The message depends on whether the privileged service is set, so it is composed when the
    // question is asked, not when the request was made.
    Confirmation confirmation(pending.title(), pending.message(Privileged::service() != nullptr),
                              pending.command(), tr("Ausführen"), pending.isDestructive());
    QPointer<MaintenanceModel> self(this);
    // Holds its own copy of `pending`: what runs is what the confirmation described, even if
    // another request has replaced `pending_` meanwhile. The final std::get throws for any other
    // alternative, so a new kind of PendingAction needs its own branch here.
    return {std::move(confirmation), [self, pending] {
                if (!self) return;
                if (const auto* list = std::get_if<PendingAction::Tasks>(&pending.value))
                    self->runConfirmed(list->tasks);
                else if (const auto* command = std::get_if<PendingAction::Command>(&pending.value))
                    self->runConfirmed(command->action);
                else
                    self->runConfirmed(std::get<PendingAction::EmptyTrash>(pending.value).action);
            }};
}

void MaintenanceModel::runConfirmed(const std::vector<MaintenanceTask>& tasks, std::function<void()> done) {
    // Tasks whose begin() is refused are left out. If A and B are requested while B is running,
    // `started` holds A alone, and only A is run, deselected and ended below.
    std::vector<MaintenanceTask> started;
    for (const auto& task : tasks)
        if (running_->begin(text(task.id))) started.push_back(task);
    if (started.empty()) {
        if (done) done();
        return;
    }
    QPointer<MaintenanceModel> self(this);
    ui::offThread(
        mailbox(),
        [context = heldContext_, run = sources_.runTasks, started] { return run(*context, started); },
        [self, started, done = std::move(done)](std::optional<std::map<std::string, CommandResult>> results) {
            // With the model gone the results are dropped and `done` is not called, unlike in
            // loadTools().
            if (!self) return;
            bool reload = false;
            auto selected = self->selected_;
            for (const auto& task : started) {
                // Stays empty when the batch gave no results or none for this task; setResult()
                // then removes the result of an earlier run instead of leaving it as if it were
                // new.
                std::optional<CommandResult> result;
                if (results) {
                    const auto found = results->find(task.id);
                    if (found != results->end()) result = found->second;
                }
                self->setResult(task.id, std::move(result));
                selected.erase(task.id);
                // These tasks are followed by a fresh load, so that the purgeable task, the Mail
                // task and the readings are determined again. For other batches `done` is called
                // directly.
                reload = reload || task.id == PurgeableSpace::taskID || task.id == MailSpeedUp::taskID ||
                         task.id == "resetPermissions";
            }
            // One call for the whole batch, so the selection changes in one step. Results and
            // selection are settled before the runs end, so that a row leaving its running state
            // already has its outcome.
            self->setSelected(std::move(selected));
            for (const auto& task : started)
                self->running_->end(text(task.id));
            // `done` then waits until the last loading step has finished.
            if (reload)
                self->loadTools(done);
            else if (done)
                done();
        });
}

void MaintenanceModel::runConfirmed(const CommandAction& action, std::function<void()> done) {
    // Also the path for emptying the Trash, which is a command action with its own ID. A second
    // start during a run is ignored and reports `done` at once.
    if (!running_->begin(text(action.id))) {
        if (done) done();
        return;
    }
    // Takes the previous outcome off the page before the new run: without an entry here
    // showsResult() is false, and the stored result is removed next.
    if (ranActions_.erase(action.id) > 0) emit toolsChanged();
    setResult(action.id, std::nullopt);
    QPointer<MaintenanceModel> self(this);
    ui::offThread(
        mailbox(),
        [context = heldContext_, tools = sources_.tools, action] { return tools->run(*context, action); },
        [self, action, done = std::move(done)](std::optional<CommandResult> result) {
            if (!self) return;
            // Recorded before the result, because setResult() announces the change and the rows
            // show a result only for a definition found here.
            self->ranActions_.insert_or_assign(action.id, action);
            // A worker that delivered nothing still leaves a visible failure with exit code -1.
            self->setResult(action.id, result.value_or(CommandResult(-1, "", false, "Nicht ausgeführt.")));
            self->running_->end(text(action.id));
            // The measurement described the state before the run, so it is discarded; the row
            // offers measuring again if the action supports it.
            if (self->previews_.erase(action.id) > 0) emit self->toolsChanged();
            self->loadTools(done);
        });
}

void MaintenanceModel::measure(const CommandAction& action, std::function<void()> done) {
    const QString runID = text(measurePrefix + action.id);
    // A measurement of this action already under way is not started twice.
    if (!running_->begin(runID)) {
        if (done) done();
        return;
    }
    QPointer<MaintenanceModel> self(this);
    ui::offThread(
        mailbox(),
        [context = heldContext_, tools = sources_.tools, action] { return tools->preview(*context, action); },
        [self, action, runID, done = std::move(done)](std::optional<DeveloperTools::Preview> preview) {
            if (!self) return;
            // Looked up again on completion because a load may have replaced the list. If the
            // action was measured in one definition and is now listed in another, the preview is
            // dropped, but the run still ends and `done` is still called.
            const auto listed =
                std::find_if(self->commandActions_.begin(), self->commandActions_.end(),
                             [&](const auto& candidate) { return candidate.id == action.id; });
            // A measurement of a definition that changed meanwhile says nothing about the new one.
            if (preview && listed != self->commandActions_.end() && *listed == action) {
                auto previews = self->previews_;
                previews.insert_or_assign(action.id, std::move(*preview));
                if (setIfChanged(self->previews_, std::move(previews))) emit self->toolsChanged();
            }
            self->running_->end(runID);
            if (done) done();
        });
}

// Compares the whole definition, not just the ID: a result obtained with an older form of the
// action does not appear on the row of its new form. finishedRuns() shows it instead.
bool MaintenanceModel::showsResult(const CommandAction& action) const {
    const auto ran = ranActions_.find(action.id);
    return ran != ranActions_.end() && ran->second == action;
}

// The counterpart of showsResult(): outcomes of actions that are no longer listed in the form in
// which they ran, for example because the run left nothing to clean up. Without this list their
// results would vanish with the row.
std::vector<MaintenanceModel::FinishedRun> MaintenanceModel::finishedRuns() const {
    std::vector<FinishedRun> runs;
    for (const auto& [id, action] : ranActions_) {
        // The Trash emptying is not among the listed commands either, but its result belongs to
        // the home bin in trashRows().
        if (emptyTrash_ && id == emptyTrash_->id) continue;
        if (std::any_of(commandActions_.begin(), commandActions_.end(),
                        [&](const auto& listed) { return listed == action; }))
            continue;
        const auto result = results_.find(id);
        if (result != results_.end()) runs.push_back({id, action.title, result->second});
    }
    // Names as the file manager orders them: digit runs by their value.
    QCollator collator{QLocale(QLocale::German)};
    // Places "Cache 2" before "Cache 10", where a comparison by character would reverse them.
    collator.setNumericMode(true);
    std::stable_sort(runs.begin(), runs.end(), [&](const FinishedRun& a, const FinishedRun& b) {
        const int order = collator.compare(text(a.title), text(b.title));
        // Equal titles are ordered by ID, which keeps the rows in the same place from one call to
        // the next.
        return order != 0 ? order < 0 : a.id < b.id;
    });
    return runs;
}

void MaintenanceModel::measureVolumes() {
    // Set before loading, since the Trash step reads the flag to decide whether to fetch the mount
    // table.
    setIncludesVolumes(true);
    loadTools();
}

void MaintenanceModel::measureAction(const QString& id) {
    // An ID that is no longer listed does nothing, which covers a click on a row that a load has
    // just removed.
    for (const auto& action : commandActions_)
        if (action.id == id.toStdString()) return measure(action);
}

// The request flow.

void MaintenanceModel::attachQuitFlow(QuitFlow* flow, ConfirmationPrompt* prompt) {
    // Without a flow a request is merely stored in `pending_` and nothing is asked or run.
    if (flow == nullptr) return;
    flow_ = flow;
    // The flow keeps these closures and may outlive the model or the prompt, so both are held
    // weakly and checked at each call.
    QPointer<MaintenanceModel> self(this);
    QPointer<ConfirmationPrompt> asked(prompt);
    flow->configure(
        apps_,
        tr("Mail hält seine Datenbank offen. Beende Mail, damit Kestrane sie verdichten kann. Mail wird "
           "gebeten, "
           "sich zu beenden, wie über das Dock."),
        [self] {
            // Worked out anew whenever the flow asks, so the answer follows both the current
            // request and the apps present at that moment.
            return self && self->pending_ ? self->appsToQuit(*self->pending_) : std::vector<AppToQuit>{};
        },
        std::nullopt,
        [self, asked] {
            // Reached at the end of the flow. The confirmation is built here, after the apps have
            // been dealt with.
            if (!self || !asked || !self->pending_) return;
            asked->ask(self->confirmed(*self->pending_));
        });
}

void MaintenanceModel::requested(PendingAction pending) {
    // Stored before the flow starts, because its closures read the request from here. A new
    // request replaces one that is still waiting.
    pending_ = std::move(pending);
    if (flow_) flow_->start();
}

void MaintenanceModel::requestChosenTasks() {
    // A snapshot: ticking or unticking tasks afterwards does not alter the request.
    const auto chosen = chosenTasks();
    if (!chosen.empty()) requested({PendingAction::Tasks{chosen}});
}

void MaintenanceModel::requestCommand(const QString& id) {
    // Availability is checked again here, so a row that has not been refreshed yet cannot start an
    // action that is now unavailable.
    for (const auto& action : commandActions_)
        if (action.id == id.toStdString() && !action.unavailableReason)
            return requested({PendingAction::Command{action}});
}

void MaintenanceModel::requestEmptyTrash() {
    if (!emptyTrash_) return;
    // Switched on before the load, so the bins of the volumes are measured along with the home bin
    // and can be named in the confirmation.
    setIncludesVolumes(true);
    QPointer<MaintenanceModel> self(this);
    // Every bin is measured anew before the confirmation names them.
    loadTools([self] {
        // Runs after the last loading step. The request takes a copy of the bins, so later loads
        // do not change what the confirmation lists.
        if (self && self->emptyTrash_)
            self->requested({PendingAction::EmptyTrash{self->trashBins_, *self->emptyTrash_}});
    });
}

// Rows.

QString MaintenanceModel::resultText(const MaintenanceTask& task, const CommandResult& result) {
    // The purgeable and Mail tasks word their own outcome; the others share the general summary.
    if (task.id == PurgeableSpace::taskID) return text(PurgeableSpace::resultText(result));
    if (task.id == MailSpeedUp::taskID) return text(MailSpeedUp::resultText(result));
    return text(result.summary(tr("Erledigt.").toStdString()));
}

QString MaintenanceModel::resultTone(const CommandResult& result) {
    return commandTone(result);
}

QVariantList MaintenanceModel::taskRows() const {
    QVariantList rows;
    for (const auto& task : tasks()) {
        const auto result = results_.find(task.id);
        const bool hasResult = result != results_.end();
        // Titles and details pass through tr() at run time, so the catalog's strings themselves
        // serve as translation keys and appear unchanged where no translation exists. A reading is
        // kept back through `hasReading` when the task is unavailable, even though its text is
        // filled in.
        rows.append(QVariantMap{
            {"id", text(task.id)},
            {"title", tr(task.title.c_str())},
            {"detail", keptTogether(tr(task.detail.c_str()))},
            {"needsAdmin", task.needsAdmin},
            {"hasReading", task.reading.has_value() && !task.unavailableReason},
            {"reading", task.reading ? text(task.reading->line()) : QString()},
            {"readingCaution", task.reading && task.reading->kind == MaintenanceReading::Kind::caution},
            {"hasUnavailable", task.unavailableReason.has_value()},
            {"unavailableReason", text(task.unavailableReason.value_or(""))},
            {"selectable", selectable(task)},
            {"selected", selected_.contains(task.id)},
            {"running", running_->isRunning(text(task.id))},
            {"needsFullDiskAccess", task.needsFullDiskAccess},
            {"hasResult", hasResult},
            {"resultText", hasResult ? resultText(task, result->second) : QString()},
            {"resultTone", hasResult ? resultTone(result->second) : QString()},
        });
    }
    return rows;
}

QVariantList MaintenanceModel::trashRows() const {
    QVariantList rows;
    // Emptying is ruled out only when it is certain that there is nothing to empty: volumes
    // included and each bin measured at 0 bytes. A home bin of 0 bytes alone keeps it possible,
    // since a volume may still hold something, and so does a bin whose size could not be read.
    const bool allEmpty =
        includesVolumes_ && std::all_of(trashBins_.begin(), trashBins_.end(),
                                        [](const auto& bin) { return bin.size && *bin.size == 0; });
    const std::string emptyID = emptyTrash_ ? emptyTrash_->id : std::string();
    // Without an emptying action this is the end iterator, which makes the check for a result
    // below come out false.
    const auto result = emptyTrash_ ? results_.find(emptyID) : results_.end();
    for (const auto& bin : trashBins_) {
        // The bin without a volume name is the user's own. One action serves all bins, so its
        // button, running state and result appear on this row alone.
        const bool isHome = !bin.volumeName;
        QString size;
        if (!bin.size)
            size = tr("Nicht lesbar; dafür braucht die App vollen Festplattenzugriff.");
        else {
            size = text(formattedBytes(*bin.size));
            // The count is optional: a bin may have a size and no number of items, and then the
            // size stands alone.
            if (bin.itemCount) size += QStringLiteral(", ") + objects(*bin.itemCount);
        }
        const bool hasResult = isHome && result != results_.end();
        rows.append(QVariantMap{
            {"id", text(bin.url.string())},
            {"name", isHome ? tr("Papierkorb")
                            : tr("Papierkorb auf %1").arg(IsolatedText::name(text(*bin.volumeName)))},
            {"sizeLine", size},
            {"isHome", isHome},
            {"offersEmptying", isHome && emptyTrash_.has_value()},
            {"running", isHome && emptyTrash_ && running_->isRunning(text(emptyID))},
            {"canEmpty", !allEmpty},
            {"hasResult", hasResult},
            {"resultText",
             hasResult ? text(result->second.summary(tr("Geleert.").toStdString())) : QString()},
            {"resultTone", hasResult ? resultTone(result->second) : QString()},
        });
    }
    return rows;
}

QVariantMap MaintenanceModel::commandRow(const CommandAction& action) const {
    // The first match decides: a reason for being unavailable, then a stored preview, then the
    // offer to measure. An action without preview arguments ends as "none". While an action is
    // measured again, its old preview stays visible instead of "measuring".
    QString status = QStringLiteral("none");
    QString statusText;
    const auto preview = previews_.find(action.id);
    if (action.unavailableReason) {
        status = QStringLiteral("reason");
        statusText = text(*action.unavailableReason);
    } else if (preview != previews_.end()) {
        if (preview->second.error) {
            status = QStringLiteral("error");
            statusText = text(*preview->second.error);
        } else {
            status = QStringLiteral("preview");
            // A summary of "2 GB" marked as an upper bound reads "Höchstens: 2 GB".
            statusText = preview->second.isUpperBound ? tr("Höchstens: %1").arg(text(preview->second.summary))
                                                      : text(preview->second.summary);
        }
    } else if (action.previewArguments) {
        status = running_->isRunning(text(measurePrefix + action.id)) ? QStringLiteral("measuring")
                                                                      : QStringLiteral("measure");
    }
    const auto result = results_.find(action.id);
    // Both tests are needed: the map is keyed by ID alone and may still hold the outcome of a
    // former definition.
    const bool hasResult = showsResult(action) && result != results_.end();
    return {
        {"id", text(action.id)},
        {"title", text(action.title)},
        {"detail", text(action.detail)},
        {"hasTarget", action.target.has_value()},
        {"target", text(action.target.value_or(""))},
        {"status", status},
        {"statusText", statusText},
        {"running", running_->isRunning(text(action.id))},
        {"canRun", !action.unavailableReason},
        {"hasResult", hasResult},
        {"resultText", hasResult ? text(result->second.summary(tr("Erledigt.").toStdString())) : QString()},
        {"resultTone", hasResult ? resultTone(result->second) : QString()},
    };
}

QVariantList MaintenanceModel::commandRows() const {
    QVariantList rows;
    for (const auto& action : commandActions_)
        rows.append(commandRow(action));
    return rows;
}

// Display only: these rows carry no running state and no button, because their actions are not
// listed in that form any more.
QVariantList MaintenanceModel::finishedRows() const {
    QVariantList rows;
    for (const auto& run : finishedRuns())
        rows.append(QVariantMap{{"id", text(run.id)},
                                {"title", text(run.title)},
                                {"resultText", text(run.result.summary(tr("Erledigt.").toStdString()))},
                                {"resultTone", resultTone(run.result)}});
    return rows;
}

} // namespace kestrane::ui
