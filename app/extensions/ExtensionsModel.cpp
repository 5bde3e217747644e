/*
 * Holds the state behind the extensions page and runs its slow work away from the GUI thread.
 * load() scans and stores the result with its listing; ask() looks up an action by key,
 * confirmed() has it worded, and after the user agrees perform() runs it through dispatch(). What
 * comes back is stored as an outcome or a cleanup result for the page to show. Work on other
 * threads gets copies of the context and the action, and callbacks reach the model through a
 * QPointer, since it may be destroyed while they are pending.
 */
#include "app/extensions/ExtensionsModel.h"

#include "app/kit/GuiMailbox.h"
#include "app/kit/IsolatedText.h"
#include "app/kit/ResultBanner.h"
#include "engine/cleanup/ScanContextExtensions.h"
#include "engine/extensions/ExtensionSystem.h"
#include "engine/foundation/ConcurrentWork.h"

#include <QPointer>
#include <exception>
#include <utility>
#include <variant>

namespace kestrane::ui {

namespace {

namespace fs = std::filesystem;
namespace actions = ScanContextExtensions;

// What one carried-out action leaves for the page: a switching outcome or a removal's result.
struct Done {
    // At most one of the two is set. Both stay empty after an entry was forgotten successfully,
    // and the page then shows neither.
    std::optional<ExtensionOutcome> outcome;
    std::optional<CleanupResult> result;
};

// An empty result means the removal left nothing to report, so a plain "changed" takes its place.
Done changedUnlessResult(std::optional<CleanupResult> result) {
    if (result) return {std::nullopt, std::move(result)};
    return {ExtensionOutcome::changed(), std::nullopt};
}

// Blocks while tools run: a worker thread's work.
Done dispatch(const ScanContext& context, const ExtensionAction& action,
              const std::optional<QString>& command,
              const std::optional<actions::BackgroundRemoval>& removal) {
    using A = ExtensionAction;
    if (const auto* a = std::get_if<A::SetLogin>(&action.value))
        return {actions::setLoginItem(context, a->item, a->enabled), std::nullopt};
    if (const auto* a = std::get_if<A::RemoveMissingLogin>(&action.value))
        return {actions::removeMissingLoginItem(context, a->item), std::nullopt};
    if (const auto* a = std::get_if<A::ForgetLogin>(&action.value)) {
        // The call returns nothing that could tell of a failure, so an exception is turned into a
        // failed outcome with its message.
        try {
            actions::forgetLoginItem(context, a->item);
            return {};
        } catch (const std::exception& error) {
            return {ExtensionOutcome::failed(error.what()), std::nullopt};
        }
    }
    if (std::holds_alternative<A::SetAsideLoginList>(action.value))
        return {actions::setAsideDisabledLoginItems(context), std::nullopt};
    if (const auto* a = std::get_if<A::SetBackground>(&action.value))
        return {actions::setBackgroundItem(context, a->entry.item, a->enabled, a->entry.expectation),
                std::nullopt};
    // Carries out the plan the user saw worded instead of working out a new one from the entry,
    // which might have changed since.
    if (std::holds_alternative<A::RemoveBackground>(action.value))
        return removal ? changedUnlessResult(actions::removeBackgroundItem(context, *removal))
                       : changedUnlessResult(std::nullopt);
    if (const auto* a = std::get_if<A::SetAppExtension>(&action.value))
        return {actions::setAppExtension(context, a->extension, a->enabled), std::nullopt};
    if (const auto* a = std::get_if<A::SetPlugin>(&action.value))
        return {actions::setPlugin(context, a->plugin, a->enabled), std::nullopt};
    // The other alternatives have returned above, so this one is left. A new alternative without a
    // branch of its own would make std::get throw here.
    const auto& remove = std::get<A::RemovePlugin>(action.value);
    const std::optional<std::string> shown =
        command ? std::optional<std::string>(command->toStdString()) : std::nullopt;
    return changedUnlessResult(actions::removePlugin(context, remove.plugin, shown));
}

QString kindName(ExtensionOutcome::Kind kind) {
    switch (kind) {
    case ExtensionOutcome::Kind::done:
        return QStringLiteral("done");
    case ExtensionOutcome::Kind::changed:
        return QStringLiteral("changed");
    // Falls through to the return below, which also answers for a value outside the enumeration.
    case ExtensionOutcome::Kind::failed:
        break;
    }
    return QStringLiteral("failed");
}

} // namespace

ExtensionsModel::ExtensionsModel(HeldContext context, fs::path loginItemsFolder, QObject* parent)
    : JobModel(parent), context_(std::move(context)), loginItemsFolder_(std::move(loginItemsFolder)) {
    // The callback may be called when the model is gone; the pointer is null by then.
    QPointer<ExtensionsModel> self(this);
    job().setOnFreshScan([self] {
        if (!self) return;
        self->setLastResult(std::nullopt);
        self->setOutcome(std::nullopt);
    });
    // Gives the view a listing before the first scan has finished. The file's path is used only if
    // the scan reports a problem with the switched-off list, so an empty one does here.
    listing_ = ExtensionsListing::of(scan_, context_, fs::path());
}

ExtensionsModel::~ExtensionsModel() = default;

void ExtensionsModel::setScan(ExtensionsScan scan) {
    // The scan is stored first because the listing is built from it, and the signal comes last so
    // that receivers find both in their new state.
    scan_ = std::move(scan);
    listing_ = ExtensionsListing::of(scan_, context_, actions::disabledListFile(*context_));
    emit scanChanged();
}

void ExtensionsModel::setLastResult(std::optional<CleanupResult> result) {
    lastResult_ = std::move(result);
    emit lastResultChanged();
}

void ExtensionsModel::setOutcome(std::optional<ExtensionOutcome> outcome) {
    // An unchanged outcome is not announced again; setLastResult() has no such check and emits on
    // each call.
    if (outcome == outcome_) return;
    outcome_ = std::move(outcome);
    emit outcomeChanged();
}

// Returns the scan as a function for the job to call later, by which time the model may be gone;
// hence the check at its start.
ScanJob::Scan ExtensionsModel::loadAction() {
    QPointer<ExtensionsModel> self(this);
    return [self](std::stop_token stop, ScanJob::Done done) {
        if (!self) return done();
        ui::offThread(
            self->mailbox(), [context = self->context_] { return actions::scanExtensions(*context); },
            [self, stop, done](std::optional<ExtensionsScan> scan) {
                // A stop request does not interrupt the scan itself, it only discards what it
                // found. After a stop or a failure the previous list stays on the page.
                if (self && !stop.stop_requested() && scan) {
                    self->setScan(std::move(*scan));
                    // Turns true once and stays so. It follows setScan(), so whoever reacts to the
                    // signal already finds the list.
                    if (!self->hasLoaded_) {
                        self->hasLoaded_ = true;
                        emit self->hasLoadedChanged();
                    }
                }
                // Called on each path, also after a stop, a failure or the end of the model,
                // because it is how the job learns that the scan is over.
                done();
            });
    };
}

void ExtensionsModel::load() {
    job().start(loadAction());
}

void ExtensionsModel::loadOnce() {
    // The flag is set only by a scan that delivered, so a later call tries again after a failed or
    // stopped one.
    if (!hasLoaded_) load();
}

void ExtensionsModel::confirmed(const ExtensionAction& action, std::function<void(ConfirmedAction)> finish) {
    QPointer<ExtensionsModel> self(this);
    // prepared() reads the file system and launchd and would hold up the GUI, so it works on
    // copies in the background.
    ui::offThread(
        mailbox(), [context = context_, action] { return action.prepared(context); },
        [self, action, finish = std::move(finish)](std::optional<ExtensionAction::Prepared> prepared) {
            // A preparation that failed never opens; the prompt gives up on it after its limit.
            if (!self || !prepared) return;
            // Command and plan are taken from the same preparation as the text on the sheet and
            // kept until the user agrees, so perform() gets what was shown, not something computed
            // afresh.
            const std::optional<QString> command = prepared->confirmation.command;
            auto removal = prepared->removal;
            finish(ConfirmedAction{prepared->confirmation, [self, action, command, removal] {
                                       if (self) self->perform(action, command, removal);
                                   }});
        });
}

// The pointer leads into the current listing and is valid only until the next setScan() replaces
// it. An unknown key, for instance one from an older listing, gives null.
const ExtensionAction* ExtensionsModel::action(const QString& key) const {
    const auto found = listing_.actions.find(key);
    return found == listing_.actions.end() ? nullptr : &found->second;
}

void ExtensionsModel::ask(ConfirmationPrompt* prompt, const QString& key) {
    const ExtensionAction* requested = action(key);
    if (prompt == nullptr || requested == nullptr) return;
    QPointer<ExtensionsModel> self(this);
    // The first function asks for the busy state when it is called, not now. The second holds a
    // copy of the action, because a new scan could replace the listing while the prompt is
    // pending.
    prompt->ask([self] { return self && self->isBusy(); },
                [self, action = *requested](ConfirmationPrompt::Finish finish) {
                    if (self) self->confirmed(action, std::move(finish));
                });
}

void ExtensionsModel::perform(const ExtensionAction& action, std::optional<QString> command,
                              std::optional<actions::BackgroundRemoval> removal) {
    QPointer<ExtensionsModel> self(this);
    // The job gets two things: the change itself and, as second argument, the load action as the
    // scan that goes with it.
    job().act(
        [self, action, command = std::move(command), removal = std::move(removal)](ScanJob::Done done) {
            if (!self) return done();
            // Clears the message of the previous action before the work starts, so that it cannot
            // be taken for the result of this one.
            self->setLastResult(std::nullopt);
            self->setOutcome(std::nullopt);
            ui::offThread(
                self->mailbox(),
                [context = self->context_, action, command, removal] {
                    return dispatch(*context, action, command, removal);
                },
                [self, done](std::optional<Done> outcome) {
                    // If the work ended without a value, both fields stay cleared; done() is
                    // called all the same so that the job can finish.
                    if (self && outcome) {
                        if (outcome->result) self->setLastResult(std::move(outcome->result));
                        if (outcome->outcome) self->setOutcome(std::move(outcome->outcome));
                    }
                    done();
                });
        },
        self ? std::optional<ScanJob::Scan>(loadAction()) : std::nullopt);
}

QVariantMap ExtensionsModel::resultContent() const {
    // An empty map tells the view that there is nothing to show; outcomeMap() does the same.
    if (!lastResult_) return {};
    return ResultBanner::content(*lastResult_, context_.places().home);
}

QVariantMap ExtensionsModel::outcomeMap() const {
    if (!outcome_) return {};
    // The kind goes out as a fixed, untranslated word from kindName(), which the view can compare.
    return {{"kind", kindName(outcome_->kind)},
            {"message", QString::fromStdString(outcome_->message)},
            {"isSimulated", outcome_->isSimulated}};
}

QUrl ExtensionsModel::loginItemsFolder() const {
    return QUrl::fromLocalFile(QString::fromStdString(loginItemsFolder_.string()));
}

QString ExtensionsModel::loginItemsFolderNotice() const {
    // The path is shortened for display and isolated, so that its characters cannot disturb the
    // order of the sentence around it.
    return tr("Der Ordner der Anmeldeobjekte lässt sich hier nicht öffnen: Auf diesem System ist kein "
              "Dateimanager eingerichtet. Die Anmeldeobjekte liegen in „%1“.")
        .arg(IsolatedText::path(QString::fromStdString(context_.places().displayPath(loginItemsFolder_))));
}

} // namespace kestrane::ui
