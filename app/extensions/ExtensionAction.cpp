/*
 * Turns one requested change into what its confirmation shows: title, message, the command to
 * display, the button text and whether the change counts as destructive. prepared() first works
 * out the removal plan if a background item is to go, then sends the variant through WordingOf and
 * packs the texts together with that plan. Title, note and command of such a removal thus come
 * from the same plan that is handed on for carrying out. The texts are built from facts read at
 * that moment, which may differ from those of the scan that listed the entry.
 */
#include "app/extensions/ExtensionAction.h"

#include "app/kit/EngineText.h"
#include "app/kit/IsolatedText.h"
#include "app/kit/Overloaded.h"
#include "app/kit/Sentences.h"
#include "engine/foundation/LaunchDomain.h"
#include "engine/foundation/SystemChange.h"
#include "engine/privileged/AdminPrompt.h"
#include "engine/privileged/Privileged.h"

#include <QCoreApplication>
#include <QStringList>
#include <system_error>
#include <unistd.h>

namespace kestrane::ui {

namespace {

namespace fs = std::filesystem;
using Scope = LaunchItem::Scope;

// The enclosing code is no QObject class, so the translation context is passed by hand; texts have
// to be in the catalogue under "ExtensionAction", otherwise Qt returns the German source text.
QString tr(const char* text) {
    return QCoreApplication::translate("ExtensionAction", text);
}

QString onOff(bool enabled) {
    return enabled ? tr("Einschalten") : tr("Ausschalten");
}

// A name from outside (an app's, a job's label) set apart from the sentence around it.
QString named(const std::string& name) {
    return IsolatedText::name(text(name));
}

// " einschalten?" or " ausschalten?" after a name.
QString switchTitle(const std::string& name, bool enabled) {
    // Each direction is a whole sentence with a placeholder, so a translation can move the name to
    // where its grammar needs it.
    return (enabled ? tr("%1 einschalten?") : tr("%1 ausschalten?")).arg(named(name));
}

// The sentence on how administrator rights are obtained, as of this moment.
QString adminNote() {
    // The source text is put together at run time, so a translation is found only if the catalogue
    // holds exactly this sentence; otherwise it appears as the engine wrote it. The temporary
    // string lives until translate() has returned.
    return tr(AdminPrompt::note(AdminPrompt::Count::one, Privileged::service() != nullptr).c_str());
}

QString shown(const HeldContext& context, const fs::path& path) {
    return IsolatedText::path(text(context.places().displayPath(path)));
}

QString pluginName(const PluginItem& plugin) {
    return text(plugin.name());
}

// What happens to the loaded job when a background item goes.
QString stopNote(const ScanContextExtensions::BackgroundRemoval& plan, const ScanContext& context) {
    // The first match wins. This is the one sentence here that promises a stop, so it has to agree
    // with the "stoppen" in the title, which asks the same stopsJob().
    if (plan.stopsJob()) return tr("Danach wird der Job gestoppt.");
    if (plan.droppedStop) return text(*plan.droppedStop);
    const auto& entry = plan.entry;
    if (entry.refusal) {
        // Each kind returns, so a refusal takes precedence over whatever the ownership below would
        // say. The first two kinds have wording of their own; the other two put the refusal's
        // message in front of the common ending.
        switch (entry.refusal->kind) {
        case LaunchctlRefusal::Kind::unreadable:
            return tr("Die Datei ist nicht lesbar; es wird nichts gestoppt.");
        case LaunchctlRefusal::Kind::notAddressable:
            return tr("Kestrane übergibt dieses Label nicht an launchctl; es wird nichts gestoppt.");
        case LaunchctlRefusal::Kind::incomplete:
        case LaunchctlRefusal::Kind::macOS:
            return text(entry.refusal->message()) + QLatin1Char(' ') + tr("Es wird nichts gestoppt.");
        }
    }
    switch (entry.ownership.kind) {
    case JobOwnership::Kind::notLoaded:
        return tr("Der Job ist nicht geladen; es wird nichts gestoppt.");
    case JobOwnership::Kind::own:
    case JobOwnership::Kind::unknown:
        return tr("launchd ließ sich nicht lesen; es wird nichts gestoppt.");
    case JobOwnership::Kind::foreign:
        // Leaves the switch for the return below, which names the foreign source of the job and
        // also gives the function a value after the switch.
        break;
    }
    return text(ScanContextExtensions::foreignSource(context, entry.ownership.path)) + QLatin1Char(' ') +
           tr("Es wird nichts gestoppt.");
}

} // namespace

bool programExists(const LoginItem& item) {
    if (!item.path) return false;
    std::error_code error;
    // symlink_status() looks at the entry itself, so a link whose target is gone still counts as
    // existing. The call has to stand left of && because it fills error: a folder that may not be
    // searched gives a type other than not_found, and only the error check turns that into false.
    return fs::symlink_status(*item.path, error).type() != fs::file_type::not_found && !error;
}

namespace {

// What the confirmation of an action shows.
struct Wording {
    QString title;
    QString message;
    // Empty when there is no command to show.
    std::optional<QString> command;
};

// Words the confirmation of each kind of action, from the action, the file system, launchd and
// the extension system as they are at this moment.
class WordingOf {
public:
    // Both arguments are kept as references, so the object may not outlive them; prepared() uses
    // it as a temporary within one std::visit call. The plan is filled only for RemoveBackground.
    WordingOf(const HeldContext& context, const std::optional<ScanContextExtensions::BackgroundRemoval>& plan)
        : context_(context), plan_(plan) {}

    Wording operator()(const ExtensionAction::SetLogin& a) const {
        return {(a.enabled ? tr("%1 wieder bei der Anmeldung öffnen?")
                           : tr("%1 nicht mehr bei der Anmeldung öffnen?"))
                    .arg(named(a.item.name)),
                a.enabled ? tr("Das Programm kommt zurück in die Anmeldeobjekte und öffnet sich ab "
                               "der nächsten Anmeldung.")
                          : tr("Das Programm wird aus den Anmeldeobjekten genommen, aber nicht beendet "
                               "und nicht gelöscht. Kestrane merkt es sich; \"Einschalten\" nimmt es "
                               "wieder auf."),
                std::nullopt};
    }

    Wording operator()(const ExtensionAction::RemoveMissingLogin& a) const {
        return {tr("%1 aus den Anmeldeobjekten entfernen?").arg(named(a.item.name)),
                tr("Das Programm fehlt, deshalb lässt sich der Eintrag nicht ausschalten und später "
                   "nicht wieder einschalten. Er wird aus den Anmeldeobjekten entfernt; das lässt sich "
                   "hier nicht rückgängig machen."),
                std::nullopt};
    }

    // Asks the file system again instead of relying on the listed row, since the program may have
    // gone or come back in the meantime. Only the sentence depends on it; the action stays the
    // same.
    Wording operator()(const ExtensionAction::ForgetLogin& a) const {
        return {tr("%1 aus der Liste nehmen?").arg(named(a.item.name)),
                programExists(a.item)
                    ? tr("Kestrane vergisst nur seinen Eintrag; das Programm öffnet sich weiter nicht "
                         "bei der Anmeldung, und am Mac ändert sich nichts.")
                    : tr("Das Programm fehlt. Kestrane vergisst nur seinen Eintrag; am Mac ändert sich "
                         "nichts."),
                std::nullopt};
    }

    Wording operator()(const ExtensionAction::SetAsideLoginList& a) const {
        return {tr("Liste der ausgeschalteten Anmeldeobjekte beiseitelegen?"),
                tr("Die Datei %1 bekommt einen neuen Namen mit Datum und Uhrzeit und bleibt im selben "
                   "Ordner; gelöscht wird nichts. Kestrane beginnt eine neue, leere Liste. Was in der "
                   "alten "
                   "stand, zeigt die App danach nicht mehr; die alte Datei lässt sich weiter öffnen. "
                   "Programme, die Kestrane ausgeschaltet hatte, lassen sich dann nicht mehr hier "
                   "einschalten; nimm sie bei Bedarf in den Systemeinstellungen wieder in die "
                   "Anmeldeobjekte auf.")
                    .arg(shown(context_, a.url)),
                std::nullopt};
    }

    Wording operator()(const ExtensionAction::SetBackground& a) const {
        const LaunchItem& item = a.entry.item;
        Wording out;
        out.title = switchTitle(item.label, a.enabled);
        QString first = a.enabled ? tr("launchd lädt den Job wieder; er kann sofort starten.")
                                  : tr("launchd stoppt den Job und startet ihn nicht mehr, auch nicht "
                                       "nach einem Neustart. \"Einschalten\" macht das rückgängig.");
        // The scopes exclude each other, so at most one of these sentences is added: a job in the
        // user's own scope gets neither, a daemon gets the note on administrator rights.
        if (item.scope == Scope::allUsersAgent) first += QLatin1Char(' ') + tr("Gilt für deinen Benutzer.");
        if (item.scope == Scope::daemon) first += QLatin1Char(' ') + adminNote();
        out.message = first;
        // A daemon belongs to the system domain, while agents, including those installed for all
        // users, are switched in the session of the current user: with user id 501 that is
        // gui(501).
        const LaunchDomain domain =
            item.scope == Scope::daemon ? LaunchDomain::system() : LaunchDomain::gui(::getuid());
        // An entry without an expectation is worded as if the job were not loaded, because
        // setJob() needs some value to build the command. This fallback serves the display only;
        // the model passes the entry's own optional expectation on when it carries out the switch.
        out.command =
            text(command(SystemChange::setJob(item.label, domain, item.url.string(), a.enabled,
                                              a.entry.expectation.value_or(JobExpectation::notLoaded()))));
        return out;
    }

    Wording operator()(const ExtensionAction::RemoveBackground& a) const {
        const LaunchItem& item = a.entry.item;
        // Title and note have to tell the same story. For a user's item whose plan stops the job,
        // the title says "stoppen und in den Papierkorb legen" and the note adds that the job is
        // stopped afterwards.
        const bool stops = plan_ && plan_->stopsJob();
        Wording out;
        // Only files in the user's own scope go to the trash and can be fetched back; files of
        // other scopes are deleted for good. button() draws the same line and has to change along
        // with this one.
        if (item.scope == Scope::user)
            out.title =
                (stops ? tr("%1 stoppen und in den Papierkorb legen?") : tr("%1 in den Papierkorb legen?"))
                    .arg(named(item.label));
        else
            out.title = (stops ? tr("%1 stoppen und endgültig löschen?") : tr("%1 endgültig löschen?"))
                            .arg(named(item.label));
        const QString note = plan_ ? stopNote(*plan_, *context_) : QString();
        if (item.scope == Scope::user)
            out.message = sentences({tr("Die Datei lässt sich aus dem Papierkorb zurückholen."), note});
        else
            out.message = tr("Das lässt sich nicht rückgängig machen. ") +
                          sentences({adminNote(),
                                     tr("Die Datei liegt in einem Systemordner und wird "
                                        "endgültig gelöscht: %1")
                                         .arg(shown(context_, item.url)),
                                     note});
        // The command stays empty on purpose: prepared() fills it from the plan.
        return out;
    }

    Wording operator()(const ExtensionAction::SetAppExtension& a) const {
        return {switchTitle(a.extension.displayName, a.enabled),
                a.enabled ? tr("macOS verwendet die Erweiterung wieder.")
                          : tr("Die Erweiterung bleibt in ihrem Programm; macOS verwendet sie nicht "
                               "mehr, bis du sie wieder einschaltest."),
                text(command(SystemChange::setAppExtension(a.extension.bundleID, a.enabled)))};
    }

    Wording operator()(const ExtensionAction::SetPlugin& a) const {
        Wording out;
        // switchTitle() isolates the name itself, so it gets the bare name; an already isolated
        // one would be wrapped twice.
        out.title = switchTitle(pluginName(a.plugin).toStdString(), a.enabled);
        // Switching a plug-in moves it, and counterpart() is the target in both directions, so one
        // folder serves the sentence for moving away as well as the one for putting back.
        const QString folder = shown(context_, a.plugin.counterpart().parent_path());
        out.message = a.enabled ? tr("Wird zurückgelegt nach %1.").arg(folder)
                                : tr("Wird verschoben nach %1; \"Einschalten\" legt es zurück.").arg(folder);
        if (a.plugin.isSystem) out.message += QLatin1Char(' ') + adminNote();
        // Without a move the confirmation simply shows no command.
        if (const auto move = ScanContextExtensions::pluginMove(a.plugin)) out.command = text(command(*move));
        return out;
    }

    Wording operator()(const ExtensionAction::RemovePlugin& a) const {
        Wording out;
        // Unlike background items, plug-ins are divided by isSystem: a system one is deleted for
        // good, another goes to the trash. button() follows the same rule.
        out.title = (a.plugin.isSystem ? tr("%1 endgültig löschen?") : tr("%1 in den Papierkorb legen?"))
                        .arg(IsolatedText::name(pluginName(a.plugin)));
        out.message = a.plugin.isSystem
                          ? tr("Das lässt sich nicht rückgängig machen. ") + adminNote() + QLatin1Char(' ') +
                                tr("Datei: %1").arg(shown(context_, a.plugin.url))
                          : tr("Die Datei lässt sich über den Verlauf aus dem Papierkorb zurücklegen.");
        // More than decoration: the model takes the command shown in the confirmation and hands it
        // to removePlugin() when the user agrees.
        if (const auto removal = ScanContextExtensions::removalCommand(*context_, a.plugin))
            out.command = text(*removal);
        return out;
    }

private:
    // The command the extension system runs for a change.
    std::string command(const SystemChange& change) const {
        return ScanContextExtensions::commandFor(*context_, change);
    }

    const HeldContext& context_;
    const std::optional<ScanContextExtensions::BackgroundRemoval>& plan_;
};

} // namespace

// One lambda for each alternative and no catch-all, so a new kind of action does not compile until
// it has a button text.
QString ExtensionAction::button() const {
    return std::visit(Overloaded{
                          [](const SetLogin& a) { return onOff(a.enabled); },
                          [](const RemoveMissingLogin&) { return tr("Entfernen"); },
                          [](const ForgetLogin&) { return tr("Aus der Liste nehmen"); },
                          [](const SetAsideLoginList&) { return tr("Beiseitelegen und neu beginnen"); },
                          [](const SetBackground& a) { return onOff(a.enabled); },
                          [](const RemoveBackground& a) {
                              return a.entry.item.scope == Scope::user ? tr("In den Papierkorb")
                                                                       : tr("Endgültig löschen");
                          },
                          [](const SetAppExtension& a) { return onOff(a.enabled); },
                          [](const SetPlugin& a) { return onOff(a.enabled); },
                          [](const RemovePlugin& a) {
                              return a.plugin.isSystem ? tr("Endgültig löschen") : tr("In den Papierkorb");
                          },
                      },
                      value);
}

// Both removals count even where the file only goes to the trash. Forgetting an entry or setting
// the list aside does not, as neither deletes a file. A new alternative is silently not
// destructive until it is added here, because the compiler does not check this list.
bool ExtensionAction::isDestructive() const {
    return std::holds_alternative<RemoveMissingLogin>(value) ||
           std::holds_alternative<RemoveBackground>(value) || std::holds_alternative<RemovePlugin>(value);
}

ExtensionAction::Prepared ExtensionAction::prepared(const HeldContext& context) const {
    std::optional<ScanContextExtensions::BackgroundRemoval> plan;
    // Has to come before the wording, which reads the plan. Other kinds of action leave it empty,
    // and Prepared then carries no removal.
    if (const auto* remove = std::get_if<RemoveBackground>(&value))
        plan = ScanContextExtensions::backgroundRemoval(*context, remove->entry);

    Wording wording = std::visit(WordingOf(context, plan), value);
    // For a removal the plan alone decides on the command, including that there is none.
    if (plan) wording.command = plan->command ? std::optional<QString>(text(*plan->command)) : std::nullopt;
    // Braces evaluate from left to right, so the confirmation is finished before the plan is moved
    // out; the wording holds strings of its own and no reference into the plan.
    return Prepared{Confirmation(wording.title, wording.message, wording.command, button(), isDestructive()),
                    std::move(plan)};
}

} // namespace kestrane::ui
