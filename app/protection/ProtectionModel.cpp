/*
 * Scans for malware with the XProtect rules off the GUI thread, keeps what the scan found, and
 * turns it into the maps the screen draws. A scan travels from scanAction() through a worker into
 * store(), which swaps in the new state and signals once; page() then rebuilds the content from
 * that state. Removals and resets go in steps: a request opens the prompt, a confirmation spells
 * out what will happen, and after consent the work runs through the same job as the scan. Workers
 * get copies, and the members are written back on the GUI thread. Removal plans depend on the
 * protected labels, which stay marked incomplete until a scan has been stored.
 */
#include "app/protection/ProtectionModel.h"

#include "app/core/IgnoreList.h"
#include "app/kit/CommandNotes.h"
#include "app/kit/CommandTone.h"
#include "app/kit/ConfirmationPrompt.h"
#include "app/kit/EngineText.h"
#include "app/kit/FullDiskAccessProbe.h"
#include "app/kit/IsolatedText.h"
#include "app/kit/Overloaded.h"
#include "app/kit/ResultBanner.h"
#include "engine/cleanup/MaintenanceContext.h"
#include "engine/cleanup/ScanContextPrivacy.h"
#include "engine/cleanup/SystemRemoval.h"
#include "engine/cleanup/ThreatRemoval.h"
#include "engine/foundation/ReadableError.h"
#include "engine/foundation/UserHome.h"
#include "engine/protection/MalwareScanner.h"
#include "engine/protection/XProtectRules.h"

#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <algorithm>

namespace kestrane::ui {

namespace fs = std::filesystem;

// Everything one scan hands back to the GUI thread.
struct ProtectionModel::ScanOutcome {
    // When this is set, the worker has stopped before scanning and the other fields hold their
    // defaults; store() then reads nothing but this text.
    std::optional<std::string> failure;
    ProtectedLabels labels = ProtectedLabels::incomplete("");
    std::vector<WeakenedSetting> weakened;
    int ruleCount = 0;
    std::optional<std::string> version;
    std::vector<ThreatFinding> findings;
    // Keyed by the group's path, the key groupRow() looks up. It is filled before the ignore list
    // is applied, so it can hold entries for groups that are no longer shown.
    std::map<fs::path, GroupFacts> facts;
    std::optional<std::string> gaps;
    std::int64_t uncheckedCount = 0;
};

namespace {

// What the confirmation of one removal needs, worked out on a worker.
struct RemovalPreparation {
    ThreatGroup::RemovalPlan plan;
    // The stops the dialog names and, after consent, the ones remove() puts into the request; the
    // plan's own stop list is cleared in their favour.
    std::vector<ShownStop> shown;
    // Display text for the dialog. The removal itself works from the paths in the plan, not from
    // these strings.
    std::vector<std::string> removablePaths;
    std::vector<std::string> manualPaths;
};

// Paths joined, each of their names set apart from the others and from the sentence.
QString joinedPaths(const std::vector<std::string>& paths, const QString& separator) {
    QStringList list;
    for (const std::string& each : paths)
        list.append(IsolatedText::path(text(each)));
    return list.join(separator);
}

// Explains a missing trash button. groupRow() also uses it when a group has no facts, since that
// counts as not removable. A free function has no tr() of its own, so the text is translated in
// the model's context.
QString notRemovableHelp() {
    return ProtectionModel::tr(
        "Liegt außerhalb der Bereiche, die die App entfernen darf; bitte im Finder von Hand entfernen.");
}

} // namespace

ProtectionModel::ProtectionModel(HeldContext context, std::optional<IgnoreScope> ignore,
                                 MaintenanceRunner::Steps resetSteps, QObject* parent)
    : JobModel(parent), context_(std::move(context)), ignore_(ignore), resetSteps_(std::move(resetSteps)),
      protected_(ProtectedLabels::incomplete("noch nicht gelesen")) {
    // The job keeps the callback, so it holds the model weakly and does nothing once the model is
    // gone.
    QPointer<ProtectionModel> self(this);
    job().setOnFreshScan([self] {
        if (self) self->setLastResult(std::nullopt);
    });
    // The content follows the job: the progress while it scans, the disabled controls while it acts.
    connect(this, &JobModel::busyChanged, this, &ProtectionModel::pageChanged);
    // page() reads neither the status nor the last result, so their signals are not forwarded;
    // progress ticks would otherwise rebuild the whole page.
    for (auto signal : {&ProtectionModel::resultsChanged, &ProtectionModel::failureChanged})
        connect(this, signal, this, &ProtectionModel::pageChanged);
}

ProtectionModel::~ProtectionModel() = default;

// An unchanged text emits nothing, so repeated progress reports with the same numbers cause no
// update.
void ProtectionModel::setStatus(QString status) {
    if (status == status_) return;
    status_ = std::move(status);
    emit statusChanged();
}

void ProtectionModel::setFailure(std::optional<QString> failure) {
    if (failure == failure_) return;
    failure_ = std::move(failure);
    emit failureChanged();
}

// Clearing an already empty result is silent. Two present results are not compared, so a second
// removal with the same outcome still signals.
void ProtectionModel::setLastResult(std::optional<CleanupResult> result) {
    if (!result && !lastResult_) return;
    lastResult_ = std::move(result);
    emit lastResultChanged();
}

// Replaces the findings alone, as ignore() needs. store() writes the member directly instead,
// because a signal here would show new findings beside old facts and gaps.
void ProtectionModel::setFindings(std::vector<ThreatFinding> findings) {
    findings_ = std::move(findings);
    emit resultsChanged();
}

// Groups the current findings anew on each call, so nothing cached can go stale. hints() keeps
// exactly the groups dropped here.
std::vector<ThreatGroup> ProtectionModel::threats() const {
    std::vector<ThreatGroup> groups = ThreatGroup::grouping(findings_);
    std::erase_if(groups, [](const ThreatGroup& group) { return !group.isThreat(); });
    return groups;
}

std::vector<ThreatGroup> ProtectionModel::hints() const {
    std::vector<ThreatGroup> groups = ThreatGroup::grouping(findings_);
    std::erase_if(groups, [](const ThreatGroup& group) { return group.isThreat(); });
    return groups;
}

// The scan.

ScanJob::Scan ProtectionModel::scanAction() {
    // Returns the scan as a value, so scan() can start it and remove() can hand it to the job
    // along with the removal. Each path through it ends in done(), even when the model is gone;
    // without that call the job would not learn that the scan is over.
    QPointer<ProtectionModel> self(this);
    return [self](std::stop_token stop, ScanJob::Done done) {
        if (!self) return done();
        // Cleared at the start and not restored. After a scan that is stopped midway, page()
        // therefore falls back to the earlier results or, if there are none, to the start card.
        self->setFailure(std::nullopt);
        self->setStatus(tr("Lade die Regeln von XProtect ..."));
        // Progress is reported from the worker, so the pointer is merely carried along there and
        // used inside the posted closure. The mailbox is held by shared pointer so that it
        // outlives the reports still under way.
        ProtectionModel* model = self.data();
        std::shared_ptr<GuiMailbox> mailbox = self->mailbox();
        // Each report reaches the GUI thread on its own; one of a stopped scan is dropped there.
        MalwareScanner::Progress progress = [mailbox, model, stop](const MalwareScanProgress& reached) {
            mailbox->post([model, stop, reached] {
                if (stop.stop_requested()) return;
                // With 120 files scanned out of 4000 this reads "Prüfe Dateien: 120 von 4000".
                model->setStatus(tr("Prüfe Dateien: ") + QString::number(reached.scanned) + tr(" von ") +
                                 QString::number(reached.total));
            });
        };
        // The first closure runs on the worker and uses the captured context, never the model. The
        // second gets the result back on the GUI thread, where the model may be touched.
        self->offThread(
            [context = self->context_, stop, progress = std::move(progress)] {
                ScanOutcome outcome;
                std::shared_ptr<YaraRules> rules;
                try {
                    // Without rules there is nothing to scan with, so an exception ends the work
                    // here and its text travels back as the failure instead of leaving the worker.
                    rules = MaintenanceContext::malwareRules(*context);
                } catch (const std::exception& error) {
                    outcome.failure = readableErrorText(error);
                    return outcome;
                }
                const MalwareScanner scanner{context.places().home, context.places().appFolders,
                                             context.places().systemRoot, rules};
                const MalwareScanResult result = scanner.scan(stop, progress);
                // A stopped scan returns a half-filled outcome. That is acceptable because the
                // completion below tests the same stop token before storing; dropping either test
                // would let partial results replace complete ones.
                if (stop.stop_requested()) return outcome;
                outcome.ruleCount = static_cast<int>(rules->ruleCount());
                outcome.version = rules->version();
                outcome.labels = ProtectedLabels::read(context.places().systemRoot);
                outcome.weakened = ScanContextPrivacy::weakenedSettings(*context);
                outcome.findings = result.findings();
                // The rows' paths and trash buttons under the labels and the policy of this scan.
                const SafetyPolicy policy = context.places().policy();
                for (const ThreatGroup& group : ThreatGroup::grouping(outcome.findings)) {
                    // The plan is made here for its yes or no and then discarded;
                    // confirmedRemoval() makes a fresh one. A group with no removable path and one
                    // manual path gets false, so its row shows the help text instead of the
                    // button.
                    const auto plan = group.removalPlan(policy, outcome.labels);
                    outcome.facts[group.url] = {context.places().displayPath(group.url),
                                                !plan.removable.empty()};
                }
                // A present summary makes page() warn that not everything was readable; an absent
                // one leads to the plain message that nothing was found.
                outcome.gaps = result.gapSummary(
                    FullDiskAccessProbe::isGranted(UserHome::url()),
                    [&](const fs::path& path) { return context.places().displayPath(path); });
                outcome.uncheckedCount = result.uncheckedCount();
                return outcome;
            },
            [self, stop, done](std::optional<ScanOutcome> outcome) {
                // Nothing is stored if the model is gone, the worker delivered nothing or the scan
                // was stopped. done() follows in each of these cases.
                if (self && outcome && !stop.stop_requested()) self->store(std::move(*outcome));
                done();
            });
    };
}

// Moves one finished scan into the model. A failure leaves the earlier findings, settings and
// labels in place and changes the failure text alone, so hasScanned_ keeps its value too.
void ProtectionModel::store(ScanOutcome outcome) {
    if (outcome.failure) {
        setFailure(tr("Die Regeln ließen sich nicht laden: ") + text(*outcome.failure));
        return;
    }
    protected_ = std::move(outcome.labels);
    weakened_ = std::move(outcome.weakened);
    // Keeps the outcome of a reset only while its setting is still weakened. With outcomes for A
    // and B and only B still listed, A's is dropped, so an old message cannot reappear should A be
    // weakened again later.
    std::erase_if(resetResults_, [this](const auto& entry) {
        return std::none_of(weakened_.begin(), weakened_.end(),
                            [&](const WeakenedSetting& setting) { return setting.id() == entry.first; });
    });
    ruleCount_ = outcome.ruleCount;
    rulesVersion_ = std::move(outcome.version);
    // The ignore list as it is now: a group ignored while this scan ran stays out.
    if (hasIgnore()) {
        std::erase_if(outcome.findings, [this](const ThreatFinding& finding) {
            return ignore_->list->ignores(finding.url, ignore_->area);
        });
    }
    // The signal comes after the last assignment, because its listeners rebuild the page at once
    // and would otherwise mix two scans.
    findings_ = std::move(outcome.findings);
    groupFacts_ = std::move(outcome.facts);
    gaps_ = std::move(outcome.gaps);
    uncheckedCount_ = outcome.uncheckedCount;
    hasScanned_ = true;
    emit resultsChanged();
}

void ProtectionModel::scan() {
    job().start(scanAction());
}

// Ignoring.

void ProtectionModel::ignore(const ThreatGroup& group) {
    // Refused while the job acts, but allowed during a scan: the findings of that scan pass
    // through the ignore list again in store().
    if (!hasIgnore() || isActing()) return;
    IgnoreList& list = *ignore_->list;
    const IgnoreArea area = ignore_->area;
    // The entry has to be in the list before the filter below runs, since the filter asks the list
    // and not this group. The file name and the kind are stored with it as text.
    list.add(IgnoredItem{area, IgnoredItem::fileKey(group.url), group.url.filename().string(),
                         (group.isThreat() ? tr("Bedrohung") : tr("Hinweis")).toStdString()});
    std::vector<ThreatFinding> kept = findings_;
    std::erase_if(kept, [&](const ThreatFinding& finding) { return list.ignores(finding.url, area); });
    // If 2 of 5 findings are now ignored, 3 are kept, the sizes differ and the page updates. Equal
    // sizes mean that nothing was dropped, so no signal is sent.
    if (kept.size() != findings_.size()) setFindings(std::move(kept));
}

void ProtectionModel::ignoreGroup(const QString& url) {
    if (const auto group = groupAt(url)) ignore(*group);
}

// Turns the URL string of a row, as groupRow() wrote it, back into a path and looks for an exact
// match among the current findings. A row from an older page may find nothing, and callers then do
// nothing. Moving the group out is fine because the grouped list belongs to this call.
std::optional<ThreatGroup> ProtectionModel::groupAt(const QString& url) const {
    const fs::path path = pathOf(QUrl(url));
    for (ThreatGroup& group : ThreatGroup::grouping(findings_))
        if (group.url == path) return std::move(group);
    return std::nullopt;
}

// Removal.

void ProtectionModel::confirmedRemoval(const ThreatGroup& group,
                                       std::function<void(ConfirmedAction)> finish) {
    // Works out the dialog on a worker and passes it to `finish` on the GUI thread. The labels are
    // copied here, so a scan stored in the meantime cannot change them under the worker. If the
    // model is gone or the worker delivers nothing, `finish` is not called and no dialog appears.
    QPointer<ProtectionModel> self(this);
    offThread(
        [context = context_, group, labels = protected_] {
            RemovalPreparation prepared;
            prepared.plan = group.removalPlan(context.places().policy(), labels);
            // These are candidates taken from the plan, without a second value yet; the lookup
            // below decides which of them count.
            std::vector<PromisedStop> promised;
            for (const LaunchItem& item : prepared.plan.stopped)
                promised.push_back(PromisedStop{item, std::nullopt});
            // Only the jobs launchd runs from these very files are stopped, and shown.
            prepared.shown = SystemRemoval::shownStops(*context, promised);
            for (const fs::path& url : prepared.plan.removable)
                prepared.removablePaths.push_back(context.places().displayPath(url));
            for (const fs::path& url : prepared.plan.manual)
                prepared.manualPaths.push_back(context.places().displayPath(url));
            return prepared;
        },
        [self, group, finish = std::move(finish)](std::optional<RemovalPreparation> prepared) {
            if (!self || !prepared) return;
            // The text runs from what goes, through what is stopped and what stays, to the note on
            // restoring. With two removable paths, no stops and one manual path it has four lines.
            QStringList lines;
            for (const std::string& path : prepared->removablePaths)
                lines.append(IsolatedText::path(text(path)));
            std::vector<LaunchItem> stopped;
            for (const ShownStop& shown : prepared->shown)
                stopped.push_back(shown.stop.item);
            if (auto note = launchItemStopNote(stopped)) lines.append(*note);
            if (!prepared->manualPaths.empty())
                lines.append(tr("Bleibt liegen, bitte von Hand entfernen: ") +
                             joinedPaths(prepared->manualPaths, QStringLiteral(", ")));
            lines.append(tr("Was in den Papierkorb kommt, lässt sich wiederherstellen."));
            Confirmation confirmation(tr("Bedrohung in den Papierkorb legen?"), lines.join(u'\n'),
                                      stopCommands(prepared->shown), tr("In den Papierkorb"), true);
            // Weakly held: a confirmation left open while the workspace is replaced runs nothing.
            // The plan goes on as confirmed, with the entries the scan met, so that whatever lies at
            // one of its paths by then is taken only while it is still that entry.
            ThreatGroup::RemovalPlan confirmed = prepared->plan;
            // The dialog has just said that these paths stay where they are, so they are left out
            // of what is handed on.
            confirmed.manual.clear();
            confirmed.stopped.clear(); // the shown stops go instead
            finish(ConfirmedAction{std::move(confirmation),
                                   [self, group, confirmed = std::move(confirmed), shown = prepared->shown] {
                                       if (self) self->remove(group, confirmed, shown);
                                   }});
        });
}

// Runs the confirmed removal through the job, which keeps it apart from a scan. The scan action
// goes along as the second argument because the findings on screen describe files that may now be
// gone.
void ProtectionModel::remove(const ThreatGroup& group, ThreatGroup::RemovalPlan plan,
                             std::vector<ShownStop> stopping) {
    QPointer<ProtectionModel> self(this);
    job().act(
        [self, group, plan = std::move(plan), stopping = std::move(stopping)](ScanJob::Done done) {
            if (!self) return done();
            self->offThread(
                [context = self->context_, group, plan, stopping] {
                    // The sizes are measured here, with the one walk the routine's request makes.
                    ScanContextRemoval::Request request = ThreatRemoval::request(context.places(), plan);
                    request.subject = group.url.filename().string();
                    // The stops come from what was shown, not from the plan, whose list arrives
                    // empty here.
                    for (const ShownStop& shown : stopping)
                        request.stopping.push_back(shown.stop);
                    return ScanContextRemoval::remove(*context, request);
                },
                [self, done](std::optional<CleanupResult> result) {
                    // The result is set before done(), so it is in place by the time the job moves
                    // on.
                    if (self && result) self->setLastResult(std::move(result));
                    done();
                });
        },
        scanAction());
}

// The group is copied at the time of the request, so the dialog keeps speaking of the same entry
// even if the findings change while it is open. A model that is gone counts as busy.
void ProtectionModel::requestRemoval(const QString& url, ConfirmationPrompt* prompt) {
    const auto group = groupAt(url);
    if (!prompt || !group) return;
    QPointer<ProtectionModel> self(this);
    prompt->ask([self] { return !self || self->isBusy(); },
                [self, group = *group](ConfirmationPrompt::Finish finish) {
                    if (self) self->confirmedRemoval(group, std::move(finish));
                });
}

// Resets.

ConfirmedAction ProtectionModel::confirmedReset(const WeakenedSetting& setting) {
    // Needs no worker, unlike the removal, because the text comes from the setting alone. The
    // setting is captured by value, so the command shown and the task run later both stem from the
    // same copy.
    QPointer<ProtectionModel> self(this);
    Confirmation confirmation(text(setting.title) + tr(": zurücksetzen?"),
                              text(setting.explanation) + u'\n' +
                                  tr("Zurücksetzen löscht nur diesen einen Schlüssel; macOS nutzt danach "
                                     "wieder seine Voreinstellung "
                                     "und prüft wieder. Der Befehl läuft so, wie er unten steht."),
                              text(setting.resetCommand()), tr("Zurücksetzen"), false);
    return {std::move(confirmation), [self, setting] {
                if (!self) return;
                // No scan action is passed: resetConfirmed() reads the settings again itself, and
                // the malware findings do not depend on them.
                self->job().act(
                    [self, setting](ScanJob::Done done) {
                        if (!self) return done();
                        self->resetConfirmed(setting, std::move(done));
                    },
                    std::nullopt);
            }};
}

void ProtectionModel::resetConfirmed(const WeakenedSetting& setting, std::function<void()> done) {
    QPointer<ProtectionModel> self(this);
    // The completion files the outcome under this id, the key settingRow() and store() use.
    const std::string id = setting.id();
    offThread(
        [context = context_, task = setting.resetTask(), steps = resetSteps_] {
            // The command runs in a statement of its own, ahead of the reading. As two arguments
            // of make_pair the calls could run in either order, and the list might show the state
            // before the reset.
            CommandResult result = MaintenanceContext::runMaintenance(*context, task, steps);
            // Read again in every case: a failed reset leaves the setting listed.
            return std::make_pair(std::move(result), ScanContextPrivacy::weakenedSettings(*context));
        },
        [self, id, done = std::move(done)](auto outcome) {
            // The outcome is kept even if the setting has left the list. It then has no row to
            // appear in, and the next stored scan removes it.
            if (self && outcome) {
                self->resetResults_[id] = std::move(outcome->first);
                self->weakened_ = std::move(outcome->second);
                emit self->resultsChanged();
            }
            // An empty callback is allowed here, so it is tested before the call.
            if (done) done();
        });
}

void ProtectionModel::requestReset(const QString& id, ConfirmationPrompt* prompt) {
    if (!prompt) return;
    // Looks the setting up in the current list; an id that is no longer there opens no prompt. The
    // match is copied into the closure below, because a new scan or reset replaces the list and
    // would leave the iterator dangling.
    const auto found = std::find_if(weakened_.begin(), weakened_.end(),
                                    [&](const WeakenedSetting& setting) { return text(setting.id()) == id; });
    if (found == weakened_.end()) return;
    QPointer<ProtectionModel> self(this);
    prompt->ask([self] { return !self || self->isBusy(); },
                [self, setting = *found](ConfirmationPrompt::Finish finish) {
                    if (self) finish(self->confirmedReset(setting));
                });
}

// What the screen shows.

void ProtectionModel::readCardVersion() {
    // Fetches the version for the start card without loading the rules or scanning. The root is
    // copied for the worker.
    QPointer<ProtectionModel> self(this);
    offThread(
        [root = context_.places().systemRoot] {
            return XProtectRules::newestVersion(XProtectRules::bundles(root));
        },
        [self](std::optional<std::optional<std::string>> version) {
            if (!self) return;
            // Two layers of absence: the outer one means the worker delivered nothing, the inner
            // one that no version was found. Both become an empty string, for which page() picks
            // the sentence without a version.
            const QString read = version && *version ? text(**version) : QString();
            if (read == self->cardVersion_) return;
            self->cardVersion_ = read;
            emit self->pageChanged();
        });
}

// The visitor needs a branch for each kind of finding, so adding a kind fails to compile until it
// has a title here. A signature finding joins its matches: descriptions "A" and "B" give "A, B".
QString ProtectionModel::title(const ThreatFinding& finding) {
    return std::visit(Overloaded{[](const ThreatFinding::Signature& signature) {
                                     QStringList descriptions;
                                     for (const YaraMatch& match : signature.matches)
                                         descriptions.append(text(match.description));
                                     return descriptions.join(QStringLiteral(", "));
                                 },
                                 [](const ThreatFinding::SuspiciousPersistence& suspicious) {
                                     return tr("Verdächtiges Startobjekt: ") + text(suspicious.reason);
                                 },
                                 [](const ThreatFinding::UnsignedLaunchItem&) {
                                     return tr("Startobjekt ohne gültige Signatur");
                                 },
                                 [](const ThreatFinding::HiddenLaunchItem&) {
                                     return tr("Startobjekt aus einem versteckten Ordner");
                                 }},
                      finding.kind);
}

QVariantMap ProtectionModel::resultContent() const {
    if (!lastResult_) return {};
    return ResultBanner::content(*lastResult_, context_.places().home);
}

// The URL written here is the row's identity: the view passes it back to ignoreGroup() and
// requestRemoval(), and groupAt() parses it again. Changing its form on one side alone would make
// rows unfindable.
QVariantMap ProtectionModel::groupRow(const ThreatGroup& group) const {
    QStringList titles;
    for (const ThreatFinding& finding : group.findings)
        titles.append(title(finding));
    QStringList startedBy;
    for (const std::string& line : group.startedBy())
        startedBy.append(text(line));
    // Uses the facts of the last stored scan, so drawing a row makes no removal plan. Without
    // facts the row falls back to the full path and offers no removal.
    const auto facts = groupFacts_.find(group.url);
    const bool canRemove = facts != groupFacts_.end() && facts->second.hasRemovable;
    return {
        {QStringLiteral("url"), QUrl::fromLocalFile(text(group.url.string())).toString()},
        {QStringLiteral("titles"), titles},
        {QStringLiteral("path"),
         facts != groupFacts_.end() ? text(facts->second.shownPath) : text(group.url.string())},
        {QStringLiteral("startedBy"), startedBy},
        {QStringLiteral("isThreat"), group.isThreat()},
        {QStringLiteral("canRemove"), canRemove},
        {QStringLiteral("removeHelp"), canRemove ? QString() : notRemovableHelp()},
    };
}

// The result fields are present from the start and stay empty until a reset has been run, so the
// view can read them in each row. The place joins domain and key with a space: "com.example" and
// "Foo" give "com.example Foo".
QVariantMap ProtectionModel::settingRow(const WeakenedSetting& setting) const {
    QVariantMap row{
        {QStringLiteral("id"), text(setting.id())},
        {QStringLiteral("key"), text(setting.key)},
        {QStringLiteral("title"), text(setting.title)},
        {QStringLiteral("explanation"), text(setting.explanation)},
        {QStringLiteral("place"), text(setting.domain) + u' ' + text(setting.key)},
        {QStringLiteral("result"), QString()},
        {QStringLiteral("resultTone"), QString()},
    };
    if (const auto found = resetResults_.find(setting.id()); found != resetResults_.end()) {
        row[QStringLiteral("result")] = text(found->second.summary(tr("Zurückgesetzt.").toStdString()));
        row[QStringLiteral("resultTone")] = commandTone(found->second);
    }
    return row;
}

// Builds the whole page from the current state and changes nothing, so it can be called at any
// time on the GUI thread.
QVariantMap ProtectionModel::page() const {
    QVariantMap out;
    const QString rules = QString::number(ruleCount_);
    // The order of the cases decides what wins: a running scan hides an old failure, and a failure
    // hides earlier results as well as the start card. The test for emptiness comes after
    // hasScanned_, because before the first scan the lists are empty too and would read as a good
    // result.
    if (isRunning()) {
        out[QStringLiteral("content")] = QStringLiteral("progress");
    } else if (failure_) {
        out[QStringLiteral("content")] = QStringLiteral("failure");
        out[QStringLiteral("cardSymbol")] = QStringLiteral("exclamationmark.shield");
        out[QStringLiteral("cardTitle")] = tr("Prüfung nicht möglich");
        out[QStringLiteral("cardText")] = *failure_;
        out[QStringLiteral("cardButton")] = tr("Erneut prüfen");
    } else if (!hasScanned_) {
        out[QStringLiteral("content")] = QStringLiteral("start");
        out[QStringLiteral("cardSymbol")] = QStringLiteral("checkmark.shield");
        out[QStringLiteral("cardTitle")] = tr("Mac auf Schadsoftware prüfen");
        out[QStringLiteral("cardText")] =
            cardVersion_.isEmpty()
                ? tr("Die Regeln stammen von XProtect und werden von macOS aktuell gehalten.")
                : tr("Die Regeln stammen von XProtect (Version %1) und werden von macOS aktuell gehalten.")
                      .arg(cardVersion_);
        out[QStringLiteral("cardButton")] = tr("Prüfen");
    } else if (findings_.empty() && weakened_.empty()) {
        out[QStringLiteral("content")] = QStringLiteral("empty");
        // With gaps, an empty list proves less, so symbol and text differ from those of a full
        // check.
        if (gaps_) {
            out[QStringLiteral("emptySymbol")] = QStringLiteral("exclamationmark.shield");
            out[QStringLiteral("emptyText")] =
                tr("Nichts gefunden, aber nicht alles war lesbar. %1").arg(text(*gaps_));
        } else {
            out[QStringLiteral("emptySymbol")] = QStringLiteral("checkmark.shield.fill");
            // Both values go into one arg() call, which fills the places in a single pass; a
            // percent sign in the version text is not taken for another place. With 300 rules and
            // version "7" the text names 300 rules and version 7.
            out[QStringLiteral("emptyText")] =
                rulesVersion_ ? tr("Nichts gefunden. Geprüft mit %1 Regeln von XProtect (Version %2).")
                                    .arg(rules, text(*rulesVersion_))
                              : tr("Nichts gefunden. Geprüft mit %1 Regeln von XProtect.").arg(rules);
        }
    } else {
        out[QStringLiteral("content")] = QStringLiteral("list");
    }
    // The list's parts stay filled after a scan, so the rows keep their place while the job acts.
    QVariantList threatRows;
    QVariantList hintRows;
    // One grouping feeds both lists: the condition picks the list to append to, and the groups
    // keep their order within it.
    for (const ThreatGroup& group : ThreatGroup::grouping(findings_))
        (group.isThreat() ? threatRows : hintRows).append(groupRow(group));
    QVariantList settingRows;
    for (const WeakenedSetting& setting : weakened_)
        settingRows.append(settingRow(setting));
    out[QStringLiteral("threats")] = threatRows;
    out[QStringLiteral("hints")] = hintRows;
    out[QStringLiteral("weakened")] = settingRows;
    out[QStringLiteral("ruleLine")] =
        rulesVersion_
            ? tr("Geprüft mit %1 Regeln von XProtect (Version %2).").arg(rules, text(*rulesVersion_))
            : tr("Geprüft mit %1 Regeln von XProtect.").arg(rules);
    out[QStringLiteral("gaps")] = gaps_ ? text(*gaps_) : QString();
    return out;
}

} // namespace kestrane::ui
