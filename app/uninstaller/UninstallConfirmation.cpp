/*
 * Builds the sheet that asks before an app is uninstalled or reset. prepare first looks up what
 * the removal involves: launch jobs to stop, a Homebrew cask and the plan for system items.
 * confirmation then turns the subject and that result into title, message, command lines and
 * button title. forgetting passes the cask's command on to the removal under the same conditions
 * by which the sheet lists it.
 */
#include "app/uninstaller/UninstallConfirmation.h"

#include "app/kit/CommandNotes.h"
#include "app/kit/Counts.h"
#include "app/kit/EngineText.h"
#include "app/kit/IsolatedText.h"
#include "app/uninstaller/LeftoverChoice.h"
#include "engine/cleanup/FinderTrash.h"
#include "engine/cleanup/RemovalSideSteps.h"
#include "engine/foundation/ByteCount.h"
#include "engine/foundation/DockTiles.h"
#include "engine/foundation/SystemSafetyPolicy.h"
#include "engine/homebrew/Homebrew.h"
#include "engine/privileged/AdminPrompt.h"

#include <QCoreApplication>
#include <QStringList>
#include <algorithm>

namespace kestrane::ui::UninstallConfirmation {

namespace {

// These free functions share the translation context UninstallerModel, so their texts must be
// filed under that name. Without a translation, Qt returns the German source text.
QString tr(const char* text) {
    return QCoreApplication::translate("UninstallerModel", text);
}

// Takes a plain function pointer, which only lambdas without captures convert to; hasKind captures
// its kind and so calls any_of itself.
bool any(const std::vector<Leftover>& leftovers, bool (*test)(const Leftover&)) {
    return std::any_of(leftovers.begin(), leftovers.end(), test);
}

bool hasKind(const std::vector<Leftover>& leftovers, Leftover::Kind kind) {
    return std::any_of(leftovers.begin(), leftovers.end(),
                       [kind](const Leftover& leftover) { return leftover.kind == kind; });
}

std::vector<Leftover> ofKind(const std::vector<Leftover>& leftovers, Leftover::Kind kind) {
    std::vector<Leftover> found;
    for (const Leftover& leftover : leftovers)
        if (leftover.kind == kind) found.push_back(leftover);
    return found;
}

// The loop keeps the temporary list alive for its whole run, so the items can be moved out of it.
std::vector<ShownStop> shownStops(const ScanContext& context, const std::vector<Leftover>& leftovers,
                                  const ProtectedLabels& labels) {
    std::vector<PromisedStop> stops;
    for (LaunchItem& item : LeftoverChoice::launchItems(leftovers, labels))
        stops.push_back(PromisedStop{std::move(item), std::nullopt});
    return SystemRemoval::shownStops(context, stops);
}

} // namespace

// The plan, the closing note and the button title all use this filter, so they agree on what
// counts as a system item.
std::vector<ScanItem> systemItems(const std::vector<Leftover>& leftovers) {
    std::vector<ScanItem> items;
    for (const Leftover& leftover : leftovers)
        if (leftover.kind == Leftover::Kind::systemFile) items.push_back(leftover.item);
    return items;
}

// Stops are kept apart by kind: those of system files become part of the plan, those of user files
// stay in userStops and get command lines of their own. A reset looks up no cask, because the app
// stays installed.
Prepared prepare(const HeldContext& context, const Subject& subject, const ProtectedLabels& labels) {
    const std::filesystem::path& systemRoot = context.places().systemRoot;
    Prepared prepared;
    prepared.userStops = shownStops(*context, ofKind(subject.leftovers, Leftover::Kind::file), labels);
    const std::vector<ShownStop> systemStops =
        shownStops(*context, ofKind(subject.leftovers, Leftover::Kind::systemFile), labels);
    // Homebrew's records are matched by the place the app's path leads to now: for an app that is
    // no longer the one the listing met (a folder above it became a link), that is another app,
    // whose cask the sheet must not name.
    if (subject.removingApp && !RemovalSideSteps::changedText(context.places().policy(), subject.app.item()))
        prepared.cask = Homebrew::caskUninstall(subject.app.url, systemRoot);
    // The plan receives the stops as shownStops returned them, not the raw launch items, so it is
    // built from the same list the sheet's form came from.
    std::vector<PromisedStop> stopping;
    for (const ShownStop& shown : systemStops)
        stopping.push_back(shown.stop);
    prepared.plan = SystemRemoval::systemRemovalPlan(
        *context, systemItems(subject.leftovers),
        SystemSafetyPolicy::named(SystemSafetyPolicy::Kind::uninstaller, systemRoot), stopping);
    return prepared;
}

// Counts files and system files only; login items and Dock tiles are named in the message instead.
// A single system file changes the wording for all, since it is deleted and doesn't go to the
// Trash. Removing an app with two files and one system file gives a count of 3 and "und 3 gewählte
// Reste entfernen?"; three plain files end in "in den Papierkorb legen?".
QString title(const Subject& subject) {
    const auto counted =
        std::count_if(subject.leftovers.begin(), subject.leftovers.end(), [](const Leftover& l) {
            return l.kind == Leftover::Kind::file || l.kind == Leftover::Kind::systemFile;
        });
    const bool system = hasKind(subject.leftovers, Leftover::Kind::systemFile);
    const QString name = IsolatedText::name(text(subject.app.name));
    const QString count = QString::number(counted);
    if (subject.removingApp) {
        if (counted == 0) return name + tr(" in den Papierkorb legen?");
        if (counted == 1)
            return name + (system ? tr(" und einen gewählten Rest entfernen?")
                                  : tr(" und einen gewählten Rest in den Papierkorb legen?"));
        return name + tr(" und ") + count +
               (system ? tr(" gewählte Reste entfernen?") : tr(" gewählte Reste in den Papierkorb legen?"));
    }
    if (counted == 1)
        return name + (system ? tr(" zurücksetzen und einen gewählten Rest entfernen?")
                              : tr(" zurücksetzen und einen gewählten Rest in den Papierkorb legen?"));
    return name + tr(" zurücksetzen und ") + count +
           (system ? tr(" gewählte Reste entfernen?") : tr(" gewählte Reste in den Papierkorb legen?"));
}

// The parts appear in the order they are pushed and are joined with spaces, so each must read as
// complete sentences. The system note is added without a condition, which means the message is
// never empty.
std::vector<QString> messageParts(const Subject& subject, const Prepared& prepared, bool viaHelper) {
    const std::string& name = subject.app.name;
    const QString shownName = IsolatedText::name(text(name));
    std::vector<QString> parts;
    if (subject.removingApp && subject.vendor)
        parts.push_back(text(subject.vendor->notice(name, false, FinderTrash::restartAfterCancel())));
    if (!subject.removingApp)
        parts.push_back(
            shownName +
            tr(" bleibt installiert und startet beim nächsten Mal ohne die entfernten Einstellungen "
               "und Daten."));
    if (prepared.cask)
        if (auto note = caskNote(*prepared.cask, name)) parts.push_back(*note);
    if (any(subject.leftovers, [](const Leftover& l) { return l.isExperimental; }))
        parts.push_back(tr("Darunter sind experimentell gefundene Ordner, die auch anderen Programmen dienen "
                           "können."));
    if (any(subject.leftovers, [](const Leftover& l) { return l.isBrowserProfile; }))
        parts.push_back(
            tr("Darunter ist ein Browserprofil: Passwörter, Verlauf, Lesezeichen und Erweiterungen "
               "darin gehen mit."));
    // User and system stops are merged so that one note covers both.
    std::vector<LaunchItem> stopped;
    for (const ShownStop& shown : prepared.userStops)
        stopped.push_back(shown.stop.item);
    // Read from the plan instead of the leftovers, so the note names the system stops the plan
    // really carries.
    for (const PromisedStop& stop : prepared.plan.stops)
        stopped.push_back(stop.item);
    if (auto note = launchItemStopNote(stopped)) parts.push_back(*note);
    if (hasKind(subject.leftovers, Leftover::Kind::loginItem))
        parts.push_back(tr("Das Anmeldeobjekt von ") + shownName + tr(" wird danach entfernt."));
    if (hasKind(subject.leftovers, Leftover::Kind::dockTile))
        parts.push_back(tr("Das Symbol von ") + shownName +
                        tr(" wird danach aus dem Dock entfernt; das Dock startet dafür kurz neu."));
    parts.push_back(systemNote(systemItems(subject.leftovers), viaHelper));
    return parts;
}

// Lists user stops, the Dock command, Homebrew and the system command in that order, each only if
// it applies. With none of them the list is empty and the sheet gets no command.
std::vector<QString> commandLines(const Subject& subject, const Prepared& prepared) {
    std::vector<QString> lines;
    if (auto stops = stopCommands(prepared.userStops)) lines.push_back(*stops);
    if (hasKind(subject.leftovers, Leftover::Kind::dockTile))
        lines.push_back(text(DockTiles::shownCommand()));
    // A refused cask may still have a command. caskNote offers it for the Terminal, but it doesn't
    // belong among the commands of this removal.
    if (prepared.cask && !prepared.cask->refusal)
        if (auto brew = prepared.cask->command()) lines.push_back(text(brew->commandLine()));
    if (prepared.plan.command) lines.push_back(text(*prepared.plan.command));
    return lines;
}

// One system item is enough for the longer title, because that part can't be restored from the
// Trash.
QString confirmButtonTitle(const std::vector<ScanItem>& systemItems, bool removingApp) {
    if (systemItems.empty()) return removingApp ? tr("Deinstallieren") : tr("Zurücksetzen");
    return removingApp ? tr("Deinstallieren, Systemobjekte endgültig löschen")
                       : tr("Zurücksetzen, Systemobjekte endgültig löschen");
}

// Count and size cover the system items alone: two items of 1000 and 500 bytes are announced as
// two objects with 1500 bytes in total. Without system items, the note promises that everything
// can be restored from the Trash.
QString systemNote(const std::vector<ScanItem>& systemItems, bool viaHelper) {
    if (systemItems.empty()) return tr("Alles lässt sich aus dem Papierkorb wiederherstellen.");
    std::int64_t size = 0;
    for (const ScanItem& item : systemItems)
        size += item.size();
    // The pointer from c_str holds only until this full expression ends, which suffices because tr
    // copies the text into a QString.
    return QStringList{tr("Objekte aus Systemordnern, hier ") +
                           objects(static_cast<qint64>(systemItems.size())) + tr(" mit ") +
                           text(formattedBytes(size)) + tr(", werden endgültig gelöscht."),
                       tr(AdminPrompt::note(AdminPrompt::Count::once, viaHelper).c_str()),
                       tr("Diese Objekte lassen sich nicht wiederherstellen. Alles andere kommt in den "
                          "Papierkorb.")}
        .join(QLatin1Char(' '));
}

// Without a command there is nothing to say about Homebrew, so no note appears. The refusal must
// be tested before the steps: a refused cask that has steps would otherwise be described as if
// Homebrew were going to run them. Steps are joined with semicolons, so "a" and "b" read "a; b".
std::optional<QString> caskNote(const CaskUninstall& cask, const std::string& appName) {
    const std::optional<CommandAction> action = cask.command();
    if (!action) return std::nullopt;
    const QString name = IsolatedText::name(text(appName));
    if (cask.refusal)
        return name + tr(" wurde mit Homebrew installiert. Kestrane ruft Homebrew dafür nicht auf: ") +
               text(*cask.refusal) + tr(" Austragen im Terminal mit: ") + text(action->commandLine());
    if (!cask.steps.empty()) {
        QStringList steps;
        for (const std::string& step : cask.steps)
            steps << text(step);
        return name +
               tr(" wurde mit Homebrew installiert. Liegt die App im Papierkorb, trägt Homebrew sie aus und "
                  "führt die Schritte des Casks aus: ") +
               steps.join(QStringLiteral("; ")) + tr(". Die gewählten Reste entfernt Kestrane selbst.");
    }
    return name +
           tr(" wurde mit Homebrew installiert. Liegt die App im Papierkorb, trägt Homebrew sie aus. Die "
              "gewählten Reste entfernt Kestrane selbst.");
}

// Gives a value in just the cases where commandLines lists the Homebrew command: a cask, no
// refusal and a command. Both conditions must change together, or the sheet would show something
// other than what is handed to the removal.
std::optional<ScanContextRemoval::ForgettingCask> forgetting(const std::filesystem::path& app,
                                                             const std::optional<CaskUninstall>& cask) {
    if (!cask || cask->refusal) return std::nullopt;
    std::optional<CommandAction> action = cask->command();
    if (!action) return std::nullopt;
    return ScanContextRemoval::ForgettingCask{app, std::move(*action), cask->apps};
}

Confirmation confirmation(const Subject& subject, const Prepared& prepared, bool viaHelper) {
    QStringList message;
    for (const QString& part : messageParts(subject, prepared, viaHelper))
        message << part;
    QStringList command;
    for (const QString& line : commandLines(subject, prepared))
        command << line;
    // Message parts run on as one paragraph, while commands get a line each. No commands means
    // nullopt, not an empty string, so the two cases stay distinct.
    return Confirmation(title(subject), message.join(QLatin1Char(' ')),
                        command.isEmpty() ? std::nullopt
                                          : std::optional<QString>(command.join(QLatin1Char('\n'))),
                        confirmButtonTitle(systemItems(subject.leftovers), subject.removingApp), true);
}

} // namespace kestrane::ui::UninstallConfirmation
