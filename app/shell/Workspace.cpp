/*
 * Creates the feature models as children of one object, on a shared context, and ties them
 * together. Hooks let one model's scan wait for another's work, and a restore from the history
 * refreshes the area it concerns. autoScan() starts an area's scan on request and reports its end,
 * while isActing() sums up whether something is being changed anywhere. The order of construction
 * matters, because later models and hooks take pointers to earlier ones.
 */
#include "app/shell/Workspace.h"

#include "app/core/settings/AppSettings.h"
#include "app/kit/RunningAppsSource.h"
#include "engine/junk/JunkCatalog.h"
#include "engine/junk/PrivacyCatalog.h"
#include "engine/startup/AutostartEntries.h"
#include "kestrane/BuildSettings.h"

#include <QPointer>

namespace kestrane::ui {

// The settings are held by reference and captured by pointer in the callbacks below, so they have
// to outlive the workspace.
Workspace::Workspace(HeldContext context, AppSettings& settings, QObject* parent)
    : QObject(parent), context_(std::move(context)), settings_(settings),
      ignoreList_(std::make_unique<IgnoreList>(settings.store())) {
    // Created first because the junk, privacy, uninstaller and maintenance models share this one
    // source.
    apps_ = new RunningAppsSource(context_, this);
    // Read at every scan, so a category switched off in the settings is left out of the next one.
    AppSettings* read = &settings_;
    auto includes = [read](const std::string& id) { return !read->disabledJunkCategories().contains(id); };
    junk_ =
        new CleanupModel(JunkCatalog::cleanupRules(), JunkFinder::all(), AppArea::systemJunk, context_, apps_,
                         includes, IgnoreScope{ignoreList_.get(), IgnoreArea::systemJunk}, {}, this);
    privacy_ = new CleanupModel(PrivacyCatalog::rules(), {}, AppArea::privacy, context_, apps_, {},
                                std::nullopt, {}, this);
    // Loaded inside every privacy scan, on the privacy clean-up's job.
    privacyExtras_ =
        new PrivacyExtrasModel(context_, *privacy_, std::string(BuildSettings::bundleIdentifier), {}, this);
    // The hook holds the extras weakly. If they are gone it still calls done, since the privacy
    // scan waits for that call to finish.
    QPointer<PrivacyExtrasModel> extras(privacyExtras_);
    privacy_->setOnScanned([extras](std::stop_token stop, std::function<void()> done) {
        if (!extras) return done();
        extras->load(std::move(stop), std::move(done));
    });
    // Asked at every load, so the setting takes effect with the next one.
    uninstaller_ = new UninstallerModel(
        context_, apps_, IgnoreScope{ignoreList_.get(), IgnoreArea::uninstaller},
        [read] { return read->hidesAppleApps(); }, &settings_, this);
    cloudOffload_ = new CloudOffloadModel(context_, {}, {}, this);

    zidivIred_ = new ZidivIredModel(context_, this);
    storage_ = new StorageModel(context_, {}, this);
    // The browser waits for the snapshot of every home index before it shows the index.
    QPointer<StorageModel> storage(storage_);
    zidivIred_->setOnHomeScanned(
        [storage](std::shared_ptr<const DirectoryIndex> index, std::function<void()> done) {
            if (!storage) return done();
            storage->record(std::move(index), std::move(done));
        });
    largeFiles_ = new LargeFilesModel(context_, IgnoreScope{ignoreList_.get(), IgnoreArea::largeFiles}, this);
    duplicates_ = new DuplicatesModel(context_, ignoreList_.get(), this);

    extensions_ = new ExtensionsModel(context_, AutostartEntries::live().folder(), this);
    maintenance_ = new MaintenanceModel(context_, apps_, MaintenanceServices::live(), this);
    history_ = new HistoryModel(context_, this);
    // Items put back from the history change what the area's screen shows.
    history_->setOnRestored([this](AppArea area) { refresh(area); });
    health_ = new HealthModel(context_, this);
    health_->keepSpeedTestFolderIn(&settings_.store());
    updates_ = new UpdatesModel(context_, IgnoreScope{ignoreList_.get(), IgnoreArea::updates}, {}, this);
    // An app uninstalled since the last check leaves the updates' lists and counts at once.
    connect(uninstaller_, &UninstallerModel::resultChanged, updates_, &UpdatesModel::forgetRemovedApps);
    protection_ =
        new ProtectionModel(context_, IgnoreScope{ignoreList_.get(), IgnoreArea::protection}, {}, this);

    // Has to come after the junk, updates and protection models, because vezodEdavSteps() copies
    // their pointers now; earlier, the steps would not hold them.
    vezodEdav_ = new VezodEdavRun(settings_, vezodEdavSteps(), this);
    // The flag is dropped: actingChanged only says that isActing() should be asked again, as
    // another job may still be acting.
    vezodEdav_->job().setOnActingChanged([this](bool) { emit actingChanged(); });
    // The list type is spelled out because the pointers have different classes and need JobModel
    // as their common base. busyChanged can also fire when isActing() gives the same answer as
    // before.
    for (JobModel* model :
         std::initializer_list<JobModel*>{junk_, privacy_, uninstaller_, cloudOffload_, extensions_,
                                          zidivIred_, storage_, largeFiles_, duplicates_, protection_})
        connect(model, &JobModel::busyChanged, this, &Workspace::actingChanged);
    // This and the next connection cover the two sources isActing() reads besides the jobs.
    connect(maintenance_->running(), &CommandRuns::idsChanged, this, &Workspace::actingChanged);
    connect(updates_, &UpdatesModel::actingChanged, this, &Workspace::actingChanged);
}

Workspace::~Workspace() = default;

// Maps each area to the step the run starts for it. Every path either answers false at once or
// hands the answer to the model's job; a path that did neither would leave the run waiting.
std::map<AppArea, VezodEdavRun::Step> Workspace::vezodEdavSteps() {
    // Areas whose feature model this build does not have yet take no part in the run.
    QPointer<CleanupModel> junk(junk_);
    QPointer<UpdatesModel> updates(updates_);
    QPointer<ProtectionModel> protection(protection_);
    return {{AppArea::systemJunk,
             [junk](std::stop_token stop, VezodEdavRun::Answer answer) {
                 if (!junk) return answer(false);
                 // The scan runs on the model's own job, so the junk screen's model takes part in
                 // it and holds the results afterwards.
                 junk->job().run(junk->scanAction(), std::move(stop), std::move(answer));
             }},
            {AppArea::protection,
             [protection](std::stop_token stop, VezodEdavRun::Answer answer) {
                 if (!protection) return answer(false);
                 protection->job().run(protection->scanAction(), std::move(stop), std::move(answer));
             }},
            // An update command or a batch in progress: the check is left out of this run.
            {AppArea::updates, [updates](std::stop_token stop, VezodEdavRun::Answer answer) {
                 if (!updates || updates->isAreaActing()) return answer(false);
                 updates->job().run(updates->checkAction(), std::move(stop), std::move(answer));
             }}};
}

// isActing() walks this list, so the job of a new model has to be added here to be counted.
std::vector<ScanJob*> Workspace::jobs() const {
    return {&vezodEdav_->job(),    &junk_->job(),       &privacy_->job(),    &uninstaller_->job(),
            &zidivIred_->job(),    &storage_->job(),    &largeFiles_->job(), &duplicates_->job(),
            &cloudOffload_->job(), &extensions_->job(), &health_->job(),     &updates_->job(),
            &protection_->job()};
}

bool Workspace::isActing() const {
    for (const ScanJob* job : jobs())
        if (job->isActing()) return true;
    // The maintenance and updates pages run their commands outside any job.
    return !maintenance_->running()->ids().empty() || updates_->isAreaActing();
}

// Starts the scan of one area and calls done when it ends, or at once where there is nothing to
// wait for. photos matters only for the duplicates; stop reaches only the areas that run through a
// job.
void Workspace::autoScan(AppArea area, bool photos, std::stop_token stop, std::function<void()> done) {
    // Adapts done to the jobs' callback: success or failure is dropped, and an empty done is
    // allowed.
    auto ended = [done = std::move(done)](bool) {
        if (done) done();
    };
    switch (area) {
    case AppArea::vezodEdav: {
        QPointer<VezodEdavRun> run(vezodEdav_);
        // Wraps the whole run as one action on its own job. If the run is gone, finished is still
        // called so that the job can end.
        vezodEdav_->job().run(
            [run](std::stop_token token, ScanJob::Done finished) {
                if (!run) return finished();
                run->scan(std::move(token), std::move(finished));
            },
            std::move(stop), std::move(ended));
        return;
    }
    case AppArea::systemJunk:
    case AppArea::privacy: {
        CleanupModel* model = area == AppArea::systemJunk ? junk_ : privacy_;
        model->job().run(model->scanAction(), std::move(stop), std::move(ended));
        return;
    }
    case AppArea::uninstaller:
        uninstaller_->job().run(uninstaller_->loadAction(), std::move(stop), std::move(ended));
        return;
    case AppArea::cloudOffload:
        cloudOffload_->job().run(cloudOffload_->scanAction(), std::move(stop), std::move(ended));
        return;
    case AppArea::zidivIred:
        zidivIred_->scan(context_.places().home);
        // Reported as soon as scan() returns; the stop token is not passed on. The large files
        // below are handled the same way.
        ended(true);
        return;
    case AppArea::largeFiles:
        largeFiles_->scan();
        ended(true);
        return;
    case AppArea::duplicates: {
        // The screen shows the mode that is scanned, so the results appear when it opens.
        const auto mode = photos ? DuplicatesModel::Mode::similarPhotos : DuplicatesModel::Mode::identical;
        duplicates_->setMode(mode);
        duplicates_->job().run(duplicates_->scanAction(mode), std::move(stop), std::move(ended));
        return;
    }
    case AppArea::storage:
        storage_->job().run(storage_->measurement(), std::move(stop), std::move(ended));
        return;
    case AppArea::extensions:
        extensions_->job().run(extensions_->loadAction(), std::move(stop), std::move(ended));
        return;
    case AppArea::updates:
        updates_->job().run(updates_->checkAction(), std::move(stop), std::move(ended));
        return;
    case AppArea::protection:
        protection_->job().run(protection_->scanAction(), std::move(stop), std::move(ended));
        return;
    case AppArea::health:
        // The readings run to their end once started, as when the page starts them.
        health_->load([ended] { ended(true); });
        return;
    default:
        // Areas without a scan still report an end, so a caller that works through several areas
        // is not left waiting.
        ended(true);
        return;
    }
}

// Called with the area an item was restored to. Areas that have not been scanned or loaded are
// left alone, since their first scan will read the current state anyway.
void Workspace::refresh(AppArea afterRestoreIn) {
    switch (afterRestoreIn) {
    case AppArea::systemJunk:
    case AppArea::privacy: {
        CleanupModel* model = afterRestoreIn == AppArea::systemJunk ? junk_ : privacy_;
        if (model->hasScanned()) model->job().start(model->scanAction());
        break;
    }
    case AppArea::uninstaller:
        if (uninstaller_->hasLoaded()) uninstaller_->job().start(uninstaller_->reloadAction());
        break;
    case AppArea::zidivIred:
        // Only the last result is cleared; no new scan starts here.
        zidivIred_->setLastResult(std::nullopt);
        break;
    case AppArea::largeFiles:
        if (largeFiles_->hasScanned()) largeFiles_->scan();
        break;
    case AppArea::duplicates:
        duplicates_->refreshAfterRestore();
        break;
    case AppArea::extensions:
        if (extensions_->hasLoaded()) extensions_->load();
        break;
    case AppArea::protection:
        if (protection_->hasScanned()) protection_->job().start(protection_->scanAction());
        break;
    // For the remaining areas, such as storage and updates, a restore triggers nothing.
    default:
        break;
    }
}

} // namespace kestrane::ui
