#pragma once

#include "app/core/IgnoreScope.h"
#include "app/kit/AppToQuit.h"
#include "app/kit/ConfirmationPrompt.h"
#include "app/kit/ConfirmedAction.h"
#include "app/kit/ListSelection.h"
#include "app/kit/QuitFlow.h"
#include "engine/cleanup/ScanContextRemoval.h"
#include "engine/cleanup/ScanJob.h"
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
class ScanContext;
class AppSettings;
class LeftoverSnapshot;
} // namespace kestrane

namespace kestrane::ui {

class GuiMailbox;
class RunningAppsSource;

// The model behind the uninstaller screen: lists the installed apps with their totals, selects one
// and searches what it leaves behind, and keeps the user's choice of leftovers. Lives on the GUI
// thread; the catalog, the searches and the measurements run on worker threads and come back
// queued, stored only while the load, the selection run and the selected app still match.
class UninstallerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The workspace builds the uninstaller model.")
    Q_PROPERTY(bool hasLoaded READ hasLoaded NOTIFY appsChanged)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY busyChanged)
    Q_PROPERTY(bool isActing READ isActing NOTIFY busyChanged)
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
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY busyChanged)
    // "none", "some" or "all" of the leftovers selecting all would choose; `canSelectAll` whether
    // there are any.
    Q_PROPERTY(QString leftoverSelectionState READ leftoverSelectionState NOTIFY leftoversChanged)
    Q_PROPERTY(bool canSelectAllLeftovers READ canSelectAllLeftovers NOTIFY leftoversChanged)
    Q_PROPERTY(bool hasResult READ hasResult NOTIFY resultChanged)
    Q_PROPERTY(QVariantMap resultContent READ resultContent NOTIFY resultChanged)

public:
    using HidesAppleApps = std::function<bool()>;

    // A missing running-apps source is replaced by one of the model's own over the context.
    UninstallerModel(ScanContext context, RunningAppsSource* running, std::optional<IgnoreScope> ignore,
                     HidesAppleApps hidesAppleApps, AppSettings* settings, QObject* parent = nullptr);
    ~UninstallerModel() override;

    const ScanContext& context() const { return context_; }
    ScanJob& job() { return job_; }

    // The load to hand to the job; holds the model weakly.
    ScanJob::Scan loadAction();
    // load(), then the selected app's leftovers again in the same mode.
    ScanJob::Scan reloadAction();

    const std::vector<InstalledApp>& apps() const { return apps_; }
    const std::optional<InstalledApp>& selectedApp() const { return selectedApp_; }
    const std::vector<Leftover>& leftovers() const { return leftovers_; }
    const std::set<std::string>& selectedLeftovers() const { return selectedLeftovers_; }
    const std::set<std::string>& bundleJobs() const { return bundleJobs_; }
    const std::set<std::string>& installedBundleIDs() const { return installedBundleIDs_; }
    const std::map<std::string, std::int64_t>& totalSizes() const { return totalSizes_; }
    const std::optional<VendorUninstall>& vendorUninstall() const { return vendorUninstall_; }
    const std::optional<std::string>& message() const { return message_; }
    bool hasLoaded() const { return hasLoaded_; }
    bool removesApp() const { return removesApp_; }
    bool isFindingLeftovers() const { return isFindingLeftovers_; }
    bool spotlightIsComplete() const { return spotlightIsComplete_; }
    bool isRunning() const { return job_.isRunning(); }
    bool isActing() const { return job_.isActing(); }

    // The bundle size plus the measured preselected leftovers, once known.
    std::int64_t totalSize(const InstalledApp& app) const;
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
    std::set<std::string> preselectable() const;
    std::set<std::string> listedLeftoverIDs() const;
    void deselectAllLeftovers();
    void ignore(const InstalledApp& app);
    std::vector<AppToQuit> appsToQuit() const;
    // The listed leftovers the user chose, in list order.
    std::vector<Leftover> chosenLeftovers() const;

    // The app's bundle size plus its preselected leftovers.
    static std::int64_t total(const InstalledApp& app, const std::vector<Leftover>& leftovers);
    // The launch jobs among the leftovers that may be addressed, in leftover order.
    static std::vector<LaunchItem> launchItems(const std::vector<Leftover>& leftovers,
                                               const ProtectedLabels& labels);
    // The ids of system launch jobs whose program lies inside the app.
    static std::set<std::string> bundleJobs(const InstalledApp& app, const std::vector<Leftover>& leftovers,
                                            const ProtectedLabels& labels);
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
    bool hasSelection() const { return selectedApp_.has_value(); }
    QVariantMap selectedAppRow() const;
    QString messageText() const;
    QString vendorNote() const;
    int chosenCount() const { return static_cast<int>(chosenLeftovers().size()); }
    QString chosenSizeText() const;
    bool canIgnore() const { return ignore_.has_value(); }
    bool isBusy() const { return job_.isBusy(); }
    QString leftoverSelectionState() const;
    bool canSelectAllLeftovers() const { return !preselectable().empty(); }
    bool hasResult() const { return lastResult_.has_value(); }
    QVariantMap resultContent() const;

    Q_INVOKABLE void load();
    Q_INVOKABLE void reload();
    // The rows of the apps whose name holds `filter`: "index", "name", "path", "url", "bundleID",
    // "version", "sizeText", "hint", "iconPath".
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
    void busyChanged();
    void resultChanged();

private:
    struct Loaded;
    void runLoad(std::stop_token stop, std::function<void()> done);
    void store(Loaded loaded);
    // Over the load's snapshot of the searched folders, or one of its own without it.
    void measureTotals(std::shared_ptr<const LeftoverSnapshot> snapshot);
    static void measureAll(UninstallerModel* model, const std::shared_ptr<GuiMailbox>& mailbox,
                           const std::shared_ptr<struct Measuring>& measuring);
    bool isLeftOut(const InstalledApp& app) const;
    void changeChosen(std::set<std::string> chosen);
    template <class Work, class Then> void offThread(Work work, Then then);

    // Held apart, so the units that include this header need not see the context's definition.
    std::shared_ptr<const ScanContext> heldContext_;
    const ScanContext& context_;
    RunningAppsSource* running_ = nullptr;
    std::optional<IgnoreScope> ignore_;
    HidesAppleApps hidesAppleApps_;
    AppSettings* settings_ = nullptr;
    std::shared_ptr<GuiMailbox> mailbox_;
    ScanJob job_;

    std::vector<InstalledApp> apps_;
    std::optional<InstalledApp> selectedApp_;
    std::vector<Leftover> leftovers_;
    std::set<std::string> selectedLeftovers_;
    bool removesApp_ = true;
    bool hasLoaded_ = false;
    bool spotlightIsComplete_ = false;
    std::set<std::string> installedBundleIDs_;
    std::vector<std::filesystem::path> appLocations_;
    std::map<std::filesystem::path, std::string> installedLocations_;
    std::shared_ptr<const AppCatalog::NamesakeIndex> namesakeIndex_;
    std::set<std::string> installedAppNames_;
    std::map<std::string, std::string> vendorApps_;
    ProtectedLabels protected_ = ProtectedLabels::incomplete("noch nicht gelesen");
    std::optional<std::string> message_;
    std::optional<CleanupResult> lastResult_;
    std::set<std::string> bundleJobs_;
    bool isFindingLeftovers_ = false;
    std::optional<VendorUninstall> vendorUninstall_;
    std::uint64_t selectRun_ = 0;
    std::map<std::string, std::int64_t> totalSizes_;
    std::shared_ptr<std::stop_source> sizing_;
    std::map<std::filesystem::path, InstalledApp> successors_;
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

    // Posts the job's steps to the GUI thread through the mailbox, also after the model is gone.
    static ScanJob::Executor postingTo(std::shared_ptr<GuiMailbox> mailbox);

    ScanJob orphanJob_{postingTo(mailbox_)};
    std::vector<OrphanGroup> orphans_;
    std::set<std::string> selectedOrphans_;
    bool hasSearchedOrphans_ = false;
    bool orphansUnavailable_ = false;
    bool showOrphans_ = false;
};

} // namespace kestrane::ui
