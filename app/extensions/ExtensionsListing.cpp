/*
 * Flattens a scan into the list of elements the page draws and, beside it, a map from button keys
 * to the actions they request. of() walks the sections in page order and lets Builder append
 * titles, notes and rows, so the order of calls is the order on screen. For a row, login(),
 * background(), appExtension() and plugin() choose texts and buttons, and row() writes both
 * halves: the view gets only the key, while the full action stays in the map. Nothing is carried
 * out here.
 */
#include "app/extensions/ExtensionsListing.h"

#include "app/kit/EngineText.h"
#include "engine/cleanup/ScanContextExtensions.h"

#include <QCoreApplication>
#include <QUrl>
#include <system_error>

namespace kestrane::ui {

namespace {

namespace fs = std::filesystem;
using Entry = ExtensionsScan::BackgroundEntry;

// The strings belong to the translation context "ExtensionsView", not to the one used for the
// confirmations, so a text needed in both places needs an entry in each.
QString viewText(const char* text) {
    return QCoreApplication::translate("ExtensionsView", text);
}

// The same rule as in programExists(): a dangling link counts as present, and a lookup that fails
// counts as absent.
bool present(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

// Collects one listing. It refers to the context without owning it, so it may live only as long as
// the call to of() that creates it.
struct Builder {
    const HeldContext& context;
    ExtensionsListing listing;

    void title(const QString& title) {
        listing.elements.append(QVariantMap{{"kind", "title"}, {"title", title}});
    }
    // attention is set when a list could not be read; empty lists and general hints pass false.
    void note(const QString& note, bool attention) {
        listing.elements.append(QVariantMap{{"kind", "note"}, {"text", note}, {"attention", attention}});
    }
    QString shown(const fs::path& path) const { return text(context.places().displayPath(path)); }

    // name is the stable, untranslated part of the button's key, so it has to be unique within its
    // row.
    struct Button {
        QString title;
        QString name;
        ExtensionAction action;
    };
    void row(const QString& id, const QString& symbol, bool warning, const QString& name, bool isOff,
             const QString& detail, const std::optional<QString>& note, const std::optional<fs::path>& url,
             std::vector<Button> buttons) {
        QVariantList controls;
        for (auto& button : buttons) {
            // For the id "com.example.tool" and the button "switchOff" the key is
            // "com.example.tool|switchOff" and the control's name
            // "extensions.switchOff.com.example.tool". Ids have to differ between rows, since rows
            // of all sections share one map of actions.
            const QString key = id + QLatin1Char('|') + button.name;
            controls.append(QVariantMap{{"title", button.title},
                                        {"name", QStringLiteral("extensions.%1.%2").arg(button.name, id)},
                                        {"key", key}});
            // The action is moved out of the button, which is a copy owned by this call; its title
            // and name have been used by then.
            listing.actions.insert_or_assign(key, std::move(button.action));
        }
        // Offers the file only if it is there now; otherwise the row gets an empty address. The
        // test for a path has to come first because present() dereferences it.
        const bool revealable = url && present(*url);
        listing.elements.append(QVariantMap{
            {"kind", "row"},
            {"id", id},
            {"symbol", symbol},
            {"warning", warning},
            {"name", name},
            {"isOff", isOff},
            {"detail", detail},
            {"hasNote", note.has_value()},
            {"note", note.value_or(QString())},
            {"url", revealable ? QUrl::fromLocalFile(text(url->string())) : QUrl()},
            {"revealable", revealable},
            {"buttons", controls},
        });
    }

    void login(const ExtensionsScan::LoginEntry& entry) {
        const LoginItem& item = entry.item;
        const bool exists = programExists(item);
        QString detail;
        if (exists) {
            detail = shown(*item.path);
            if (item.hidden) detail += QStringLiteral(" - ") + viewText("öffnet ausgeblendet");
        } else {
            // Reached with a path whose file is gone, or with no path at all; in the second case
            // the name is all there is to show.
            detail = viewText("Programm fehlt: ") + (item.path ? shown(*item.path) : text(item.name));
        }
        std::vector<Button> buttons;
        // The path decides here, not whether the file exists: an enabled item with a path can be
        // switched off even if its program is gone, and only one without a path is offered plain
        // removal.
        if (entry.isEnabled) {
            if (item.path)
                buttons.push_back(
                    {viewText("Ausschalten"), "switchOff", {ExtensionAction::SetLogin{item, false}}});
            else
                buttons.push_back(
                    {viewText("Entfernen"), "remove", {ExtensionAction::RemoveMissingLogin{item}}});
        } else {
            // Switching on needs a program that exists, while forgetting is offered either way. A
            // switched-off item therefore has two buttons if its program is there and one if it is
            // missing.
            if (exists)
                buttons.push_back(
                    {viewText("Einschalten"), "switchOn", {ExtensionAction::SetLogin{item, true}}});
            buttons.push_back(
                {viewText("Aus der Liste nehmen"), "forget", {ExtensionAction::ForgetLogin{item}}});
        }
        row(text(entry.id()), exists ? "person.crop.circle.badge.checkmark" : "exclamationmark.triangle.fill",
            !exists, text(item.name), !entry.isEnabled, detail, std::nullopt,
            item.path ? std::optional<fs::path>(*item.path) : std::nullopt, std::move(buttons));
    }

    std::optional<QString> backgroundNote(const Entry& entry) const {
        const LaunchItem& item = entry.item;
        // The first matching reason is the only one shown. With a read error the refusal is
        // skipped, because the row's detail already carries the error; an incomplete refusal is
        // not shown either.
        if (entry.refusal && !entry.refusal->isIncomplete() && !item.readError)
            return text(entry.refusal->message());
        if (entry.isDuplicate)
            return viewText(
                "Dieses Label steht in mehreren Dateien; ein Schalter träfe alle, deshalb gibt es keinen.");
        // Comes after the duplicate check, so a foreign job whose label also stands in several
        // files shows only the sentence about the duplicate.
        if (entry.ownership.kind == JobOwnership::Kind::foreign)
            return text(ScanContextExtensions::foreignSource(*context, entry.ownership.path)) +
                   QLatin1Char(' ') + viewText("Kestrane schaltet und stoppt es deshalb nicht.");
        if (const auto problem = item.sessionProblem()) return text(*problem);
        return std::nullopt;
    }

    void background(const Entry& entry) {
        const LaunchItem& item = entry.item;
        const bool warning = item.readError.has_value() || item.isBroken;
        // The qualification is needed: inside Builder the plain name title would find the member
        // that appends a heading.
        QString detail = text(kestrane::title(item.scope)) + QStringLiteral(" - ");
        // A read error comes first because it replaces what would be said about the program. The
        // words "Programm fehlt" are added only if the item is broken and names a program.
        if (item.readError)
            detail += text(*item.readError);
        else if (item.program)
            detail += (item.isBroken ? viewText("Programm fehlt: ") : QString()) + shown(*item.program);
        else
            detail += viewText("ohne Programmangabe");
        std::vector<Button> buttons;
        // Without a known state there is no direction to offer, so an entry whose isDisabled is
        // empty gets no switch even if canSwitch() holds.
        if (entry.canSwitch() && entry.isDisabled) {
            // The button asks for the opposite of the present state, so off doubles as the new
            // enabled value: a disabled job gives "Einschalten" and SetBackground with enabled
            // true.
            const bool off = *entry.isDisabled;
            buttons.push_back({off ? viewText("Einschalten") : viewText("Ausschalten"),
                               off ? "switchOn" : "switchOff",
                               {ExtensionAction::SetBackground{entry, off}}});
        }
        buttons.push_back({viewText("Entfernen"), "remove", {ExtensionAction::RemoveBackground{entry}}});
        // The file's path serves as id instead of the label, since one label can stand in several
        // files and their keys would collide. An unknown state is drawn as not switched off.
        row(text(item.url.string()), warning ? "exclamationmark.triangle.fill" : "gearshape", warning,
            text(item.label), entry.isDisabled.value_or(false), detail, backgroundNote(entry), item.url,
            std::move(buttons));
    }

    void appExtension(const AppExtension& extension) {
        QString detail;
        if (extension.parentName) detail = text(*extension.parentName) + QStringLiteral(" - ");
        detail += text(extension.pointTitle());
        if (extension.election == AppExtension::Election::unset)
            detail += QStringLiteral(" - ") + viewText("Voreinstellung von macOS");
        // Only an explicit ignore counts as off. An extension left at the default is drawn as on,
        // offers "Ausschalten" and says in its detail that macOS decides.
        const bool off = extension.election == AppExtension::Election::ignore;
        row(text(extension.bundleID), "puzzlepiece.extension", false, text(extension.displayName), off,
            detail, std::nullopt, fs::path(extension.path),
            {{off ? viewText("Einschalten") : viewText("Ausschalten"),
              off ? "switchOn" : "switchOff",
              {ExtensionAction::SetAppExtension{extension, off}}}});
    }

    void plugin(const PluginItem& plugin) {
        const QString detail =
            text(PluginItem::title(plugin.kind)) + QStringLiteral(" - ") +
            (plugin.isSystem ? viewText("für alle Benutzer") : viewText("für diesen Benutzer"));
        const bool on = plugin.isEnabled;
        // Both the isOff flag and the requested state are the negation of on, the first describing
        // the row and the second what the button would bring about.
        row(text(plugin.url.string()), "powerplug", false, text(plugin.name()), !on, detail, std::nullopt,
            plugin.url,
            {{on ? viewText("Ausschalten") : viewText("Einschalten"),
              on ? "switchOff" : "switchOn",
              {ExtensionAction::SetPlugin{plugin, !on}}},
             {viewText("Entfernen"), "remove", {ExtensionAction::RemovePlugin{plugin}}}});
    }
};

} // namespace

ExtensionsListing ExtensionsListing::of(const ExtensionsScan& scan, const HeldContext& context,
                                        const fs::path& disabledListFile) {
    Builder build{context, {}};

    build.title(viewText("Anmeldeobjekte"));
    // An unreadable list is reported as such and not also as empty, which would claim more than is
    // known. The loop below runs in either case and adds whatever the scan holds.
    if (scan.loginItemsUnreadable)
        build.note(viewText("Die Anmeldeobjekte ließen sich nicht lesen."), true);
    else if (scan.loginItems.empty())
        build.note(viewText("Keine Anmeldeobjekte."), false);
    for (const auto& entry : scan.loginItems)
        build.login(entry);
    if (const auto& problem = scan.disabledLoginItemsProblem) {
        const QString key = QStringLiteral("setAsideLoginList");
        // The action is registered only if the list can be set aside, but the element carries the
        // key regardless. A request with an unregistered key finds no action in the model and ends
        // there.
        if (problem->canBeSetAside())
            build.listing.actions.insert_or_assign(
                key, ExtensionAction{ExtensionAction::SetAsideLoginList{disabledListFile}});
        build.listing.elements.append(QVariantMap{
            {"kind", "problem"},
            {"text",
             text(problem->what()) + QLatin1Char(' ') + viewText("Datei: ") + build.shown(disabledListFile)},
            {"url", QUrl::fromLocalFile(text(disabledListFile.string()))},
            {"canSetAside", problem->canBeSetAside()},
            {"key", key},
        });
    }
    // Here a program that asks to start at login (itself or through the desktop's background
    // portal) gets an autostart entry, which is one of the rows above.
    build.note(
        viewText("Programme, die sich selbst für den Start bei der Anmeldung eintragen, legen dafür einen "
                 "Autostart-Eintrag an; auch er steht in dieser Liste."),
        false);

    build.title(viewText("Hintergrundobjekte (LaunchAgents und LaunchDaemons)"));
    // The lock is an element of its own above the rows and does not replace them; the entries
    // still follow.
    if (scan.launchctlLocked)
        build.listing.elements.append(QVariantMap{{"kind", "lock"}, {"text", text(*scan.launchctlLocked)}});
    if (scan.backgroundItems.empty()) build.note(viewText("Keine Hintergrundobjekte."), false);
    for (const auto& entry : scan.backgroundItems)
        build.background(entry);

    build.title(viewText("App-Erweiterungen"));
    if (scan.appExtensionsUnreadable)
        build.note(viewText("Die App-Erweiterungen ließen sich nicht lesen."), true);
    else if (scan.appExtensions.empty())
        build.note(viewText("Keine App-Erweiterungen anderer Hersteller."), false);
    for (const auto& extension : scan.appExtensions)
        build.appExtension(extension);

    build.title(viewText("Plug-ins und Systemeinstellungs-Bereiche"));
    if (scan.plugins.empty()) build.note(viewText("Keine Plug-ins."), false);
    for (const auto& plugin : scan.plugins)
        build.plugin(plugin);

    // The move is needed because listing is a member of a local object, and returning a member
    // would copy it.
    return std::move(build.listing);
}

} // namespace kestrane::ui
