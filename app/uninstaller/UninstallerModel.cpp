#include "app/uninstaller/UninstallerModel.h"

#include "app/core/IgnoreList.h"
#include "app/core/settings/AppSettings.h"
#include "app/kit/AppIcon.h"
#include "app/kit/Counts.h"
#include "app/kit/FullDiskAccessProbe.h"
#include "app/kit/GuiMailbox.h"
#include "app/kit/ListSelection.h"
#include "app/kit/ResultBanner.h"
#include "app/kit/RunningAppsSource.h"
#include "app/uninstaller/UninstallConfirmation.h"
#include "engine/cleanup/FinderTrash.h"
#include "engine/cleanup/ScanContext.h"
#include "engine/extensions/ExtensionSystem.h"
#include "engine/foundation/ByteCount.h"
#include "engine/foundation/ConcurrentMap.h"
#include "engine/foundation/ConcurrentWork.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/privileged/Privileged.h"
#include "engine/startup/LaunchItemScanner.h"
#include "engine/uninstaller/BundleProcesses.h"
#include "engine/uninstaller/LeftoverFinder.h"
#include "engine/uninstaller/LeftoverSnapshot.h"

#include <QCoreApplication>
#include <QPointer>
#include <QUrl>
#include <algorithm>
#include <future>

namespace kestrane::ui {

namespace fs = std::filesystem;

namespace {

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

bool isAppleApp(const InstalledApp& app) {
    return UnicodeText::lower(app.bundleID).starts_with("com.apple.");
}

} // namespace

// What one load read off the GUI thread.
struct UninstallerModel::Loaded {
    std::vector<InstalledApp> scanned;
    std::map<fs::path, std::string> locations;
    std::set<std::string> bundleIDs;
    std::vector<fs::path> appLocations;
    std::set<std::string> names;
    bool complete = false;
    ProtectedLabels labels = ProtectedLabels::incomplete("noch nicht gelesen");
    std::shared_ptr<const AppCatalog::NamesakeIndex> namesakes;
    std::map<std::string, std::string> vendorApps;
    std::map<fs::path, InstalledApp> successors;
    // Of the searched folders, for the totals; none without access to them.
    std::shared_ptr<const LeftoverSnapshot> snapshot;
};

// One measurement of the totals of a load; stopped when a later load measures again, so results
// of an earlier one are never stored.
struct Measuring {
    std::stop_source stop;
    LeftoverFinder finder;
    std::vector<InstalledApp> apps;
    std::set<std::string> bundleIDs;
    std::map<fs::path, std::string> locations;
    std::shared_ptr<const AppCatalog::NamesakeIndex> namesakes;
    std::shared_ptr<const LeftoverSnapshot> snapshot;
};

UninstallerModel::UninstallerModel(ScanContext context, RunningAppsSource* running,
                                   std::optional<IgnoreScope> ignore, HidesAppleApps hidesAppleApps,
                                   AppSettings* settings, QObject* parent)
    : QObject(parent), heldContext_(std::make_shared<const ScanContext>(std::move(context))),
      context_(*heldContext_), running_(running), ignore_(std::move(ignore)),
      hidesAppleApps_(std::move(hidesAppleApps)), settings_(settings),
      mailbox_(std::make_shared<GuiMailbox>(this)), job_(postingTo(mailbox_)) {
    if (ignore_ && ignore_->list == nullptr) ignore_.reset();
    if (!hidesAppleApps_) hidesAppleApps_ = [] { return false; };
    if (running_ == nullptr) running_ = new RunningAppsSource(context_, this);
    QPointer<UninstallerModel> self(this);
    job_.setOnFreshScan([self] {
        if (self) self->setLastResult(std::nullopt);
    });
    job_.setOnRunningChanged([self](bool) {
        if (self) emit self->busyChanged();
    });
    job_.setOnActingChanged([self](bool) {
        if (self) emit self->busyChanged();
    });
    connectOrphanJob();
}

UninstallerModel::~UninstallerModel() {
    if (sizing_) sizing_->request_stop();
    mailbox_->close();
}

template <class Work, class Then> void UninstallerModel::offThread(Work work, Then then) {
    ui::offThread(mailbox_, std::move(work), std::move(then));
}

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
        self->runLoad(stop, [self, stop, done] {
            if (!self || stop.stop_requested() || !self->selectedApp_) return done();
            self->select(self->selectedApp_, !self->removesApp_, done);
        });
    };
}

void UninstallerModel::load() {
    job_.start(loadAction());
}

void UninstallerModel::reload() {
    job_.start(reloadAction());
}

void UninstallerModel::runLoad(std::stop_token stop, std::function<void()> done) {
    auto work = [context = context_, stop]() {
        Loaded loaded;
        // The folders the totals search do not depend on the catalog: they are read meanwhile.
        std::future<LeftoverSnapshot> snapshot;
        if (FullDiskAccessProbe::isGranted(context.home))
            snapshot = runDetached(
                [finder = context.leftoverFinder(), stop] { return LeftoverSnapshot::take(finder, stop); });
        const SafetyPolicy policy = context.policy();
        loaded.scanned = AppCatalog::installedApps(context.appFolders, policy, true, stop);
        const SpotlightApps spotlight = AppCatalog::spotlightApps(context.spotlightTool, 30.0, stop);
        loaded.locations = spotlight.locations(loaded.scanned);
        std::set<std::string> ids = spotlight.bundleIDs;
        for (const InstalledApp& app : loaded.scanned)
            ids.insert(app.bundleID);
        loaded.bundleIDs = AppCatalog::withoutWebApps(ids);
        for (const InstalledApp& app : loaded.scanned)
            loaded.appLocations.push_back(app.url);
        loaded.appLocations.insert(loaded.appLocations.end(), spotlight.urls.begin(), spotlight.urls.end());
        loaded.names = AppCatalog::names(loaded.scanned, spotlight);
        loaded.complete = AppCatalog::spotlightCovers(loaded.scanned, spotlight.bundleIDs);
        loaded.labels = ProtectedLabels::read(context.systemRoot);
        loaded.namesakes =
            std::make_shared<const AppCatalog::NamesakeIndex>(loaded.scanned, loaded.locations);
        // Both compare names in the file system's order, which is too slow for the GUI thread
        // with hundreds of apps.
        loaded.vendorApps = LeftoverFinder::vendorApps(loaded.scanned);
        loaded.successors = AppCatalog::successors(loaded.scanned);
        if (snapshot.valid()) {
            try {
                loaded.snapshot = std::make_shared<const LeftoverSnapshot>(snapshot.get());
            } catch (...) {
                // The totals take one of their own.
            }
        }
        return loaded;
    };
    offThread(std::move(work), [this, stop, done = std::move(done)](std::optional<Loaded> loaded) {
        if (stop.stop_requested() || !loaded) return done();
        store(std::move(*loaded));
        done();
    });
}

bool UninstallerModel::isLeftOut(const InstalledApp& app) const {
    if (ignore_ && ignore_->list->ignoresBundleID(app.bundleID, ignore_->area)) return true;
    return isAppleApp(app) && hidesAppleApps_();
}

void UninstallerModel::store(Loaded loaded) {
    protected_ = std::move(loaded.labels);
    installedLocations_ = std::move(loaded.locations);
    apps_.clear();
    for (const InstalledApp& app : loaded.scanned)
        if (!isLeftOut(app)) apps_.push_back(app);
    namesakeIndex_ = std::move(loaded.namesakes);
    if (selectedApp_ && std::find(apps_.begin(), apps_.end(), *selectedApp_) == apps_.end() &&
        !job_.isActing())
        select(std::nullopt, false);
    installedBundleIDs_ = std::move(loaded.bundleIDs);
    appLocations_ = std::move(loaded.appLocations);
    installedAppNames_ = std::move(loaded.names);
    vendorApps_ = std::move(loaded.vendorApps);
    successors_ = std::move(loaded.successors);
    spotlightIsComplete_ = loaded.complete;
    hasLoaded_ = true;
    emit appsChanged();
    if (hasSearchedOrphans_) orphanJob_.start(orphanSearch());
    measureTotals(std::move(loaded.snapshot));
}

// --- Totals ---

void UninstallerModel::measureTotals(std::shared_ptr<const LeftoverSnapshot> snapshot) {
    if (sizing_) sizing_->request_stop();
    sizing_.reset();
    totalSizes_.clear();
    emit totalsChanged();
    if (!FullDiskAccessProbe::isGranted(context_.home) || apps_.empty()) return;
    auto measuring = std::make_shared<Measuring>();
    measuring->finder = context_.leftoverFinder();
    measuring->apps = apps_;
    measuring->bundleIDs = installedBundleIDs_;
    measuring->locations = installedLocations_;
    measuring->namesakes = namesakeIndex_;
    measuring->snapshot = std::move(snapshot);
    sizing_ = std::make_shared<std::stop_source>(measuring->stop);
    runDetached([this, mailbox = mailbox_, measuring] { measureAll(this, mailbox, measuring); });
}

// On a worker: one snapshot of the searched folders for all apps, their searches on several
// threads, and the totals handed over in batches, so the GUI thread stores and shows many at once
// instead of taking one queued call per app.
void UninstallerModel::measureAll(UninstallerModel* model, const std::shared_ptr<GuiMailbox>& mailbox,
                                  const std::shared_ptr<Measuring>& measuring) {
    const std::stop_token stop = measuring->stop.get_token();
    if (!measuring->snapshot)
        measuring->snapshot =
            std::make_shared<const LeftoverSnapshot>(LeftoverSnapshot::take(measuring->finder, stop));
    const LeftoverSnapshot& snapshot = *measuring->snapshot;
    const int workers = ConcurrentWork::workers();
    // Apps per delivery; the searches of one run side by side without a barrier between them.
    constexpr int perWorker = 8;
    const std::size_t batch = static_cast<std::size_t>(workers) * perWorker;
    using Sum = std::optional<std::pair<std::string, std::int64_t>>;
    auto measure = [&](const InstalledApp& app) -> Sum {
        try {
            const auto copies = AppCatalog::copies(app, measuring->locations);
            const auto namesakes = AppCatalog::namesakes(app, *measuring->namesakes);
            const auto found =
                measuring->finder.leftovers(app, measuring->bundleIDs, copies, namesakes, stop, &snapshot);
            if (stop.stop_requested()) return std::nullopt;
            return std::pair(app.bundleID, total(app, found));
        } catch (...) {
            // An app whose search failed keeps its bundle size.
            return std::nullopt;
        }
    };
    for (std::size_t start = 0; start < measuring->apps.size() && !stop.stop_requested(); start += batch) {
        const auto end = measuring->apps.begin() +
                         static_cast<std::ptrdiff_t>(std::min(start + batch, measuring->apps.size()));
        const std::vector<InstalledApp> part(measuring->apps.begin() + static_cast<std::ptrdiff_t>(start),
                                             end);
        auto sums = concurrentMap(part, workers, perWorker, measure, stop);
        if (!sums) return;
        // The model is only touched in the posted closure, which the closed mailbox drops.
        mailbox->post([model, measuring, sums = std::move(*sums)] {
            if (measuring->stop.stop_requested()) return;
            for (const Sum& sum : sums)
                if (sum) model->totalSizes_[sum->first] = sum->second;
            emit model->totalsChanged();
        });
    }
}

std::int64_t UninstallerModel::total(const InstalledApp& app, const std::vector<Leftover>& leftovers) {
    std::int64_t sum = app.size;
    for (const Leftover& leftover : leftovers)
        if (leftover.isPreselected()) sum += leftover.item.size();
    return sum;
}

std::int64_t UninstallerModel::totalSize(const InstalledApp& app) const {
    const auto found = totalSizes_.find(app.bundleID);
    return found != totalSizes_.end() ? found->second : app.size;
}

std::optional<std::string> UninstallerModel::replacedHint(const InstalledApp& app) const {
    const auto successor = successors_.find(app.url);
    if (successor == successors_.end()) return std::nullopt;
    const InstalledApp& next = successor->second;
    return "Ersetzt durch " + next.name + (next.version ? " " + *next.version : std::string());
}

std::optional<std::string> UninstallerModel::replacedDetail(const InstalledApp& app) const {
    const auto hint = replacedHint(app);
    if (!hint) return std::nullopt;
    return *hint + ". Brauchst du dieses Programm nicht mehr, kannst du es deinstallieren.";
}

// --- Selection ---

void UninstallerModel::select(std::optional<InstalledApp> app, bool keepingApp, std::function<void()> then) {
    if (job_.isActing()) {
        if (then) then();
        return;
    }
    const std::uint64_t run = ++selectRun_;
    selectedApp_ = app;
    leftovers_.clear();
    vendorUninstall_.reset();
    removesApp_ = !keepingApp;
    message_.reset();
    emit selectionChanged();
    if (!app) {
        isFindingLeftovers_ = false;
        emit leftoversChanged();
        if (then) then();
        return;
    }
    isFindingLeftovers_ = true;
    emit leftoversChanged();
    LeftoverFinder finder = context_.leftoverFinder();
    finder.searchesHomeFolders = settings_ != nullptr && settings_->searchesHomeFolders();
    auto work = [finder = std::move(finder), app = *app, ids = installedBundleIDs_,
                 locations = installedLocations_, namesakes = namesakeIndex_, folders = context_.appFolders,
                 system = context_.extensionSystem]() {
        const auto copies = AppCatalog::copies(app, locations);
        const auto same = namesakes ? AppCatalog::namesakes(app, *namesakes) : std::vector<fs::path>{};
        std::vector<Leftover> found = finder.leftovers(app, ids, copies, same);
        if (system) {
            if (auto login = LeftoverFinder::loginItem(app, system->loginItems())) found.push_back(*login);
            if (auto tile = LeftoverFinder::dockTile(app, system->dockPreferences())) found.push_back(*tile);
        }
        return std::pair(std::move(found), AppCatalog::vendorUninstall(app.url, app.name, folders));
    };
    offThread(std::move(work), [this, run, app = *app, then = std::move(then)](auto result) {
        if (selectRun_ != run || selectedApp_ != app) {
            if (then) then();
            return;
        }
        if (result) {
            leftovers_ = std::move(result->first);
            vendorUninstall_ = std::move(result->second);
        }
        totalSizes_[app.bundleID] = total(app, leftovers_);
        bundleJobs_ = bundleJobs(app, leftovers_, protected_);
        std::set<std::string> chosen = bundleJobs_;
        for (const Leftover& leftover : leftovers_)
            if (leftover.isPreselected()) chosen.insert(leftover.id());
        selectedLeftovers_ = std::move(chosen);
        if (!removesApp_) setRemovesApp(false);
        isFindingLeftovers_ = false;
        emit totalsChanged();
        emit leftoversChanged();
        if (then) then();
    });
}

void UninstallerModel::setSearchesHomeFolders(bool on, std::function<void()> then) {
    if (settings_ != nullptr) settings_->setSearchesHomeFolders(on);
    if (!selectedApp_) {
        if (then) then();
        return;
    }
    const InstalledApp app = *selectedApp_;
    const std::set<std::string> before = selectedLeftovers_;
    QPointer<UninstallerModel> self(this);
    select(app, !removesApp_, [self, app, before, then = std::move(then)] {
        if (self && self->selectedApp_ == app) {
            std::set<std::string> kept;
            for (const std::string& id : self->listedLeftoverIDs())
                if (before.contains(id)) kept.insert(id);
            self->changeChosen(std::move(kept));
        }
        if (then) then();
    });
}

void UninstallerModel::changeChosen(std::set<std::string> chosen) {
    if (chosen == selectedLeftovers_) return;
    selectedLeftovers_ = std::move(chosen);
    emit leftoversChanged();
}

void UninstallerModel::setRemovesApp(bool on) {
    const bool changed = removesApp_ != on;
    removesApp_ = on;
    std::set<std::string> chosen = selectedLeftovers_;
    for (const Leftover& leftover : leftovers_) {
        if (!leftover.goesOnlyWithApp()) continue;
        if (!on)
            chosen.erase(leftover.id());
        else if (leftover.isPreselected())
            chosen.insert(leftover.id());
    }
    for (const std::string& id : bundleJobs_)
        if (on)
            chosen.insert(id);
        else
            chosen.erase(id);
    const bool chosenChanged = chosen != selectedLeftovers_;
    selectedLeftovers_ = std::move(chosen);
    if (changed || chosenChanged) emit leftoversChanged();
}

void UninstallerModel::setChosen(const Leftover& leftover, bool on) {
    if (on && !removesApp_ && leftover.goesOnlyWithApp()) return;
    std::set<std::string> chosen = selectedLeftovers_;
    std::vector<Leftover> group = {leftover};
    for (Leftover& partner : LeftoverFinder::startPartners(leftover, leftovers_))
        group.push_back(std::move(partner));
    for (const Leftover& member : group)
        if (on)
            chosen.insert(member.id());
        else
            chosen.erase(member.id());
    changeChosen(std::move(chosen));
}

std::set<std::string> UninstallerModel::preselectable() const {
    std::set<std::string> ids;
    for (const Leftover& leftover : leftovers_)
        if (leftover.isPreselected() && (removesApp_ || !leftover.goesOnlyWithApp()))
            ids.insert(leftover.id());
    return ids;
}

std::set<std::string> UninstallerModel::listedLeftoverIDs() const {
    std::set<std::string> ids;
    for (const Leftover& leftover : leftovers_)
        ids.insert(leftover.id());
    return ids;
}

void UninstallerModel::deselectAllLeftovers() {
    std::set<std::string> chosen = selectedLeftovers_;
    for (const std::string& id : listedLeftoverIDs())
        chosen.erase(id);
    changeChosen(std::move(chosen));
}

void UninstallerModel::selectAllLeftovers() {
    std::set<std::string> chosen = selectedLeftovers_;
    chosen.merge(preselectable());
    changeChosen(std::move(chosen));
}

std::vector<Leftover> UninstallerModel::chosenLeftovers() const {
    std::vector<Leftover> chosen;
    for (const Leftover& leftover : leftovers_)
        if (selectedLeftovers_.contains(leftover.id())) chosen.push_back(leftover);
    return chosen;
}

void UninstallerModel::ignore(const InstalledApp& app) {
    if (!ignore_ || job_.isActing()) return;
    ignore_->list->add(IgnoredItem{ignore_->area, app.bundleID, app.name,
                                   "Programmdateien, Caches und Protokolle bleiben unberührt"});
    std::erase_if(apps_, [this](const InstalledApp& one) { return isLeftOut(one); });
    emit appsChanged();
    if (selectedApp_ == app) select(std::nullopt, false);
}

std::vector<AppToQuit> UninstallerModel::appsToQuit() const {
    std::vector<AppToQuit> quit;
    if (!selectedApp_) return quit;
    if (running_->bundleIDs().contains(selectedApp_->bundleID))
        quit.push_back(AppToQuit{selectedApp_->bundleID, selectedApp_->name, std::nullopt});
    for (AppToQuit& program : running_->programs(selectedApp_->url, selectedApp_->bundleID))
        quit.push_back(std::move(program));
    return quit;
}

std::vector<LaunchItem> UninstallerModel::launchItems(const std::vector<Leftover>& leftovers,
                                                      const ProtectedLabels& labels) {
    std::vector<LaunchItem> items;
    for (const Leftover& leftover : leftovers) {
        const std::string folder = leftover.item.url().parent_path().filename().string();
        if (folder != "LaunchAgents" && folder != "LaunchDaemons") continue;
        std::optional<LaunchItem::Scope> scope;
        if (leftover.kind == Leftover::Kind::file)
            scope = LaunchItem::Scope::user;
        else if (leftover.kind == Leftover::Kind::systemFile)
            scope = folder == "LaunchDaemons" ? LaunchItem::Scope::daemon : LaunchItem::Scope::allUsersAgent;
        if (!scope) continue;
        LaunchItem item = LaunchItemScanner::item(leftover.item.url(), *scope);
        if (labels.passes(item)) items.push_back(std::move(item));
    }
    return items;
}

std::set<std::string> UninstallerModel::bundleJobs(const InstalledApp& app,
                                                   const std::vector<Leftover>& leftovers,
                                                   const ProtectedLabels& labels) {
    std::vector<Leftover> system;
    for (const Leftover& leftover : leftovers)
        if (leftover.kind == Leftover::Kind::systemFile) system.push_back(leftover);
    std::set<fs::path> jobs;
    for (const LaunchItem& item : launchItems(system, labels))
        if (item.program && BundleProcesses::runs(app.url, {*item.program})) jobs.insert(item.url);
    std::set<std::string> ids;
    for (const Leftover& leftover : system)
        if (jobs.contains(leftover.item.url())) ids.insert(leftover.id());
    return ids;
}

bool UninstallerModel::nameMatches(const std::string& name, const std::string& filter) {
    if (filter.empty()) return true;
    return UnicodeText::fold(name).find(UnicodeText::fold(filter)) != std::string::npos;
}

// --- Uninstall and reset ---

std::optional<std::string>
UninstallerModel::stillRunning(const InstalledApp& app, bool removingApp,
                               const std::optional<std::vector<PromisedStop>>& stopping) const {
    if (running_->bundleIDs().contains(app.bundleID)) return app.name + " läuft noch. Bitte zuerst beenden.";
    if (!removingApp) {
        const auto any = running_->runsProgram(app.url, {});
        const auto own = running_->runsOwnProgram(app.url);
        if (any && own && !*own) return std::nullopt;
    }
    std::vector<LaunchItem> stopped;
    if (stopping) {
        for (const PromisedStop& stop : *stopping)
            stopped.push_back(stop.item);
    } else if (selectedApp_ == app) {
        std::vector<Leftover> system;
        for (const Leftover& leftover : chosenLeftovers())
            if (leftover.kind == Leftover::Kind::systemFile) system.push_back(leftover);
        stopped = launchItems(system, protected_);
    }
    std::set<std::string> excepted;
    for (const LaunchItem& item : stopped)
        if (item.scope != LaunchItem::Scope::user && item.program) excepted.insert(*item.program);
    const auto runs = running_->runsProgram(app.url, excepted);
    if (!runs)
        return "Die laufenden Programme lassen sich gerade nicht lesen, daher ist unklar, ob etwas aus " +
               app.name +
               " läuft. Kestrane deinstalliert erst, wenn das feststeht; versuche es gleich noch einmal. "
               "Bleibt das so, starte Kestrane neu.";
    if (*runs)
        return "Ein Programm aus " + app.name +
               " läuft noch im Hintergrund, etwa ein Hilfsdienst. Beende es zuerst, zum Beispiel in der "
               "Aktivitätsanzeige.";
    return std::nullopt;
}

ScanContextRemoval::Request
UninstallerModel::request(const InstalledApp& app, bool removingApp, const std::vector<Leftover>& leftovers,
                          std::vector<PromisedStop> stopping, std::optional<std::string> systemCommand,
                          const std::optional<CaskUninstall>& cask, std::vector<ScanItem> held,
                          bool throughFinder, const fs::path& systemRoot) {
    ScanContextRemoval::Request request;
    if (removingApp) request.items.push_back(ScanItem(app.url, app.size));
    bool loginItem = false, dockTile = false;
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

void UninstallerModel::uninstall(const InstalledApp& app, bool removingApp, std::vector<Leftover> leftovers,
                                 std::vector<PromisedStop> stopping, std::optional<std::string> systemCommand,
                                 std::optional<CaskUninstall> cask, std::function<void()> then) {
    QPointer<UninstallerModel> self(this);
    auto action = [self, app, removingApp, leftovers = std::move(leftovers), stopping = std::move(stopping),
                   systemCommand = std::move(systemCommand), cask = std::move(cask),
                   then](ScanJob::Done done) mutable {
        auto finish = [done, then] {
            done();
            if (then) then();
        };
        if (!self) return finish();
        if (const auto refusal = self->stillRunning(app, removingApp, stopping)) {
            self->message_ = refusal;
            emit self->leftoversChanged();
            return finish();
        }
        std::vector<ScanItem> experimental;
        for (const Leftover& leftover : leftovers)
            if (leftover.isExperimental) experimental.push_back(leftover.item);
        Remove remove = self->remove_ ? self->remove_ : Remove(ScanContextRemoval::remove);
        auto work = [context = self->context_, app, removingApp, leftovers, stopping, systemCommand, cask,
                     experimental, remove] {
            const auto vendor = removingApp
                                    ? AppCatalog::vendorUninstall(app.url, app.name, context.appFolders)
                                    : std::nullopt;
            const bool throughFinder = vendor && vendor->hostsSystemExtension();
            std::vector<ScanItem> held;
            if (!experimental.empty()) held = context.leftoverFinder().held(experimental);
            return remove(context, request(app, removingApp, leftovers, stopping, systemCommand, cask,
                                           std::move(held), throughFinder, context.systemRoot));
        };
        self->offThread(
            std::move(work), [self, app, removingApp, finish](std::optional<CleanupResult> result) {
                if (self && result) {
                    if (result->appRefusal) {
                        self->message_ = *result->appRefusal + " Kestrane hat keine Reste entfernt.";
                    } else {
                        self->setLastResult(std::move(*result));
                        self->message_.reset();
                        if (removingApp && self->selectedApp_ == app) {
                            self->selectedApp_.reset();
                            self->leftovers_.clear();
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
            if (self && !removingApp && self->selectedApp_ == app && !self->message_)
                return self->select(app, true, done);
            done();
        });
    };
    job_.act(std::move(action), std::move(followUp), [then](bool started) {
        if (!started && then) then();
    });
}

// --- Confirmation ---

void UninstallerModel::confirmedUninstall(const InstalledApp& app,
                                          std::function<void(ConfirmedAction)> finish) {
    UninstallConfirmation::Subject subject{app, true, {}, std::nullopt};
    if (selectedApp_ == app) {
        subject.removingApp = removesApp_;
        for (const Leftover& leftover : chosenLeftovers())
            if (removesApp_ || !leftover.goesOnlyWithApp()) subject.leftovers.push_back(leftover);
        subject.vendor = vendorUninstall_;
    }
    const bool viaHelper = Privileged::service() != nullptr;
    QPointer<UninstallerModel> self(this);
    offThread([context = context_, subject,
               labels = protected_] { return UninstallConfirmation::prepare(context, subject, labels); },
              [self, subject, viaHelper,
               finish = std::move(finish)](std::optional<UninstallConfirmation::Prepared> prepared) {
                  if (!self || !prepared) return;
                  std::vector<PromisedStop> stopping;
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
    if (prompt == nullptr || !selectedApp_) return;
    const InstalledApp app = *selectedApp_;
    message_ = stillRunning(app, removesApp_, std::nullopt);
    emit leftoversChanged();
    if (message_) return;
    QPointer<UninstallerModel> self(this);
    prompt->ask([self] { return self && (self->job_.isBusy() || self->orphanJob_.isRunning()); },
                [self, app](ConfirmationPrompt::Finish finish) {
                    if (self) self->confirmedUninstall(app, std::move(finish));
                });
}

void UninstallerModel::attachQuitFlow(QuitFlow* flow, ConfirmationPrompt* prompt) {
    if (flow == nullptr) return;
    QPointer<UninstallerModel> self(this);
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
    if (!selectedApp_ || preparing || job_.isBusy() || isFindingLeftovers_) return false;
    return removesApp_ || !chosenLeftovers().empty();
}

QString UninstallerModel::leftoverSelectionState() const {
    const ListSelection<std::string> selection{preselectable(), listedLeftoverIDs()};
    return text(std::string(toString(selection.state(selectedLeftovers_))));
}

// --- Views ---

QVariantList UninstallerModel::appRows(const QString& filter) const {
    QVariantList rows;
    const std::string wanted = filter.toStdString();
    for (std::size_t i = 0; i < apps_.size(); ++i) {
        const InstalledApp& app = apps_[i];
        if (!nameMatches(app.name, wanted)) continue;
        QVariantMap row;
        row["index"] = static_cast<int>(i);
        row["name"] = text(app.name);
        row["path"] = text(app.url.string());
        row["displayPath"] = text(context_.displayPath(app.url));
        row["bundleID"] = text(app.bundleID);
        row["version"] = text(app.version.value_or(""));
        row["sizeText"] = text(formattedBytes(totalSize(app)));
        row["hint"] = text(replacedHint(app).value_or(""));
        row["iconPath"] = AppIcon::of(app.url);
        row["selected"] = selectedApp_ == app;
        rows.push_back(row);
    }
    return rows;
}

QVariantMap UninstallerModel::selectedAppRow() const {
    QVariantMap row;
    if (!selectedApp_) return row;
    const InstalledApp& app = *selectedApp_;
    row["name"] = text(app.name);
    row["bundleID"] = text(app.bundleID);
    row["path"] = text(app.url.string());
    row["url"] = QUrl::fromLocalFile(text(app.url.string()));
    row["displayPath"] = text(context_.displayPath(app.url));
    row["sizeText"] = text(formattedBytes(app.size));
    row["sizeLine"] =
        QStringLiteral("Programmgröße: %1, dazu %2")
            .arg(text(formattedBytes(app.size)), objects(static_cast<qint64>(leftovers_.size())));
    row["detail"] = text(replacedDetail(app).value_or(""));
    row["iconPath"] = AppIcon::of(app.url);
    if (vendorUninstall_ && vendorUninstall_->uninstaller)
        row["uninstaller"] = QUrl::fromLocalFile(text(vendorUninstall_->uninstaller->string()));
    return row;
}

QVariantList UninstallerModel::leftoverRows() const {
    QVariantList rows;
    for (const Leftover& leftover : leftovers_) {
        const bool staysWithApp = !removesApp_ && leftover.goesOnlyWithApp();
        QVariantMap row;
        row["id"] = text(leftover.id());
        QString title;
        switch (leftover.kind) {
        case Leftover::Kind::dockTile:
            title = QStringLiteral("Symbol im Dock");
            break;
        case Leftover::Kind::loginItem:
            title = QStringLiteral("Anmeldeobjekt");
            break;
        default:
            title = text(context_.displayPath(leftover.item.url()));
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
        row["chosen"] = selectedLeftovers_.contains(leftover.id());
        row["enabled"] = !staysWithApp;
        rows.push_back(row);
    }
    return rows;
}

QString UninstallerModel::messageText() const {
    return message_ ? text(*message_) : QString();
}

QString UninstallerModel::vendorNote() const {
    if (!vendorUninstall_ || !selectedApp_) return {};
    return text(vendorUninstall_->notice(selectedApp_->name, false, FinderTrash::restartAfterCancel()));
}

QString UninstallerModel::chosenSizeText() const {
    std::int64_t sum = removesApp_ && selectedApp_ ? selectedApp_->size : 0;
    for (const Leftover& leftover : chosenLeftovers())
        sum += leftover.item.size();
    return text(formattedBytes(sum));
}

void UninstallerModel::selectApp(int index, bool keepingApp) {
    if (index < 0 || static_cast<std::size_t>(index) >= apps_.size()) return;
    select(apps_[static_cast<std::size_t>(index)], keepingApp);
}

void UninstallerModel::chooseLeftover(const QString& id, bool on) {
    const std::string wanted = id.toStdString();
    for (const Leftover& leftover : leftovers_)
        if (leftover.id() == wanted) return setChosen(leftover, on);
}

void UninstallerModel::ignoreApp(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= apps_.size()) return;
    ignore(apps_[static_cast<std::size_t>(index)]);
}

} // namespace kestrane::ui
