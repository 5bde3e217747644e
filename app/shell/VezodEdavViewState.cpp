/*
 * Condenses the workspace's models into one QVariantMap that QML reads as state. Signals from the
 * clean-up, run, updates and protection models, and a settings observer, lead to update(), which
 * has compute() build the whole map anew and announces it only when it differs. compute() works
 * out the area figures first, because the caption, the bar button and the left column depend on
 * whether every area has a result; the junk model's part follows. The start, cancel and dismiss
 * calls only pass on to the models, and their effect comes back through the same signals.
 */
#include "app/shell/VezodEdavViewState.h"

#include "app/cleanup/CleanupModel.h"
#include "app/core/settings/AppSettings.h"
#include "app/kit/Counts.h"
#include "app/kit/ResultBanner.h"
#include "app/shell/SidebarAreas.h"
#include "app/shell/VezodEdavRun.h"
#include "app/shell/Workspace.h"
#include "engine/foundation/ByteCount.h"

#include <QLocale>
#include <algorithm>

namespace kestrane::ui {
namespace {

QString bytes(std::int64_t count) {
    return QString::fromStdString(formattedBytes(count));
}

bool contains(const std::vector<AppArea>& list, AppArea area) {
    return std::find(list.begin(), list.end(), area) != list.end();
}

} // namespace

// Fills the state before a workspace is set, so a reader finds the "intro" column and an empty
// figure list from the start.
VezodEdavViewState::VezodEdavViewState(QObject* parent) : QObject(parent) {
    update();
}

// Qt drops the signal connections with this object, but the settings observer is registered by
// token and has to be taken back explicitly.
VezodEdavViewState::~VezodEdavViewState() {
    detach();
}

// Undoes what setWorkspace() registered. It may run repeatedly or with nothing registered, since
// the list is emptied and the token goes back to -1. It has to run while workspace_ still points
// at the old workspace, because the token belongs to that workspace's settings.
void VezodEdavViewState::detach() {
    for (const QMetaObject::Connection& connection : connections_)
        disconnect(connection);
    connections_.clear();
    // A workspace that is already gone took its settings observers' owner with it; the observer
    // holds this object weakly, so a left-over registration stays harmless.
    if (workspace_ && settingsToken_ >= 0) workspace_->settings().stopObserving(settingsToken_);
    settingsToken_ = -1;
}

// Null is a valid argument: the old workspace is detached and update() falls back to the state
// without one. Setting the same workspace again changes nothing and emits nothing, so connections
// are not doubled.
void VezodEdavViewState::setWorkspace(Workspace* workspace) {
    if (workspace_ == workspace) return;
    detach();
    workspace_ = workspace;
    if (workspace != nullptr) {
        CleanupModel* junk = workspace->junk();
        // One change in a model may raise several of these signals. Each one recomputes the map,
        // and update() drops the results that come out equal.
        auto refresh = [this] { update(); };
        for (auto signal : {&CleanupModel::categoriesChanged, &CleanupModel::selectionChanged,
                            &CleanupModel::hasScannedChanged, &CleanupModel::lastResultChanged,
                            &CleanupModel::skippedCategoriesChanged})
            connections_.append(connect(junk, signal, this, refresh));
        // busyChanged is a JobModel signal, so its pointer type differs from those in the list
        // above, and a braced list in a range-for needs one common type.
        connections_.append(connect(junk, &JobModel::busyChanged, this, refresh));
        connections_.append(connect(workspace->vezodEdav(), &VezodEdavRun::runningChanged, this, refresh));
        connections_.append(connect(workspace->updates(), &UpdatesModel::reportChanged, this, refresh));
        ProtectionModel* protection = workspace->protection();
        for (auto signal : {&ProtectionModel::resultsChanged, &ProtectionModel::failureChanged})
            connections_.append(connect(protection, signal, this, refresh));
        connections_.append(connect(protection, &JobModel::busyChanged, this, refresh));
        // QPointers are cleared before destroyed() is emitted, so update() already sees no
        // workspace here and returns to the intro state.
        connections_.append(connect(workspace, &QObject::destroyed, this, refresh));
        QPointer<VezodEdavViewState> self(this);
        // The changed property is ignored: whichever setting is reported, the map is computed
        // afresh and compared.
        settingsToken_ = workspace->settings().observe([self](AppSettings::Property) {
            if (self) self->update();
        });
    }
    // Emitted before the recompute, so a handler of this signal still reads the previous
    // workspace's state; stateChanged follows if the new one differs.
    emit workspaceChanged();
    update();
}

void VezodEdavViewState::update() {
    QVariantMap next = compute();
    // Compared by value, with the nested figures included, so views are not refreshed for a change
    // that shows nowhere.
    if (next == state_) return;
    // Stored before the signal, so handlers that read state() get the new map.
    state_ = std::move(next);
    emit stateChanged();
}

// Takes area names, not titles. The full set gets a fixed sentence; a partial one is spelled out
// with the areas' titles.
QString VezodEdavViewState::scanIntro(const QStringList& areas) {
    QStringList full;
    for (AppArea area : VezodEdavRun::vezodEdavAreas())
        full.append(SidebarAreas::name(area));
    // List equality depends on order, so the caller has to pass the names in the order of
    // vezodEdavAreas(); the same areas in another order would get the spelled-out sentence.
    if (areas == full) {
        return areas.contains(SidebarAreas::name(AppArea::protection))
                   ? tr("Ein Scan prüft Müll, Bedrohungen und Updates. Entfernt wird erst, wenn du es "
                        "bestätigst.")
                   : tr("Ein Scan prüft Müll und Updates. Entfernt wird erst, wenn du es bestätigst.");
    }
    QStringList titles;
    for (const QString& area : areas)
        titles.append(SidebarAreas::title(area));
    // The separators and the word before the last title come from the default locale, not from the
    // translation in use.
    return tr("Ein Scan prüft: ") + QLocale().createSeparatedList(titles) +
           tr(". Entfernt wird erst, wenn du es bestätigst.");
}

namespace {

// The helpers here are free functions; passing their texts to the class's tr() keeps them in its
// translation context.
QString tr(const char* text) {
    return VezodEdavViewState::tr(text);
}

// One figure per area that runs, and whether every one of them has been scanned.
struct AreaFigures {
    QVariantList figures;
    QStringList areaNames;
    bool hasScanned = false;
};

// The updates figure: the last report's summary, and what could not be checked or else where the
// check looks.
struct Entry {
    bool isDone = false;
    QString value;
    QString detail;
    bool warns = false;
    // Narrower than warns: for protection, a mere gap sets warns alone, while a failure or a
    // threat sets both.
    bool valueWarns = false;
};

// Without a report the value is empty and isDone is false, but the detail already tells where the
// check looks. A report with a gap replaces that detail and sets warns.
Entry updatesEntry(const UpdatesModel& updates) {
    const auto& report = updates.report();
    Entry entry;
    entry.isDone = report.has_value();
    entry.value = report ? QString::fromStdString(report->summary()) : QString();
    const auto gap = report ? report->gapSummary() : std::nullopt;
    entry.detail = gap ? QString::fromStdString(*gap) : tr("App Store, Homebrew, Update-Feeds der Apps");
    entry.warns = gap.has_value();
    return entry;
}

// The protection figure: the threats found, or that the check failed; its detail names what
// stayed unchecked before the threats and hints.
Entry protectionEntry(const ProtectionModel& protection) {
    const std::size_t threats = protection.threats().size();
    const std::size_t hints = protection.hints().size();
    const bool failed = protection.failure().has_value();
    Entry entry;
    // A failed check counts as done. Otherwise one failure would hold back hasScanned for the
    // whole run, and the column would stay at the intro instead of showing the other areas'
    // results.
    entry.isDone = protection.hasScanned() || failed;
    // Failure is tested first, so a threat count is not shown beside it. Without one, 0, 1 and 3
    // threats give "Keine Funde", "1 Fund" and "3 Funde".
    entry.value = failed         ? tr("Nicht geprüft")
                  : threats == 0 ? tr("Keine Funde")
                  : threats == 1 ? tr("1 Fund")
                                 : QString::number(threats) + tr(" Funde");
    const QString hintText = hints == 1 ? tr("1 Hinweis") : QString::number(hints) + tr(" Hinweise");
    // The first case that applies wins. With 2 threats and 5 unchecked objects the value reads "2
    // Funde", while the detail speaks of the 5 unchecked objects and not of the threats.
    if (failed)
        entry.detail = *protection.failure();
    else if (protection.uncheckedCount() >= 1)
        entry.detail = objects(protection.uncheckedCount()) + tr(" nicht geprüft");
    else if (threats > 0)
        entry.detail = tr("Ansehen, bevor du entscheidest");
    else if (hints > 0)
        entry.detail = hintText + tr(" zum Ansehen");
    else
        entry.detail = tr("Geprüft mit ") + QString::number(protection.ruleCount()) + tr(" XProtect-Regeln");
    entry.warns = failed || threats > 0 || protection.gaps().has_value();
    entry.valueWarns = failed || threats > 0;
    return entry;
}

// Builds the figures in the order of areas; areaNames gets the same order, which scanIntro()
// relies on when it compares.
AreaFigures areaFigures(const std::vector<AppArea>& areas, const std::vector<AppArea>& runningAreas,
                        const CleanupModel& junk, const UpdatesModel& updates,
                        const ProtectionModel& protection, qint64 selectedCount, std::int64_t selectedSize) {
    AreaFigures out;
    // Starts true only when there is an area to check, since the loop can only lower it; without
    // this an empty list would count as fully scanned.
    out.hasScanned = !areas.empty();
    for (AppArea area : areas) {
        // Areas whose model this build lacks have no step, so they never reach this loop.
        Entry entry;
        // An area added to the run needs a branch here: without one it keeps the empty entry,
        // whose isDone is false, and hasScanned could not become true for the rest.
        if (area == AppArea::systemJunk)
            entry = {junk.hasScanned(), bytes(selectedSize), objects(selectedCount) + tr(" ausgewählt"),
                     false, false};
        else if (area == AppArea::updates)
            entry = updatesEntry(updates);
        else if (area == AppArea::protection)
            entry = protectionEntry(protection);
        const bool isDone = entry.isDone;
        const QString& value = entry.value;
        const QString& detail = entry.detail;
        out.hasScanned = out.hasScanned && isDone;
        const bool isRunning = contains(runningAreas, area);
        // During a rescan an area can have an earlier result and be running as well. It then has
        // isDone false in the map while "enabled" stays true, so the earlier result still counts
        // for that key.
        const bool shownDone = !isRunning && isDone;
        const QString name = SidebarAreas::name(area);
        out.areaNames.append(name);
        // The accessible value mirrors what is shown: value and detail once done, otherwise
        // whether the area is being checked or has not been checked yet.
        out.figures.append(QVariantMap{
            {QStringLiteral("module"), name},
            {QStringLiteral("label"), SidebarAreas::title(name)},
            {QStringLiteral("value"), value},
            {QStringLiteral("detail"), detail},
            {QStringLiteral("warns"), entry.warns},
            {QStringLiteral("valueWarns"), entry.valueWarns},
            {QStringLiteral("isDone"), shownDone},
            {QStringLiteral("enabled"), isDone},
            {QStringLiteral("accessibleValue"),
             shownDone ? value + QStringLiteral(", ") + detail
                       : (isRunning ? tr("Wird geprüft") : tr("Noch nicht geprüft"))},
        });
    }
    return out;
}

// Which of the left column's states holds, and its texts.
struct Column {
    QString column;
    QString title;
    QString text;
    bool offersList = false;
};

// What the run and the junk model say for the left column.
struct ColumnFacts {
    bool noAreas = false; // no area takes part
    bool running = false;
    bool hasScanned = false;
    bool coversJunk = false;
    bool nothingSelected = false;
    bool onlyJunkLeft = false; // the chosen areas are empty, but the junk area is not switched off
};

// Used when a finished scan covers junk but nothing is selected, which may mean cleaned up,
// unticked or nothing found.
Column nothingSelectedColumn(const CleanupModel& junk, const QString& resultsBelow) {
    Column out;
    out.column = QStringLiteral("nothingSelected");
    // A total of bytes over all found items, selected or not; it decides both the title and
    // whether the list is offered.
    std::int64_t found = 0;
    for (const ScanCategory& category : junk.vezodEdavCategories())
        for (const ScanItem& item : category.items)
            found += item.size();
    // A clean-up result comes before the total. If 3 MB were left unticked after one, the title is
    // "Aufgeräumt." while the text still offers those 3 MB.
    out.title = junk.lastResult() ? tr("Aufgeräumt.")
                : found > 0       ? tr("Nichts ausgewählt.")
                                  : tr("Kein Müll gefunden.");
    out.offersList = found > 0;
    out.text = found > 0
                   ? bytes(found) + tr(" sind gefunden, aber nicht ausgewählt. Unter \"Was genau?\" siehst "
                                       "du sie und wählst selbst.")
                   : resultsBelow;
    return out;
}

// The first matching branch wins. The four before the last one all require that nothing runs, so a
// running scan ends up at "intro" with "Einen Moment.", even when earlier results exist.
Column column(const ColumnFacts& facts, const CleanupModel& junk, const QStringList& areaNames) {
    Column out;
    const QString resultsBelow = tr("Die Ergebnisse stehen unten bei den Bereichen.");
    if (facts.noAreas && !facts.running) {
        out.column = QStringLiteral("areasOff");
        out.text = facts.onlyJunkLeft
                       ? tr("Für Vezod Edav ist nur der Systemmüll gewählt, und dort sind alle Kategorien "
                            "abgewählt. Wähle unter \"Scan\" einen weiteren Bereich oder eine Kategorie.")
                       : tr("Alle Bereiche für Vezod Edav sind in den Einstellungen abgewählt. Wähle unter "
                            "\"Scan\" mindestens einen Bereich.");
    } else if (facts.hasScanned && !facts.running && !facts.coversJunk) {
        // Tested before the selection, because an empty junk selection says nothing when junk was
        // not among the chosen areas.
        out.column = QStringLiteral("finished");
        out.title = tr("Fertig.");
        out.text = resultsBelow;
    } else if (facts.hasScanned && !facts.running && facts.nothingSelected) {
        out = nothingSelectedColumn(junk, resultsBelow);
    } else if (facts.hasScanned && !facts.running) {
        // Title and text stay empty here; the selected size is in the map's "headline" key.
        out.column = QStringLiteral("headline");
        out.offersList = true;
    } else {
        out.column = QStringLiteral("intro");
        out.title = facts.running ? tr("Einen Moment.") : tr("Dein Mac. Wie am ersten Tag.");
        out.text = VezodEdavViewState::scanIntro(areaNames);
    }
    return out;
}

// The parts of the state the junk model's selection and last result give.
void addJunkState(QVariantMap& out, const CleanupModel& junk, bool nothingSelected,
                  const Workspace& workspace) {
    // The no-break space keeps the dash from starting a line.
    out[QStringLiteral("sentenceTail")] =
        junk.selectedSystemItems().empty()
            ? tr("\u00A0- und alles zuerst in den Papierkorb.")
            : tr("\u00A0- Objekte aus Systemordnern werden dabei endgültig gelöscht.");
    // Needs both selections: the model's own, and the one from vezodEdavSelected() that
    // nothingSelected stands for.
    out[QStringLiteral("canClean")] =
        !junk.selected().empty() && !junk.isBusy() && !junk.includesNothing() && !nothingSelected;
    // Not final: compute() may still set this to false for the protection model.
    out[QStringLiteral("canScan")] = !junk.isActing();
    out[QStringLiteral("hasResult")] = junk.lastResult().has_value();
    out[QStringLiteral("banner")] = junk.lastResult()
                                        ? ResultBanner::content(*junk.lastResult(), workspace.places().home)
                                        : QVariantMap();
    out[QStringLiteral("skipped")] =
        junk.skippedCategories().isEmpty()
            ? QString()
            : tr("Übersprungen: ") + junk.skippedCategories().join(QStringLiteral("; "));
}

} // namespace

// Reads the models and changes nothing. Without a workspace only "column" and "figures" are set,
// so readers have to cope with the other keys being absent.
QVariantMap VezodEdavViewState::compute() const {
    QVariantMap out;
    if (!workspace_) {
        out[QStringLiteral("column")] = QStringLiteral("intro");
        out[QStringLiteral("figures")] = QVariantList();
        return out;
    }
    const Workspace& workspace = *workspace_;
    const CleanupModel& junk = *workspace.junk();
    const VezodEdavRun& run = *workspace.vezodEdav();
    const AppSettings& settings = workspace.settings();

    // Only areas whose check this build has take part; the others are named as not yet available.
    const std::vector<AppArea> areas = run.areas();
    // The settings' choice, which can differ from the areas that run: the figures follow areas,
    // while coversJunk and onlyJunkLeft follow this list.
    const std::vector<AppArea> chosen = settings.vezodEdavAreas();
    const std::vector<AppArea>& runningAreas = run.running();
    const bool running = !runningAreas.empty();

    const auto vezodEdavSelected = junk.vezodEdavSelected();
    const std::int64_t selectedSize = junk.vezodEdavSelectedSize();

    const ProtectionModel& protection = *workspace.protection();
    const AreaFigures figures = areaFigures(areas, runningAreas, junk, *workspace.updates(), protection,
                                            qint64(vezodEdavSelected.size()), selectedSize);

    QString caption;
    // Running comes first, since an earlier result can keep hasScanned true during a rescan. With
    // several areas running, only the first is named.
    if (running)
        caption = VezodEdavRun::stepText(runningAreas.front());
    else if (figures.hasScanned)
        caption = tr("Scan abgeschlossen");
    else
        caption = tr("Bereit für den Scan");

    ColumnFacts facts;
    facts.noAreas = areas.empty();
    facts.running = running;
    facts.hasScanned = figures.hasScanned;
    facts.coversJunk = contains(chosen, AppArea::systemJunk);
    facts.nothingSelected = vezodEdavSelected.empty();
    // The choice is empty although junk is not among the disabled areas, so it dropped out for a
    // reason other than its own switch; column() then points to its categories as well.
    facts.onlyJunkLeft = chosen.empty() && !settings.disabledVezodEdavAreas().contains(AppArea::systemJunk);
    const Column left = column(facts, junk, figures.areaNames);

    // Stays empty when nothing runs and some area still lacks a result.
    QString barButton;
    if (running)
        barButton = QStringLiteral("cancel");
    else if (figures.hasScanned)
        barButton = QStringLiteral("rescan");

    out[QStringLiteral("running")] = running;
    out[QStringLiteral("caption")] = caption;
    out[QStringLiteral("column")] = left.column;
    out[QStringLiteral("title")] = left.title;
    out[QStringLiteral("text")] = left.text;
    out[QStringLiteral("offersList")] = left.offersList;
    out[QStringLiteral("headline")] = bytes(selectedSize);
    out[QStringLiteral("barButton")] = barButton;
    out[QStringLiteral("figures")] = figures.figures;
    // Has to precede the protection check below: this call writes "canScan" and would overwrite
    // the false set there.
    addJunkState(out, junk, vezodEdavSelected.empty(), workspace);
    // A removal or reset on the protection screen holds the scan back as well.
    if (protection.isActing()) out[QStringLiteral("canScan")] = false;
    return out;
}

// Does nothing without a workspace. The state is not touched here; it changes when the run reports
// runningChanged.
void VezodEdavViewState::startScan() {
    if (workspace_) workspace_->vezodEdav()->start();
}

void VezodEdavViewState::cancelScan() {
    if (workspace_) workspace_->vezodEdav()->cancel();
}

void VezodEdavViewState::dismissResult() {
    if (workspace_) workspace_->junk()->dismissResult();
}

} // namespace kestrane::ui
