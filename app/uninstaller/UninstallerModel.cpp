/*
 * Holds the installed apps, the selected one and its leftovers, and turns them into rows and texts
 * for the view. A load reads an AppListing off the GUI thread, store filters it into apps_, and
 * measureTotals then fills in the sizes. Selecting an app starts a second background search whose
 * answer fills choice_, the vendor data and the app's total. Changes are announced by signals once
 * the members are set. While the job is acting, select and ignore do nothing, so the selection
 * stays as the running action found it.
 */
#include "app/uninstaller/UninstallerModel.h"

#include "app/core/IgnoreList.h"
#include "app/core/settings/AppSettings.h"
#include "app/kit/AppIcon.h"
#include "app/kit/Counts.h"
#include "app/kit/EngineText.h"
#include "app/kit/FullDiskAccessProbe.h"
#include "app/kit/IsolatedText.h"
#include "app/kit/RunningAppsSource.h"
#include "engine/cleanup/FinderTrash.h"
#include "engine/cleanup/ScanContext.h"
#include "engine/extensions/ExtensionSystem.h"
#include "engine/foundation/ByteCount.h"
#include "engine/foundation/UnicodeText.h"

#include <QPointer>
#include <QUrl>
#include <algorithm>
#include <tuple>

namespace kestrane::ui {

namespace fs = std::filesystem;

namespace {

// Compares in lower case and with the closing dot: "com.Apple.Mail" counts, "com.applesoft.tool"
// does not.
bool isAppleApp(const InstalledApp& app) {
    return UnicodeText::lower(app.bundleID).starts_with("com.apple.");
}

} // namespace

UninstallerModel::UninstallerModel(UninstallerContext context, RunningAppsSource* running,
                                   std::optional<IgnoreScope> ignore, HidesAppleApps hidesAppleApps,
                                   AppSettings* settings, QObject* parent)
    : JobModel(parent), context_(std::move(context)), running_(running), ignore_(std::move(ignore)),
      hidesAppleApps_(std::move(hidesAppleApps)), settings_(settings) {
    // A scope without a list is dropped here, so later code needs to test only ignore_ before it
    // uses the list. The fallbacks below likewise spare isLeftOut and the running checks a test
    // for a missing function or source.
    if (ignore_ && ignore_->list == nullptr) ignore_.reset();
    if (!hidesAppleApps_) hidesAppleApps_ = [] { return false; };
    // The replacement gets this model as its QObject parent and is deleted with it; a source
    // passed in is not taken over here.
    if (running_ == nullptr) running_ = new RunningAppsSource(context_.held(), this);
    QPointer<UninstallerModel> self(this);
    // A fresh scan takes down the banner of the last removal.
    job().setOnFreshScan([self] {
        if (self) self->setLastResult(std::nullopt);
    });
    connectOrphanJob();
}

UninstallerModel::~UninstallerModel() = default;

// --- Load ---

ScanJob::Scan UninstallerModel::loadAction() {
    QPointer<UninstallerModel> self(this);
    return [self](std::stop_token stop, ScanJob::Done done) {
        if (!self) return done();
        self->runLoad(std::move(stop), std::move(done));
    };
}

ScanJob::Scan UninstallerModel::reloadAction() {
    QPointer<UninstallerModel> self(this);
    return [self](std::stop_token stop, ScanJob::Done done) {
        if (!self) return done();
        // Loads the list first and then selects the same app again, so its leftovers are searched
        // with the new listing. The mode is carried over by passing the negation of removesApp as
        // keepingApp. A stop request, or a selection lost in the load, ends it without a second
        // search.
        self->runLoad(stop, [self, stop, done] {
            if (!self || stop.stop_requested() || !self->selectedApp()) return done();
            self->select(self->selectedApp(), !self->removesApp(), done);
        });
    };
}

void UninstallerModel::load() {
    job().start(loadAction());
}

void UninstallerModel::reload() {
    job().start(reloadAction());
}

void UninstallerModel::runLoad(std::stop_token stop, std::function<void()> done) {
    auto work = [context = context_, stop] { return AppListing::read(context, stop); };
    offThread(std::move(work), [this, stop, done = std::move(done)](std::optional<AppListing> loaded) {
        // A stopped or failed read keeps the old list in place, but done still has to run so that
        // the caller can finish.
        if (stop.stop_requested() || !loaded) return done();
        store(std::move(*loaded));
        done();
    });
}

bool UninstallerModel::isLeftOut(const InstalledApp& app) const {
    // The ignore list is asked first; the setting for Apple's apps matters only for bundle IDs
    // with that prefix. The setting is read on each call, so a change takes effect at the next
    // filtering.
    if (ignore_ && ignore_->list->ignoresBundleID(app.bundleID, ignore_->area)) return true;
    return isAppleApp(app) && hidesAppleApps_();
}

void UninstallerModel::store(AppListing loaded) {
    listing_ = std::move(loaded);
    apps_.clear();
    for (const InstalledApp& app : listing_.scanned)
        if (!isLeftOut(app)) apps_.push_back(app);
    // An app that is no longer listed, whether it is gone or now left out, loses its selection.
    // During an action it is kept.
    if (selectedApp() && std::find(apps_.begin(), apps_.end(), *selectedApp()) == apps_.end() &&
        !job().isActing())
        select(std::nullopt, false);
    hasLoaded_ = true;
    emit appsChanged();
    // An orphan search is repeated only if one was made before; a first load does not start it.
    if (hasSearchedOrphans_) orphanJob_.start(orphanSearch());
    measureTotals();
}

// --- Totals ---

void UninstallerModel::measureTotals() {
    // Old totals are cleared and announced before the check, so without full disk access or
    // without apps the view shows no outdated sums.
    totals_.clear();
    emit totalsChanged();
    if (!FullDiskAccessProbe::isGranted(context_.places().home) || apps_.empty()) return;
    QPointer<UninstallerModel> self(this);
    totals_.measure(context_.leftoverFinder(), apps_, listing_, posting(), [self] {
        if (self) emit self->totalsChanged();
    });
    // The snapshot served this measurement; a later one of the same load reads afresh.
    listing_.snapshot.reset();
}

std::optional<std::string> UninstallerModel::replacedHint(const InstalledApp& app) const {
    return listing_.replacedHint(app);
}

std::optional<std::string> UninstallerModel::replacedDetail(const InstalledApp& app) const {
    const auto hint = replacedHint(app);
    if (!hint) return std::nullopt;
    return *hint + ". Brauchst du dieses Programm nicht mehr, kannst du es deinstallieren.";
}

// --- Selection ---

void UninstallerModel::select(std::optional<InstalledApp> app, bool keepingApp, std::function<void()> then) {
    // A refused selection still calls then, since callers such as the reload wait for it before
    // they report that they are done.
    if (job().isActing()) {
        if (then) then();
        return;
    }
    // Numbers each search so that a late answer can be recognised. If one app starts run 4 and
    // another run 5 before the first answer arrives, the first finds selectRun_ at 5 and is
    // discarded.
    const std::uint64_t run = ++selectRun_;
    choice_.start(app, keepingApp);
    vendorUninstall_.reset();
    message_.reset();
    emit selectionChanged();
    // Stays true until the answer of this run arrives, which keeps canStart false while the
    // leftovers are incomplete. Without an app there is no search, so it is false at once.
    isFindingLeftovers_ = app.has_value();
    emit leftoversChanged();
    if (!app) {
        if (then) then();
        return;
    }
    LeftoverFinder finder = context_.leftoverFinder();
    finder.searchesHomeFolders = searchesHomeFolders();
    // The work takes copies of the listing's values, because a load may replace listing_ on the
    // GUI thread while the search is running.
    auto work = [finder = std::move(finder), app = *app, ids = listing_.bundleIDs,
                 locations = listing_.locations, namesakes = listing_.namesakes,
                 folders = context_.places().appFolders, system = context_.extensionSystem(),
                 finderAnswers = (*context_).finderAnswers]() {
        const auto copies = AppCatalog::copies(app, locations);
        const auto same = namesakes ? AppCatalog::namesakes(app, *namesakes) : std::vector<fs::path>{};
        std::vector<Leftover> found = finder.leftovers(app, ids, copies, same);
        // Login item and Dock tile are looked up only where an extension system exists; otherwise
        // the list holds just what the finder returned.
        if (system) {
            if (auto login = LeftoverFinder::loginItem(app, system->loginItems())) found.push_back(*login);
            if (auto tile = LeftoverFinder::dockTile(app, system->dockPreferences())) found.push_back(*tile);
        }
        // An unset finderAnswers function counts as no answer, so it yields false.
        return std::tuple(std::move(found), AppCatalog::vendorUninstall(app.url, app.name, folders),
                          finderAnswers && finderAnswers());
    };
    offThread(std::move(work), [this, run, app = *app, then = std::move(then)](auto result) {
        // Besides the run number the app itself is compared, because the selection can also be
        // dropped without a new run, as uninstall does through choice_.drop. Nothing is stored
        // then, but then is still called.
        if (selectRun_ != run || selectedApp() != app) {
            if (then) then();
            return;
        }
        std::vector<Leftover> found;
        // A search without a result counts as one with no leftovers: the vendor data stays empty
        // from the reset above, and finderAnswers_ keeps its earlier value.
        if (result) {
            found = std::move(std::get<0>(*result));
            vendorUninstall_ = std::move(std::get<1>(*result));
            finderAnswers_ = std::get<2>(*result);
        }
        totals_.set(app.bundleID, AppTotals::total(app, found));
        choice_.found(std::move(found), listing_.labels);
        isFindingLeftovers_ = false;
        emit totalsChanged();
        emit leftoversChanged();
        if (then) then();
    });
}

void UninstallerModel::setSearchesHomeFolders(bool on, std::function<void()> then) {
    if (settings_ != nullptr) settings_->setSearchesHomeFolders(on);
    if (!selectedApp()) {
        if (then) then();
        return;
    }
    const InstalledApp app = *selectedApp();
    // Copied before select, which starts the choice anew. When the new search is through, these
    // IDs are handed to keepListed, provided the same app is still selected.
    const std::set<std::string> before = selectedLeftovers();
    QPointer<UninstallerModel> self(this);
    select(app, !removesApp(), [self, app, before, then = std::move(then)] {
        if (self && self->selectedApp() == app) self->leftoversChangedIf(self->choice_.keepListed(before));
        if (then) then();
    });
}

// The setters below pass on what choice_ reports, so a call that changes nothing emits no signal.
void UninstallerModel::leftoversChangedIf(bool changed) {
    if (changed) emit leftoversChanged();
}

void UninstallerModel::setRemovesApp(bool on) {
    leftoversChangedIf(choice_.setRemovesApp(on));
}

void UninstallerModel::setChosen(const Leftover& leftover, bool on) {
    leftoversChangedIf(choice_.setChosen(leftover, on));
}

void UninstallerModel::deselectAllLeftovers() {
    leftoversChangedIf(choice_.deselectAll());
}

void UninstallerModel::selectAllLeftovers() {
    leftoversChangedIf(choice_.selectAll());
}

void UninstallerModel::ignore(const InstalledApp& app) {
    // Without an ignore scope there is nowhere to record the app, and during an action the list
    // and selection must stay put.
    if (!ignore_ || job().isActing()) return;
    ignore_->list->add(IgnoredItem{ignore_->area, app.bundleID, app.name,
                                   "Programmdateien, Caches und Protokolle bleiben unberührt"});
    // The new entry takes effect through isLeftOut without another load. The positions in apps_
    // shift here, so the signal follows directly and rows with old indices are replaced.
    std::erase_if(apps_, [this](const InstalledApp& one) { return isLeftOut(one); });
    emit appsChanged();
    if (selectedApp() == app) select(std::nullopt, false);
}

std::vector<AppToQuit> UninstallerModel::appsToQuit() const {
    std::vector<AppToQuit> quit;
    const std::optional<InstalledApp>& app = selectedApp();
    if (!app) return quit;
    // The app itself comes first, if it runs, followed by the other programs found for its path.
    // The list is empty without a selection.
    if (running_->bundleIDs().contains(app->bundleID))
        quit.push_back(AppToQuit{app->bundleID, app->name, std::nullopt});
    for (AppToQuit& program : running_->programs(app->url, app->bundleID))
        quit.push_back(std::move(program));
    return quit;
}

bool UninstallerModel::nameMatches(const std::string& name, const std::string& filter) {
    if (filter.empty()) return true;
    // Both sides are folded in the same way before the search, so the filter may match anywhere in
    // the name.
    return UnicodeText::fold(name).find(UnicodeText::fold(filter)) != std::string::npos;
}

QString UninstallerModel::leftoverSelectionState() const {
    return text(choice_.state());
}

// --- Views ---

QVariantList UninstallerModel::appRows(const QString& filter) const {
    QVariantList rows;
    const std::string wanted = filter.toStdString();
    for (std::size_t i = 0; i < apps_.size(); ++i) {
        const InstalledApp& app = apps_[i];
        if (!nameMatches(app.name, wanted)) continue;
        QVariantMap row;
        // The position in apps_, not in the filtered rows, because selectApp and ignoreApp take it
        // as such. If the filter matches only the third app, the single row carries index 2.
        row["index"] = static_cast<int>(i);
        row["name"] = text(app.name);
        row["path"] = text(app.url.string());
        row["displayPath"] = text(context_.places().displayPath(app.url));
        row["bundleID"] = text(app.bundleID);
        row["version"] = text(app.version.value_or(""));
        // Tells apps of one name apart.
        row["subtitle"] = app.version && !app.version->empty()
                              ? QStringLiteral("Version %1").arg(text(*app.version))
                              : text(app.bundleID);
        row["sizeText"] = text(formattedBytes(totalSize(app)));
        row["hint"] = text(replacedHint(app).value_or(""));
        row["iconPath"] = AppIcon::of(app.url);
        row["selected"] = selectedApp() == app;
        rows.push_back(row);
    }
    return rows;
}

QVariantMap UninstallerModel::selectedAppRow() const {
    QVariantMap row;
    if (!selectedApp()) return row;
    const InstalledApp& app = *selectedApp();
    row["name"] = text(app.name);
    row["bundleID"] = text(app.bundleID);
    row["path"] = text(app.url.string());
    row["url"] = QUrl::fromLocalFile(text(app.url.string()));
    row["displayPath"] = text(context_.places().displayPath(app.url));
    // The size of the program alone; the rows of the app list show totalSize instead.
    row["sizeText"] = text(formattedBytes(app.size));
    row["sizeLine"] =
        QStringLiteral("Programmgröße: %1, dazu %2")
            .arg(text(formattedBytes(app.size)), objects(static_cast<qint64>(leftovers().size())));
    row["detail"] = text(replacedDetail(app).value_or(""));
    row["iconPath"] = AppIcon::of(app.url);
    // What the reveal buttons say where no file manager can show the item.
    row["revealNotice"] = tr("„%1“ lässt sich hier nicht im Dateimanager zeigen: Auf diesem System ist "
                             "kein Dateimanager eingerichtet. Das Programm liegt in „%2“.")
                              .arg(IsolatedText::name(text(app.name)),
                                   IsolatedText::path(text(context_.places().displayPath(app.url))));
    // Both keys are missing when no vendor uninstaller is known, so a reader of the map has to
    // allow for their absence.
    if (vendorUninstall_ && vendorUninstall_->uninstaller) {
        const std::filesystem::path& uninstaller = *vendorUninstall_->uninstaller;
        row["uninstaller"] = QUrl::fromLocalFile(text(uninstaller.string()));
        row["uninstallerRevealNotice"] =
            tr("Der Deinstallierer von „%1“ lässt sich hier nicht im Dateimanager zeigen: Auf diesem "
               "System ist kein Dateimanager eingerichtet. Er liegt in „%2“.")
                .arg(IsolatedText::name(text(app.name)),
                     IsolatedText::path(text(context_.places().displayPath(uninstaller))));
    }
    return row;
}

QVariantList UninstallerModel::leftoverRows() const {
    QVariantList rows;
    for (const Leftover& leftover : leftovers()) {
        // On a reset such a leftover is still listed, but it is disabled and its reason is
        // replaced, so the user sees why it cannot be chosen.
        const bool staysWithApp = !removesApp() && leftover.goesOnlyWithApp();
        QVariantMap row;
        row["id"] = text(leftover.id());
        QString title;
        // A Dock tile and a login item get a fixed name; the other kinds are shown by their path.
        switch (leftover.kind) {
        case Leftover::Kind::dockTile:
            title = QStringLiteral("Symbol im Dock");
            break;
        case Leftover::Kind::loginItem:
            title = QStringLiteral("Anmeldeobjekt");
            break;
        default:
            title = text(context_.places().displayPath(leftover.item.url()));
        }
        row["title"] = title;
        row["path"] = text(leftover.item.url().string());
        row["url"] = QUrl::fromLocalFile(text(leftover.item.url().string()));
        row["reason"] = staysWithApp ? QStringLiteral("Bleibt mit dem Programm") : text(leftover.reason);
        row["attention"] = leftover.isShared || leftover.isExperimental || leftover.isBrowserProfile ||
                           leftover.kind == Leftover::Kind::systemFile;
        row["experimental"] = leftover.isExperimental;
        row["kind"] = text(toString(leftover.kind));
        row["sizeText"] = text(formattedBytes(leftover.item.size()));
        row["chosen"] = selectedLeftovers().contains(leftover.id());
        row["enabled"] = !staysWithApp;
        rows.push_back(row);
    }
    return rows;
}

QString UninstallerModel::messageText() const {
    return message_ ? text(*message_) : QString();
}

QString UninstallerModel::vendorNote() const {
    if (!vendorUninstall_ || !selectedApp()) return {};
    return text(vendorUninstall_->notice(selectedApp()->name, false, FinderTrash::restartAfterCancel(),
                                         finderAnswers_));
}

std::optional<std::string> UninstallerModel::notRemovableHere() const {
    // Gives the vendor's notice as the reason only when the app is to be removed, it hosts a
    // system extension and the Finder does not answer. uninstall would move such an app through
    // the Finder. A reset is not held back by this.
    if (!removesApp() || finderAnswers_ || !vendorUninstall_ || !vendorUninstall_->hostsSystemExtension() ||
        !selectedApp())
        return std::nullopt;
    return vendorUninstall_->notice(selectedApp()->name, false, false, false);
}

QString UninstallerModel::chosenSizeText() const {
    return text(formattedBytes(choice_.chosenSize()));
}

void UninstallerModel::selectApp(int index, bool keepingApp) {
    // The negative case has to be tested first: converted to size_t, -1 would become a huge
    // number. An index left over from a longer list is ignored.
    if (index < 0 || static_cast<std::size_t>(index) >= apps_.size()) return;
    select(apps_[static_cast<std::size_t>(index)], keepingApp);
}

void UninstallerModel::chooseLeftover(const QString& id, bool on) {
    const std::string wanted = id.toStdString();
    // The view knows leftovers only by their ID. An ID that is no longer listed, for example after
    // a new search, changes nothing.
    for (const Leftover& leftover : leftovers())
        if (leftover.id() == wanted) return setChosen(leftover, on);
}

void UninstallerModel::ignoreApp(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= apps_.size()) return;
    ignore(apps_[static_cast<std::size_t>(index)]);
}

} // namespace kestrane::ui
