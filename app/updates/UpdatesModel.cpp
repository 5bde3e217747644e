/*
 * Checks installed apps for updates, runs the commands that install them and turns both into the
 * rows of the updates page. A check lists the apps on a worker, drops the ignored ones on the GUI
 * thread and stores one report; the lists of installable updates and failures, the selection state
 * and the page are derived from that report on demand. Commands run singly or as a batch, one
 * after another, and both ways claim the command id in `running_` first, so the same command does
 * not run twice at once. Results are kept by command id, batch outcomes in `lastBatch_`. Callbacks
 * hold the model weakly and drop their result once it is gone.
 */
#include "app/updates/UpdatesModel.h"

#include "app/core/IgnoreList.h"
#include "app/kit/AppIcon.h"
#include "app/kit/CommandTone.h"
#include "app/kit/ConfirmationPrompt.h"
#include "app/kit/EngineText.h"
#include "app/kit/IsolatedText.h"
#include "app/kit/Overloaded.h"
#include "engine/cleanup/CommandActions.h"
#include "engine/uninstaller/AppCatalog.h"
#include "engine/updates/UpdateChecker.h"

#include <QCollator>
#include <QDesktopServices>
#include <QLocale>
#include <QPointer>
#include <QUrl>
#include <algorithm>
#include <filesystem>

namespace kestrane::ui {

namespace {

// Splits the locale name at the underscore: "de_DE" gives the language "de" and the region "DE". A
// name without one, such as "C", leaves the region unset.
UpdateChecker::Locale appLocale() {
    const QLocale locale;
    const QString name = locale.name(); // "de_DE"
    UpdateChecker::Locale answer{name.section(u'_', 0, 0).toStdString()};
    if (name.contains(u'_')) answer.region = name.section(u'_', 1, 1).toStdString();
    return answer;
}

// Fills in only the services the caller left empty, so a caller may replace one of them and keep
// the live version of the other.
UpdatesServices withLiveDefaults(UpdatesServices sources, HeldContext context,
                                 std::shared_ptr<GuiMailbox> mailbox) {
    UpdatesServices live = UpdatesServices::live(std::move(context), std::move(mailbox));
    if (!sources.checkApps) sources.checkApps = std::move(live.checkApps);
    if (!sources.runCommand) sources.runCommand = std::move(live.runCommand);
    return sources;
}

QString displayText(UpdateSource source) {
    return text(toString(source));
}

} // namespace

// The two services differ in threading: checkApps runs on the thread that calls it, so
// checkAction() puts it on a worker, while runCommand moves to a worker by itself and answers
// through the mailbox.
UpdatesServices UpdatesServices::live(HeldContext context, std::shared_ptr<GuiMailbox> mailbox) {
    UpdatesServices services;
    services.checkApps = [context](const std::vector<InstalledApp>& apps, std::stop_token stop) {
        return UpdateChecker::forContext(*context, appLocale()).check(apps, std::move(stop));
    };
    services.runCommand = [mailbox](const CommandAction& command, std::function<void(CommandResult)> done) {
        offThread(
            mailbox, [command] { return CommandActions::run(command); },
            [done = std::move(done)](std::optional<CommandResult> result) {
                // A run without a result is reported as exit code -1, so `done` gets a result in
                // either case and a batch counts it as failed.
                done(result.value_or(CommandResult(-1, "Der Befehl ließ sich nicht ausführen.")));
            });
    };
    return services;
}

// The state of one batch, shared by the callbacks that carry it from command to command. `next` is
// the position of the item being handled and moves on only after its outcome is recorded. `busy`
// holds the ids that were already running when the batch began.
struct BatchRun {
    std::vector<UpdatesModel::BatchItem> items;
    std::set<std::string> busy;
    std::size_t next = 0;
    std::function<void()> done;
};

// The services are built from `context_` and the mailbox of the base class, so `context_` must be
// declared before `sources_` in the class; members are initialized in declaration order.
UpdatesModel::UpdatesModel(HeldContext context, std::optional<IgnoreScope> ignore, Services sources,
                           QObject* parent)
    : JobModel(parent), context_(std::move(context)), ignore_(ignore),
      sources_(withLiveDefaults(std::move(sources), context_, mailbox())), running_(new CommandRuns(this)) {
    // The page rows carry "isRunning" for their command, so a change of the running ids makes the
    // page stale as well.
    connect(running_, &CommandRuns::idsChanged, this, [this] {
        emit actingChanged();
        emit pageChanged();
    });
    connect(this, &JobModel::busyChanged, this, &UpdatesModel::actingChanged);
}

UpdatesModel::~UpdatesModel() = default;

void UpdatesModel::setSelected(std::set<std::filesystem::path> selected) {
    if (selected == selected_) return;
    selected_ = std::move(selected);
    emit pageChanged();
}

void UpdatesModel::setLastBatch(std::vector<BatchEntry> batch) {
    lastBatch_ = std::move(batch);
    emit batchChanged();
}

void UpdatesModel::setUpdating(bool updating) {
    if (updating == isUpdatingSelection_) return;
    isUpdatingSelection_ = updating;
    emit actingChanged();
    emit pageChanged();
}

void UpdatesModel::setStopRequested(bool requested) {
    if (requested == stopRequested_) return;
    stopRequested_ = requested;
    emit actingChanged();
}

// The batch flag is needed besides the running ids: between two commands of a batch no id is
// claimed for a moment, and the area would otherwise look idle.
bool UpdatesModel::isAreaActing() const {
    return JobModel::isActing() || !running_->ids().empty() || isUpdatingSelection_;
}

// The check.

ScanJob::Scan UpdatesModel::checkAction() {
    // Two trips to a worker with a stop on the GUI thread between them: list the apps, filter them
    // against the ignore list there, then check the rest. Each early way out still calls done(),
    // which tells the job that the scan is over.
    QPointer<UpdatesModel> self(this);
    return [self](std::stop_token stop, ScanJob::Done done) {
        // No check starts while commands run, since it could read a bundle that an update is just
        // replacing.
        if (!self || self->isAreaActing()) return done();
        self->offThread(
            [places = self->context_.places(), stop] {
                return AppCatalog::installedApps(places.appFolders, places.policy(), false, stop);
            },
            [self, stop, done](std::optional<std::vector<InstalledApp>> listed) {
                if (!self || !listed || stop.stop_requested()) return done();
                std::vector<InstalledApp> apps;
                for (InstalledApp& app : *listed) {
                    // Ignored apps are dropped before the check, so no source is asked about them.
                    // Without a scope or a list, nothing is left out.
                    const auto& scope = self->ignore_;
                    if (scope && scope->list && scope->list->ignoresBundleID(app.bundleID, scope->area))
                        continue;
                    apps.push_back(std::move(app));
                }
                self->offThread([check = self->sources_.checkApps, apps = std::move(apps),
                                 stop] { return check(apps, stop); },
                                [self, stop, done](std::optional<UpdateReport> report) {
                                    // A stopped check keeps the report it would have replaced.
                                    if (self && report && !stop.stop_requested()) {
                                        // Replaces the report as a whole. Command results and the
                                        // selection are left alone; they are keyed by command id
                                        // and by app, not by position, so they still fit the new
                                        // report.
                                        self->report_ = std::move(*report);
                                        emit self->reportChanged();
                                        emit self->pageChanged();
                                    }
                                    done();
                                });
            });
    };
}

void UpdatesModel::check() {
    job().start(checkAction());
}

// Does nothing without a list or while the area acts, because the report must not change under a
// running batch.
void UpdatesModel::ignore(const InstalledApp& app) {
    if (!ignore_ || ignore_->list == nullptr || isAreaActing()) return;
    IgnoreList& list = *ignore_->list;
    const IgnoreArea area = ignore_->area;
    list.add(IgnoredItem{area, app.bundleID, app.name, tr("Programm").toStdString()});
    if (!report_) return;
    // Asks the list itself rather than comparing with this one app, so the report loses just what
    // the next check would leave out, including another copy with the same bundle id.
    report_ = report_->excluding(
        [&list, area](const InstalledApp& listed) { return list.ignoresBundleID(listed.bundleID, area); });
    emit reportChanged();
    emit pageChanged();
}

void UpdatesModel::forgetRemovedApps() {
    if (!report_ || isAreaActing()) return;
    // The bundle's own entry, not what a link there points to; reading it dates nothing.
    UpdateReport kept = report_->excluding([](const InstalledApp& listed) {
        std::error_code error;
        return std::filesystem::symlink_status(listed.url, error).type() ==
               std::filesystem::file_type::not_found;
    });
    // excluding() can only take results away, so an equal count means nothing was removed and no
    // signal is due.
    if (kept.results.size() == report_->results.size()) return;
    report_ = std::move(kept);
    emit reportChanged();
    emit pageChanged();
}

// Single commands.

std::optional<CommandAction> UpdatesModel::installableCommand(const std::optional<AppUpdate>& update) {
    // Only the first action counts, the one the row's button stands for. An update whose first
    // action opens a download is not installable here, even if a command follows it.
    if (!update || update->actions.empty()) return std::nullopt;
    if (const auto* command = std::get_if<RunCommand>(&update->actions.front())) return command->action;
    return std::nullopt;
}

ConfirmedAction UpdatesModel::confirmed(const CommandAction& command) {
    QPointer<UpdatesModel> self(this);
    return {Confirmation(text(command.title), text(command.detail), text(command.commandLine()),
                         tr("Ausführen"), false),
            [self, command] {
                // Asked again on confirming, since a batch may have begun while the prompt was
                // open.
                if (self && !self->isUpdatingSelection_) self->performUpdate(command);
            }};
}

void UpdatesModel::storeResult(const std::string& id, CommandResult result) {
    results_[id] = std::move(result);
    emit pageChanged();
}

// begin() tests and claims the id in one step. `done` gets false when the command was already
// running and true once it ran, whatever its exit code; the outcome itself lies in the stored
// result.
void UpdatesModel::performUpdate(const CommandAction& command, std::function<void(bool)> done) {
    const QString id = text(command.id);
    if (!running_->begin(id)) {
        if (done) done(false);
        return;
    }
    QPointer<UpdatesModel> self(this);
    sources_.runCommand(command, [self, id, done = std::move(done)](CommandResult result) {
        // With the model gone, the result is dropped and `done` is not called.
        if (!self) return;
        // Stored before the id is released, so the page refresh that follows the release already
        // finds the result.
        self->storeResult(id.toStdString(), std::move(result));
        self->running_->end(id);
        if (done) done(true);
    });
}

// What the page lists.

int UpdatesModel::unchecked() const {
    if (!report_) return 0;
    return static_cast<int>(
        std::count_if(report_->results.begin(), report_->results.end(),
                      [](const auto& r) { return std::holds_alternative<NoUpdateSource>(r.status); }));
}

// Groups failed checks by their worded reason, in the order the reasons first occur, then sorts
// the apps inside each group by name. `apps` and `indices` run in parallel.
std::vector<UpdatesModel::FailureGroup> UpdatesModel::failureGroups() const {
    std::vector<FailureGroup> groups;
    if (!report_) return groups;
    for (std::size_t index = 0; index < report_->results.size(); ++index) {
        const UpdateCheckResult& result = report_->results[index];
        const auto* failed = std::get_if<UpdateFailed>(&result.status);
        if (failed == nullptr) continue;
        const std::string source = toString(failed->source);
        // Puts the source in front unless the reason already names it: source X with "no answer"
        // becomes "X: no answer", while "X gave no answer" stays as it is. This wording is also
        // the key for grouping, so the same reason from two sources gives two groups.
        const std::string reason = failed->reason.find(source) != std::string::npos
                                       ? failed->reason
                                       : source + ": " + failed->reason;
        auto group =
            std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.reason == reason; });
        // insert() returns an iterator to the new element, which stays usable even when the vector
        // had to reallocate; the one from the search would not.
        if (group == groups.end()) group = groups.insert(groups.end(), FailureGroup{reason, {}, {}});
        group->apps.push_back(result.app);
        // The position in the report, which is what resultAt() expects back from the page.
        group->indices.push_back(index);
    }
    // The C locale compares code points and ignores the numeric mode; a file browser's order needs
    // a real language.
    const QLocale locale;
    QCollator collator(locale.language() == QLocale::C ? QLocale(QLocale::English) : locale);
    // Numeric mode puts "App 2" before "App 10".
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    for (FailureGroup& group : groups) {
        // Sorts positions instead of the apps, so that both parallel lists can follow the same
        // order. Names B and A with indices 4 and 7 give the order 1, 0, and from it A and B with
        // 7 and 4.
        std::vector<std::size_t> order(group.apps.size());
        for (std::size_t k = 0; k < order.size(); ++k)
            order[k] = k;
        // Stable, so apps with equal names keep the order of the report.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return collator.compare(text(group.apps[a].name), text(group.apps[b].name)) < 0;
        });
        FailureGroup sorted{group.reason, {}, {}};
        for (std::size_t k : order) {
            sorted.apps.push_back(group.apps[k]);
            sorted.indices.push_back(group.indices[k]);
        }
        group = std::move(sorted);
    }
    return groups;
}

std::vector<UpdatesModel::Installable> UpdatesModel::installable() const {
    std::vector<Installable> entries;
    if (!report_) return entries;
    for (std::size_t index = 0; index < report_->results.size(); ++index) {
        const UpdateCheckResult& result = report_->results[index];
        if (auto command = installableCommand(result.availableUpdate()))
            entries.push_back({index, result, std::move(*command)});
    }
    return entries;
}

// An update whose command is running is listed but not selectable: select-all passes over it,
// while deselect-all still takes it out.
ListSelection<std::filesystem::path> UpdatesModel::listSelection() const {
    ListSelection<std::filesystem::path> selection;
    for (const Installable& entry : installable()) {
        selection.listed.insert(entry.result.id());
        if (!running_->isRunning(text(entry.command.id))) selection.selectable.insert(entry.result.id());
    }
    return selection;
}

// The selection can hold apps that are not installable in the current report; they stay in
// `selected_` but do not appear here.
std::vector<UpdatesModel::Installable> UpdatesModel::chosen() const {
    std::vector<Installable> entries;
    for (Installable& entry : installable())
        if (selected_.contains(entry.result.id())) entries.push_back(std::move(entry));
    return entries;
}

// The batch.

ConfirmedAction UpdatesModel::confirmedSelection() {
    // Collects the commands and their command lines in one pass, and the confirmed action carries
    // these items. What runs is therefore what the prompt showed, even if the selection changes
    // meanwhile.
    std::vector<BatchItem> items;
    QStringList lines;
    for (const Installable& entry : chosen()) {
        items.push_back({entry.result.app.name, entry.command});
        lines.append(text(entry.command.commandLine()));
    }
    const qsizetype count = static_cast<qsizetype>(items.size());
    QString title = count == 1 ? tr("1 Update installieren?") : tr("%1 Updates installieren?").arg(count);
    QPointer<UpdatesModel> self(this);
    return {
        Confirmation(std::move(title),
                     tr("Die Updates laufen nacheinander. Homebrew kann dafür jede dieser Apps beenden, die "
                        "gerade läuft. Mit \"Stoppen\" läuft das aktuelle Update zu Ende, die übrigen "
                        "starten nicht."),
                     lines.join(u'\n'), tr("Aktualisieren"), false),
        [self, items] {
            if (self) self->updateSelection(items);
        }};
}

// Starts a batch unless one is running or there is nothing to do; `done` is called in those cases
// too. The flags and the last outcomes are reset first, so the summary speaks of this batch alone.
void UpdatesModel::updateSelection(std::vector<BatchItem> items, std::function<void()> done) {
    if (isUpdatingSelection_ || items.empty()) {
        if (done) done();
        return;
    }
    setUpdating(true);
    setStopRequested(false);
    setLastBatch({});
    auto run = std::make_shared<BatchRun>();
    std::set<std::string> seen;
    for (BatchItem& item : items) {
        // Apps can share a command, and it needs to run only once: ids a, b, a become a, b. The
        // app left out here still leaves the selection at the end, which goes by command id.
        if (!seen.insert(item.command.id).second) continue;
        // Remembered now, because such a command may have finished by the time the batch reaches
        // it and would then run a second time.
        if (running_->isRunning(text(item.command.id))) run->busy.insert(item.command.id);
        run->items.push_back(std::move(item));
    }
    run->done = std::move(done);
    runNext(std::move(run));
}

// Handles items until one starts a command, then returns; the callback records the outcome,
// advances `next` and calls this again. With three items and the second busy, the first call
// starts item 0, the second skips item 1 and starts item 2, and the third finds `next` at 3 and
// closes the batch.
void UpdatesModel::runNext(std::shared_ptr<BatchRun> run) {
    // Holds the model by plain pointer, so the callback may use it only after its own check of
    // `self`.
    auto record = [this](const BatchItem& item, BatchOutcome outcome) {
        lastBatch_.push_back({item.name, std::move(outcome)});
        emit batchChanged();
    };
    while (run->next < run->items.size()) {
        const BatchItem& item = run->items[run->next];
        const QString id = text(item.command.id);
        // A stop is looked at between items: the command under way finishes, and each item after
        // it is recorded as stopped.
        if (stopRequested_) {
            record(item, {Outcome::stopped});
        } else if (run->busy.contains(item.command.id) || !running_->begin(id)) {
            // Covers both an id that was running when the batch began and one that begin() refuses
            // now.
            record(item, {Outcome::alreadyRunning});
        } else {
            QPointer<UpdatesModel> self(this);
            sources_.runCommand(item.command, [self, run, id, record](CommandResult result) {
                if (!self) return;
                // Still the item that was started, since `next` moves on only after the outcome is
                // recorded.
                const BatchItem& ran = run->items[run->next];
                self->storeResult(ran.command.id, std::move(result));
                self->running_->end(id);
                // Read back from the store, because the result was moved there a moment ago.
                const CommandResult& stored = self->results_.at(ran.command.id);
                // Tested before the exit code, so a simulated run is not counted as installed.
                if (stored.isSimulated)
                    record(ran, {Outcome::simulated});
                else if (stored.exitCode != 0)
                    record(ran, {Outcome::failed, stored.summary("")});
                else
                    record(ran, {Outcome::installed});
                ++run->next;
                self->runNext(run);
            });
            // Nothing after the call touches the run, so a service that answers at once cannot
            // advance it twice.
            return;
        }
        ++run->next;
    }
    // Every app of the batch leaves the selection, whatever became of it.
    std::set<std::string> ids;
    for (const BatchItem& item : run->items)
        ids.insert(item.command.id);
    std::set<std::filesystem::path> selected = selected_;
    // Goes from command ids back to apps through the report, which also catches the apps whose
    // shared command was run for another one.
    for (const Installable& entry : installable())
        if (ids.contains(entry.command.id)) selected.erase(entry.result.id());
    // The state is cleared before `done` runs, so `done` may start the next batch;
    // updateSelection() would refuse it while the flag is still set.
    setSelected(std::move(selected));
    setUpdating(false);
    setStopRequested(false);
    if (run->done) run->done();
}

// Only sets the flag that runNext() reads before its next item; the running command is not
// interrupted.
void UpdatesModel::stopSelection() {
    if (isUpdatingSelection_) setStopRequested(true);
}

// Only installed entries count as successes. Two installed and one stopped give "2 von 3" without
// advice; if the third failed instead, the hint to quit the programs and try again is added. No
// batch gives no summary.
std::optional<QString> UpdatesModel::batchSummary() const {
    if (lastBatch_.empty()) return std::nullopt;
    const auto total = static_cast<qsizetype>(lastBatch_.size());
    const auto installed =
        static_cast<qsizetype>(std::count_if(lastBatch_.begin(), lastBatch_.end(), [](const auto& e) {
            return e.outcome.kind == Outcome::installed;
        }));
    if (installed == total)
        return total == 1 ? tr("Das Update ist installiert.")
                          : tr("Alle %1 Updates sind installiert.").arg(total);
    const bool anyFailed = std::any_of(lastBatch_.begin(), lastBatch_.end(),
                                       [](const auto& e) { return e.outcome.kind == Outcome::failed; });
    if (!anyFailed) return tr("%1 von %2 Updates installiert.").arg(installed).arg(total);
    return tr("%1 von %2 Updates installiert. Prüfe, ob die betroffenen Programme beendet sind, und versuche "
              "es "
              "erneut.")
        .arg(installed)
        .arg(total);
}

// Installed and simulated entries yield no line, so an empty list means that no item was skipped,
// stopped or failed.
QStringList UpdatesModel::batchProblemTexts() const {
    QStringList lines;
    for (const BatchEntry& entry : lastBatch_) {
        const QString name = IsolatedText::name(text(entry.name));
        switch (entry.outcome.kind) {
        case Outcome::installed:
        case Outcome::simulated:
            break;
        case Outcome::alreadyRunning:
            lines.append(
                tr("%1: nicht ausgeführt, das Update lief schon über seinen eigenen Knopf.").arg(name));
            break;
        case Outcome::stopped:
            lines.append(tr("%1: nicht ausgeführt, weil der Vorgang gestoppt wurde.").arg(name));
            break;
        case Outcome::failed:
            lines.append(
                tr("%1 konnte nicht aktualisiert werden: %2").arg(name, text(entry.outcome.failure)));
            break;
        }
    }
    return lines;
}

// The page's controls.

const UpdateCheckResult* UpdatesModel::resultAt(int index) const {
    // Maps a position sent by the page to its result, or to null when there is no report or the
    // position is out of range. The pointer leads into `report_` and is good only until the report
    // is replaced.
    if (!report_ || index < 0 || static_cast<std::size_t>(index) >= report_->results.size()) return nullptr;
    return &report_->results[static_cast<std::size_t>(index)];
}

// Accepts any result of the report, installable or not; chosen() sorts out those without a
// command.
void UpdatesModel::setAppSelected(int index, bool on) {
    const UpdateCheckResult* result = resultAt(index);
    if (result == nullptr) return;
    std::set<std::filesystem::path> selected = selected_;
    if (on)
        selected.insert(result->id());
    else
        selected.erase(result->id());
    setSelected(std::move(selected));
}

void UpdatesModel::selectAll() {
    std::set<std::filesystem::path> selected = selected_;
    selected.merge(listSelection().selectable);
    setSelected(std::move(selected));
}

// Removes the listed apps one by one instead of clearing the set, so a selected app that is not on
// the list stays selected.
void UpdatesModel::deselectAll() {
    std::set<std::filesystem::path> selected = selected_;
    for (const auto& url : listSelection().listed)
        selected.erase(url);
    setSelected(std::move(selected));
}

void UpdatesModel::requestUpdate(int index, ConfirmationPrompt* prompt) {
    const UpdateCheckResult* result = resultAt(index);
    if (result == nullptr || prompt == nullptr) return;
    const auto command = installableCommand(result->availableUpdate());
    if (!command) return;
    QPointer<UpdatesModel> self(this);
    // Another single command may be running, as each one claims its own id; only the job and a
    // batch stand in the way. The batch prompt below is stricter and also waits for single
    // commands.
    prompt->ask(confirmed(*command),
                [self] { return !self || self->isRunning() || self->isUpdatingSelection_; });
}

void UpdatesModel::requestSelection(ConfirmationPrompt* prompt) {
    if (prompt == nullptr || chosen().empty()) return;
    QPointer<UpdatesModel> self(this);
    prompt->ask(confirmedSelection(), [self] { return !self || self->isRunning() || self->isAreaActing(); });
}

void UpdatesModel::ignoreResult(int index) {
    // Hands over a copy, because ignore() replaces the report that owns this app.
    if (const UpdateCheckResult* result = resultAt(index)) ignore(InstalledApp(result->app));
}

namespace {

// http(s) links open in the person's browser; anything else says why it does not open here.
QString openLink(const std::string& link, const QString& notice) {
    // Returns an empty text when the link was handed to the browser and the notice otherwise, so
    // the caller can show whatever comes back. A "file:" link, for example, gives the notice.
    const QUrl url(text(link));
    if (url.isValid() && (url.scheme() == u"https" || url.scheme() == u"http")) {
        QDesktopServices::openUrl(url);
        return {};
    }
    return notice;
}

} // namespace

// Carries out the first action of an update as far as this system can and returns a text to show,
// empty when there is none. A command is not run here; it goes through requestUpdate(), which asks
// first.
QString UpdatesModel::openAction(int index) {
    const UpdateCheckResult* result = resultAt(index);
    const auto update = result != nullptr ? result->availableUpdate() : std::nullopt;
    if (!update || update->actions.empty()) return {};
    const QString elsewhere = tr("Diese Adresse lässt sich auf diesem System nicht öffnen.");
    return std::visit(
        Overloaded{
            [&](const OpenAppStore& store) {
                return openLink(store.url,
                                tr("Den App Store gibt es nur auf dem Mac: Auf diesem System lässt "
                                   "sich die Seite des Programms nicht öffnen."));
            },
            [&](const OpenApp&) {
                return tr(
                    "Mac-Programme laufen auf diesem System nicht: Die App lässt sich hier nicht öffnen.");
            },
            [&](const OpenDownload& download) { return openLink(download.url, elsewhere); },
            [&](const RunCommand&) { return QString(); },
        },
        update->actions.front());
}

QString UpdatesModel::openReleaseNotes(int index) {
    const UpdateCheckResult* result = resultAt(index);
    const auto update = result != nullptr ? result->availableUpdate() : std::nullopt;
    if (!update || !update->releaseNotesURL) return {};
    return openLink(*update->releaseNotesURL, tr("Diese Adresse lässt sich auf diesem System nicht öffnen."));
}

// The page's rows.

QVariantMap UpdatesModel::page() const {
    // Builds the whole page from the current state on each call; without a report the map stays
    // empty.
    QVariantMap page;
    if (!report_) return page;
    const std::vector<Installable> installables = installable();
    // One installable update is enough for all rows to keep room for a checkbox; "hasBox" then
    // says which rows have one.
    const bool reserveBox = !installables.empty();
    const ListSelection<std::filesystem::path> selection = listSelection();

    page["homebrewLine"] =
        report_->homebrewProblem ? tr("Homebrew: %1").arg(text(*report_->homebrewProblem)) : QString();
    const std::vector<UpdateCheckResult> available = report_->available();
    page["groupTitle"] = available.empty() ? text(report_->summary()) : tr("Updates verfügbar");
    page["showsSelection"] = reserveBox;
    page["selectionState"] = text(std::string(toString(selection.state(selected_))));
    page["canSelectAll"] = !selection.selectable.empty();
    page["chosenCount"] = static_cast<int>(chosen().size());

    QVariantList updates;
    QVariantList incompatible;
    for (std::size_t index = 0; index < report_->results.size(); ++index) {
        const UpdateCheckResult& result = report_->results[index];
        if (const auto update = result.availableUpdate()) {
            const auto command = installableCommand(update);
            QVariantList lines;
            for (const UpdateAction& action : update->actions) {
                const auto* run = std::get_if<RunCommand>(&action);
                // The end iterator stands for both cases without a line: an action that is no
                // command, and a command with no stored result.
                const auto found = run != nullptr ? results_.find(run->action.id) : results_.end();
                if (found == results_.end()) continue;
                lines.append(QVariantMap{{"text", text(found->second.summary(tr("Erledigt.").toStdString()))},
                                         {"tone", commandTone(found->second)}});
            }
            QString kind;
            QString tip;
            if (!update->actions.empty()) {
                // The first action decides the button, in line with installableCommand() and
                // openAction(). Without actions, kind and tip stay empty.
                std::visit(Overloaded{
                               [&](const OpenAppStore&) { kind = QStringLiteral("appStore"); },
                               [&](const RunCommand&) { kind = QStringLiteral("command"); },
                               [&](const OpenApp&) {
                                   kind = QStringLiteral("openApp");
                                   tip = tr("Der eingebaute Updater der App bietet die neue Version an.");
                               },
                               [&](const OpenDownload& download) {
                                   kind = QStringLiteral("download");
                                   tip = text(download.url);
                               },
                           },
                           update->actions.front());
            }
            // "index" is the position in the report, not the row number, since the page's controls
            // hand it to resultAt(). An unknown installed version is shown as "?", as in "? auf
            // 1.2". The three texts are filled in by one arg() call, so a percent sign in a
            // version is not taken for a placeholder.
            updates.append(QVariantMap{
                {"index", static_cast<int>(index)},
                {"name", text(result.app.name)},
                {"icon", AppIcon::of(result.app.url)},
                {"versionLine",
                 tr("%1 auf %2 - %3")
                     .arg(update->installedVersion ? text(*update->installedVersion) : QStringLiteral("?"),
                          text(update->latestVersion), displayText(update->source))},
                {"hasBox", command.has_value()},
                {"reserveBox", reserveBox},
                {"isSelected", selected_.contains(result.id())},
                {"hasNotes", update->releaseNotesURL.has_value()},
                {"actionKind", kind},
                {"actionTip", tip},
                {"isRunning", command && running_->isRunning(text(command->id))},
                {"resultLines", lines},
            });
        } else if (const auto* none = std::get_if<NoCompatibleRelease>(&result.status)) {
            // A result that has neither an update nor this status gets no row here; failures and
            // apps without a source are added below.
            incompatible.append(QVariantMap{
                {"index", static_cast<int>(index)},
                {"name", text(result.app.name)},
                {"line", tr("%1 bietet keine passende Version an").arg(displayText(none->source))},
            });
        }
    }
    page["updates"] = updates;
    page["incompatible"] = incompatible;

    QVariantList failures;
    for (const FailureGroup& group : failureGroups()) {
        QVariantList apps;
        for (std::size_t k = 0; k < group.apps.size(); ++k)
            apps.append(QVariantMap{{"index", static_cast<int>(group.indices[k])},
                                    {"name", text(group.apps[k].name)},
                                    {"icon", AppIcon::of(group.apps[k].url)}});
        failures.append(QVariantMap{{"reason", text(group.reason)}, {"apps", apps}});
    }
    page["failures"] = failures;

    const int none = unchecked();
    // Three forms by count: empty for none, the singular for one, and the plural with the number
    // from two on.
    page["noSourceNote"] =
        none == 0 ? QString()
        : none == 1
            ? tr("1 Programm hat keine bekannte Update-Quelle; es aktualisiert sich selbst oder gar nicht.")
            : tr("%1 Programme haben keine bekannte Update-Quelle; diese Programme aktualisieren sich "
                 "selbst oder gar nicht.")
                  .arg(none);
    return page;
}

} // namespace kestrane::ui
