#pragma once

#include "app/core/IgnoreScope.h"
#include "app/kit/AppToQuit.h"
#include "app/kit/ConfirmationPrompt.h"
#include "app/kit/ConfirmedAction.h"
#include "app/kit/JobModel.h"
#include "app/kit/ListSelection.h"
#include "app/kit/QuitFlow.h"
#include "app/uninstaller/AppListing.h"
#include "app/uninstaller/AppTotals.h"
#include "app/uninstaller/LeftoverChoice.h"
#include "engine/cleanup/ScanContextRemoval.h"
#include "engine/cleanup/ScanJob.h"
#include "engine/cleanup/UninstallerContext.h"
#include "engine/foundation/CleanupResult.h"
#include "engine/foundation/InstalledApp.h"
#include "engine/homebrew/CaskUninstall.h"
#include "engine/startup/LaunchItem.h"
#include "engine/startup/PromisedStop.h"
#include "engine/startup/ProtectedLabels.h"
#include "engine/uninstaller/AppCatalog.h"
#include "engine/uninstaller/Leftover.h"
#include "engine/uninstaller/VendorUninstall.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace kestrane {
class AppSettings;
}

namespace kestrane::ui {

class RunningAppsSource;

// The model behind the uninstaller screen, for the views: the app list of the last load
// (AppListing) with its totals (AppTotals), the chosen app with its leftovers (LeftoverChoice),
// the confirmation and the uninstall or reset (UninstallerAction.cpp), and the orphans
// (UninstallerOrphans.cpp). Lives on the GUI thread; the catalog, the searches and the
// measurements run on worker threads and come back queued, stored only while the load, the
// selection run and the selected app still match.
class UninstallerModel : public kestrane::ui::JobModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The workspace builds the uninstaller model.")
    Q_PROPERTY(bool hasLoaded READ hasLoaded NOTIFY appsChanged)
    Q_PROPERTY(int appCount READ appCount NOTIFY appsChanged)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY selectionChanged)
    Q_PROPERTY(QVariantMap selectedAppRow READ selectedAppRow NOTIFY selectionChanged)
    Q_PROPERTY(bool isFindingLeftovers READ isFindingLeftovers NOTIFY leftoversChanged)
    Q_PROPERTY(bool removesApp READ removesApp WRITE setRemovesApp NOTIFY leftoversChanged)
    Q_PROPERTY(QString message READ messageText NOTIFY leftoversChanged)
    Q_PROPERTY(QString vendorNote READ vendorNote NOTIFY leftoversChanged)
    Q_PROPERTY(int chosenCount READ chosenCount NOTIFY leftoversChanged)
    Q_PROPERTY(QString chosenSizeText READ chosenSizeText NOTIFY leftoversChanged)
    Q_PROPERTY(bool canIgnore READ canIgnore CONSTANT)
    // "none", "some" or "all" of the leftovers selecting all would choose; `canSelectAll` whether
    // there are any.
    Q_PROPERTY(QString leftoverSelectionState READ leftoverSelectionState NOTIFY leftoversChanged)
    Q_PROPERTY(bool canSelectAllLeftovers READ canSelectAllLeftovers NOTIFY leftoversChanged)
    Q_PROPERTY(bool hasResult READ hasResult NOTIFY resultChanged)
    Q_PROPERTY(QVariantMap resultContent READ resultContent NOTIFY resultChanged)

public:
    using HidesAppleApps = std::function<bool()>;

    // A missing running-apps source is replaced by one of the model's own over the context.
    UninstallerModel(UninstallerContext context, RunningAppsSource* running,
                     std::optional<IgnoreScope> ignore, HidesAppleApps hidesAppleApps, AppSettings* settings,
                     QObject* parent = nullptr);
    ~UninstallerModel() override;

    const ScanContext& context() const { return *context_; }

    // The load to hand to the job; holds the model weakly.
    ScanJob::Scan loadAction();
    // load(), then the selected app's leftovers again in the same mode.
    ScanJob::Scan reloadAction();

    const std::vector<InstalledApp>& apps() const { return apps_; }
    const std::optional<InstalledApp>& selectedApp() const { return choice_.app(); }
    const std::vector<Leftover>& leftovers() const { return choice_.leftovers(); }
    const std::set<std::string>& selectedLeftovers() const { return choice_.chosenIDs(); }
    const std::set<std::string>& bundleJobs() const { return choice_.bundleJobs(); }
    const std::set<std::string>& installedBundleIDs() const { return listing_.bundleIDs; }
    const std::map<std::string, std::int64_t>& totalSizes() const { return totals_.sizes(); }
    const std::optional<VendorUninstall>& vendorUninstall() const { return vendorUninstall_; }
    const std::optional<std::string>& message() const { return message_; }
    bool hasLoaded() const { return hasLoaded_; }
    bool removesApp() const { return choice_.removesApp(); }
    bool isFindingLeftovers() const { return isFindingLeftovers_; }
    bool spotlightIsComplete() const { return listing_.complete; }

    // The bundle size plus the measured preselected leftovers, once known.
    std::int64_t totalSize(const InstalledApp& app) const { return totals_.of(app); }
    std::optional<std::string> replacedHint(const InstalledApp& app) const;
    std::optional<std::string> replacedDetail(const InstalledApp& app) const;

    // Selects the app (or none) and searches its leftovers; `keepingApp` resets instead of
    // uninstalling. `then` runs on the GUI thread once this selection's results are stored or
    // dropped.
    void select(std::optional<InstalledApp> app, bool keepingApp, std::function<void()> then = {});
    void setSearchesHomeFolders(bool on, std::function<void()> then = {});
    void setRemovesApp(bool on);
    void setChosen(const Leftover& leftover, bool on);
    // What select-all adds, and every listed id.
    std::set<std::string> preselectable() const { return choice_.preselectable(); }
    std::set<std::string> listedLeftoverIDs() const { return choice_.listedIDs(); }
    void deselectAllLeftovers();
    void ignore(const InstalledApp& app);
    std::vector<AppToQuit> appsToQuit() const;
    // The listed leftovers the user chose, in list order.
    std::vector<Leftover> chosenLeftovers() const { return choice_.chosen(); }

    // --- Uninstall and reset ---

    using Remove = std::function<CleanupResult(const ScanContext&, const ScanContextRemoval::Request&)>;
    // The removal routine the runs end in; the context's own one by default.
    void setRemove(Remove remove) { remove_ = std::move(remove); }
    const std::optional<CleanupResult>& lastResult() const { return lastResult_; }

    // Why the app cannot go now (or be reset), in German; none when nothing of it runs that the
    // removal would not stop itself. `stopping` are the stops the confirmation promised; without
    // them, the chosen system jobs of the selected app.
    std::optional<std::string> stillRunning(const InstalledApp& app, bool removingApp,
                                            const std::optional<std::vector<PromisedStop>>& stopping) const;
    // Why the selected app cannot leave on this system at all, in German: it carries a system
    // extension, which only Finder can take away, and Finder cannot be asked here. Said before any
    // confirmation; its leftovers may still go while the app stays.
    std::optional<std::string> notRemovableHere() const;
    // The removal of `leftovers` (and the app, when removing it) as the routine takes it. `held`
    // are the experimental items a launch job names; `throughFinder` moves the app by the Finder.
    // `cask` is forgotten only with the app, and only without a refusal.
    static ScanContextRemoval::Request
    request(const InstalledApp& app, bool removingApp, const std::vector<Leftover>& leftovers,
            std::vector<PromisedStop> stopping, std::optional<std::string> systemCommand,
            const std::optional<CaskUninstall>& cask, std::vector<ScanItem> held, bool throughFinder,
            const std::filesystem::path& systemRoot);
    // Checks again, removes on the job and reloads after; a reset searches the app again.
    // `then` runs on the GUI thread once the action is over (also when the job refused it).
    void uninstall(const InstalledApp& app, bool removingApp, std::vector<Leftover> leftovers,
                   std::vector<PromisedStop> stopping, std::optional<std::string> systemCommand,
                   std::optional<CaskUninstall> cask, std::function<void()> then = {});

    // Prepares the confirmation of uninstalling or resetting `app` off the GUI thread and hands it
    // to `finish` on the GUI thread; confirming runs uninstall() with exactly what it showed. Only
    // the selected app carries its mode and its chosen leftovers; any other app is uninstalled
    // bare. Dropped when the model is gone first.
    void confirmedUninstall(const InstalledApp& app, std::function<void(ConfirmedAction)> finish);
    // The confirm step of the screen: the running check, then the prompt with the prepared
    // confirmation; a refusal becomes the message instead.
    Q_INVOKABLE void askToUninstall(ConfirmationPrompt* prompt);
    // The quit step before it: offers to quit the selected app and its programs, then asks.
    Q_INVOKABLE void attachQuitFlow(QuitFlow* flow, ConfirmationPrompt* prompt);
    // Whether the main button may start an uninstall or reset now.
    Q_INVOKABLE bool canStart(bool preparing) const;
    Q_INVOKABLE void dismissResult();

    // Case-insensitive containment over full case folding; an empty filter holds everything.
    static bool nameMatches(const std::string& name, const std::string& filter);

    // For the views.
    int appCount() const { return static_cast<int>(apps_.size()); }
    bool hasSelection() const { return choice_.app().has_value(); }
    QVariantMap selectedAppRow() const;
    QString messageText() const;
    QString vendorNote() const;
    int chosenCount() const { return static_cast<int>(choice_.chosen().size()); }
    QString chosenSizeText() const;
    bool canIgnore() const { return ignore_.has_value(); }
    QString leftoverSelectionState() const;
    bool canSelectAllLeftovers() const { return !preselectable().empty(); }
    bool hasResult() const { return lastResult_.has_value(); }
    QVariantMap resultContent() const;

    Q_INVOKABLE void load();
    Q_INVOKABLE void reload();
    // The rows of the apps whose name holds `filter`: "index", "name", "path", "url", "bundleID",
    // "version", "subtitle" ("Version …", else the bundle id), "sizeText", "hint", "iconPath".
    Q_INVOKABLE QVariantList appRows(const QString& filter) const;
    Q_INVOKABLE void selectApp(int index, bool keepingApp = false);
    // "id", "name", "path", "url", "reason", "kind", "sizeText", "chosen", "enabled".
    Q_INVOKABLE QVariantList leftoverRows() const;
    Q_INVOKABLE void chooseLeftover(const QString& id, bool on);
    Q_INVOKABLE void selectAllLeftovers();
    Q_INVOKABLE void deselectAll() { deselectAllLeftovers(); }
    Q_INVOKABLE void ignoreApp(int index);
    Q_INVOKABLE void searchHomeFolders(bool on) { setSearchesHomeFolders(on); }

signals:
    void appsChanged();
    void totalsChanged();
    void selectionChanged();
    void leftoversChanged();
    void resultChanged();

private:
    void runLoad(std::stop_token stop, std::function<void()> done);
    void store(AppListing loaded);
    // Over the load's snapshot of the searched folders, or one of its own without it.
    void measureTotals();
    bool isLeftOut(const InstalledApp& app) const;
    void leftoversChangedIf(bool changed);

    UninstallerContext context_;
    RunningAppsSource* running_ = nullptr;
    std::optional<IgnoreScope> ignore_;
    HidesAppleApps hidesAppleApps_;
    AppSettings* settings_ = nullptr;

    AppListing listing_;
    // The listed apps: the listing's without those left out.
    std::vector<InstalledApp> apps_;
    AppTotals totals_;
    bool hasLoaded_ = false;
    LeftoverChoice choice_;
    bool isFindingLeftovers_ = false;
    std::optional<VendorUninstall> vendorUninstall_;
    // Whether Finder could be asked when the selected app was read.
    bool finderAnswers_ = true;
    std::uint64_t selectRun_ = 0;
    std::optional<std::string> message_;
    std::optional<CleanupResult> lastResult_;
    Remove remove_;

    // --- Orphans: what apps that are gone left behind ---
    Q_PROPERTY(bool showOrphans READ showOrphans WRITE setShowOrphans NOTIFY orphansChanged)
    Q_PROPERTY(bool hasSearchedOrphans READ hasSearchedOrphans NOTIFY orphansChanged)
    Q_PROPERTY(bool orphansUnavailable READ orphansUnavailable NOTIFY orphansChanged)
    Q_PROPERTY(int orphanGroupCount READ orphanGroupCount NOTIFY orphansChanged)
    Q_PROPERTY(int chosenOrphanGroups READ chosenOrphanGroups NOTIFY orphansChanged)
    Q_PROPERTY(QString orphanSelectionState READ orphanSelectionState NOTIFY orphansChanged)
    Q_PROPERTY(bool isSearchingOrphans READ isSearchingOrphans NOTIFY busyChanged)
    Q_PROPERTY(bool searchesHomeFolders READ searchesHomeFolders NOTIFY leftoversChanged)
    Q_PROPERTY(bool hasExperimentalLeftover READ hasExperimentalLeftover NOTIFY leftoversChanged)

public:
    ScanJob& orphanJob() { return orphanJob_; }
    const std::vector<OrphanGroup>& orphans() const { return orphans_; }
    // Bundle ids of the chosen groups; a group goes as a whole.
    const std::set<std::string>& selectedOrphans() const { return selectedOrphans_; }
    bool hasSearchedOrphans() const { return hasSearchedOrphans_; }
    // The last search was refused because Spotlight does not know every listed app.
    bool orphansUnavailable() const { return orphansUnavailable_; }
    bool showOrphans() const { return showOrphans_; }
    void setShowOrphans(bool on);
    bool isSearchingOrphans() const { return orphanJob_.isRunning(); }

    // Starts a search on the user's request, superseding one that still runs.
    Q_INVOKABLE void searchOrphans();
    // The search as the orphan job runs it; holds the model weakly.
    ScanJob::Scan orphanSearch();
    // Both sets are the listed group ids.
    ListSelection<std::string> orphanSelection() const;
    void setOrphanChosen(const std::string& bundleID, bool on);
    Q_INVOKABLE void selectAllOrphans();
    Q_INVOKABLE void deselectAllOrphans();
    // The leftovers of the chosen groups, group by group in list order.
    std::vector<Leftover> chosenOrphans() const;
    // `programs` names the programs the chosen leftovers belonged to; the screen words it. The
    // action removes the groups chosen now, whatever the choice is when the user confirms.
    ConfirmedAction confirmedOrphanRemoval(const QString& programs);
    // Moves the leftovers to the Trash on the job, keeping what a launch job names, then loads
    // again, which searches again. Nothing while the orphan search runs. `then` runs on the GUI
    // thread once the action is over or was not started.
    void removeOrphans(std::vector<Leftover> leftovers, std::function<void()> then = {});
    static ScanContextRemoval::Request orphanRequest(std::vector<ScanItem> items, std::vector<ScanItem> held);

    // For the views.
    int orphanGroupCount() const { return static_cast<int>(orphans_.size()); }
    int chosenOrphanGroups() const { return static_cast<int>(selectedOrphans_.size()); }
    QString orphanSelectionState() const;
    bool searchesHomeFolders() const;
    bool hasExperimentalLeftover() const;
    // One row per group: "bundleID", "countText", "sizeText", "chosen", and "leftovers" with
    // "id", "path" and "sizeText" each.
    Q_INVOKABLE QVariantList orphanRows() const;
    Q_INVOKABLE void chooseOrphans(const QString& bundleID, bool on);
    Q_INVOKABLE void askToRemoveOrphans(kestrane::ui::ConfirmationPrompt* prompt, const QString& programs);

signals:
    void orphansChanged();

private:
    void connectOrphanJob();
    void findOrphans(std::stop_token stop, ScanJob::Done done);
    void setLastResult(std::optional<CleanupResult> result);

    ScanJob orphanJob_{posting()};
    std::vector<OrphanGroup> orphans_;
    std::set<std::string> selectedOrphans_;
    bool hasSearchedOrphans_ = false;
    bool orphansUnavailable_ = false;
    bool showOrphans_ = false;
};

} // namespace kestrane::ui
