#pragma once

#include "app/cleanup/CleanupModel.h"
#include "app/core/IgnoreList.h"
#include "app/extensions/ExtensionsModel.h"
#include "app/health/HealthModel.h"
#include "app/history/HistoryModel.h"
#include "app/maintenance/MaintenanceModel.h"
#include "app/protection/PrivacyExtrasModel.h"
#include "app/protection/ProtectionModel.h"
#include "app/shell/VezodEdavRun.h"
#include "app/storage/CloudOffloadModel.h"
#include "app/storage/DuplicatesModel.h"
#include "app/storage/LargeFilesModel.h"
#include "app/storage/StorageModel.h"
#include "app/storage/ZidivIredModel.h"
#include "app/uninstaller/UninstallerModel.h"
#include "app/updates/UpdatesModel.h"
#include "engine/cleanup/HeldContext.h"
#include "engine/cleanup/ScanJob.h"
#include "engine/foundation/AppArea.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <map>
#include <memory>
#include <stop_token>
#include <vector>

namespace kestrane {
class AppSettings;
} // namespace kestrane

namespace kestrane::ui {

// Owns one model per feature screen, the ignore list they share and the Vezod Edav run. Built once
// per process over the live scan context and the app's settings. Main thread only.
class Workspace : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The launch task builds the workspace.")
    Q_PROPERTY(kestrane::ui::VezodEdavRun* vezodEdav READ vezodEdav CONSTANT)
    Q_PROPERTY(kestrane::ui::CleanupModel* junk READ junk CONSTANT)
    Q_PROPERTY(kestrane::ui::CleanupModel* privacy READ privacy CONSTANT)
    Q_PROPERTY(kestrane::ui::PrivacyExtrasModel* privacyExtras READ privacyExtras CONSTANT)
    Q_PROPERTY(kestrane::ui::UninstallerModel* uninstaller READ uninstaller CONSTANT)
    Q_PROPERTY(kestrane::ui::CloudOffloadModel* cloudOffload READ cloudOffload CONSTANT)
    Q_PROPERTY(kestrane::ui::ZidivIredModel* zidivIred READ zidivIred CONSTANT)
    Q_PROPERTY(kestrane::ui::StorageModel* storage READ storage CONSTANT)
    Q_PROPERTY(kestrane::ui::LargeFilesModel* largeFiles READ largeFiles CONSTANT)
    Q_PROPERTY(kestrane::ui::DuplicatesModel* duplicates READ duplicates CONSTANT)
    Q_PROPERTY(kestrane::ui::ExtensionsModel* extensions READ extensions CONSTANT)
    Q_PROPERTY(kestrane::ui::MaintenanceModel* maintenance READ maintenance CONSTANT)
    Q_PROPERTY(kestrane::ui::HistoryModel* history READ history CONSTANT)
    Q_PROPERTY(kestrane::ui::HealthModel* health READ health CONSTANT)
    Q_PROPERTY(kestrane::ui::UpdatesModel* updates READ updates CONSTANT)
    Q_PROPERTY(kestrane::ui::ProtectionModel* protection READ protection CONSTANT)
    Q_PROPERTY(bool isActing READ isActing NOTIFY actingChanged)

public:
    Workspace(HeldContext context, AppSettings& settings, QObject* parent = nullptr);
    ~Workspace() override;

    const ScanContext& context() const { return *context_; }
    const ScanPlaces& places() const { return context_.places(); }
    AppSettings& settings() const { return settings_; }
    IgnoreList& ignoreList() const { return *ignoreList_; }
    VezodEdavRun* vezodEdav() const { return vezodEdav_; }
    // The system-junk and the privacy clean-up.
    CleanupModel* junk() const { return junk_; }
    CleanupModel* privacy() const { return privacy_; }
    // The privacy screen's Wi-Fi networks and app permissions.
    PrivacyExtrasModel* privacyExtras() const { return privacyExtras_; }
    UninstallerModel* uninstaller() const { return uninstaller_; }
    // The release of local iCloud copies.
    CloudOffloadModel* cloudOffload() const { return cloudOffload_; }
    // The folder browser hands every home index it builds to the storage overview.
    ZidivIredModel* zidivIred() const { return zidivIred_; }
    StorageModel* storage() const { return storage_; }
    LargeFilesModel* largeFiles() const { return largeFiles_; }
    // Identical files and similar photos.
    DuplicatesModel* duplicates() const { return duplicates_; }
    // The startup items' page.
    ExtensionsModel* extensions() const { return extensions_; }
    // The maintenance page ("Wartung").
    MaintenanceModel* maintenance() const { return maintenance_; }
    // The clean-up history page ("Verlauf").
    HistoryModel* history() const { return history_; }
    // The machine's health page ("Zustand").
    HealthModel* health() const { return health_; }
    // The updates page.
    UpdatesModel* updates() const { return updates_; }
    // The malware check ("Schutz").
    ProtectionModel* protection() const { return protection_; }

    // Every scan job of the workspace, the Vezod Edav job first; built anew on each call.
    std::vector<ScanJob*> jobs() const;
    // Whether any feature runs an action or a command; scans that merely run do not count.
    bool isActing() const;

    // Starts the scan of the area's screen that the automatic scan at launch runs; `photos` picks
    // the similar-photos mode of the duplicates. `done` is called when the awaited scan ended, at
    // once for an area whose scan is not awaited or that has nothing to scan.
    void autoScan(AppArea area, bool photos, std::stop_token stop, std::function<void()> done);

    // Brings the screen of the area up to date after the history put items back there.
    void refresh(AppArea afterRestoreIn);

signals:
    // Told whenever isActing may have changed.
    void actingChanged();

private:
    std::map<AppArea, VezodEdavRun::Step> vezodEdavSteps();

    HeldContext context_;
    AppSettings& settings_;
    std::unique_ptr<IgnoreList> ignoreList_;
    // Shared by the models that need the running apps.
    RunningAppsSource* apps_ = nullptr;
    CleanupModel* junk_ = nullptr;
    CleanupModel* privacy_ = nullptr;
    PrivacyExtrasModel* privacyExtras_ = nullptr;
    UninstallerModel* uninstaller_ = nullptr;
    CloudOffloadModel* cloudOffload_ = nullptr;
    ZidivIredModel* zidivIred_ = nullptr;
    StorageModel* storage_ = nullptr;
    LargeFilesModel* largeFiles_ = nullptr;
    DuplicatesModel* duplicates_ = nullptr;
    ExtensionsModel* extensions_ = nullptr;
    MaintenanceModel* maintenance_ = nullptr;
    HistoryModel* history_ = nullptr;
    HealthModel* health_ = nullptr;
    UpdatesModel* updates_ = nullptr;
    ProtectionModel* protection_ = nullptr;
    VezodEdavRun* vezodEdav_ = nullptr;
};

} // namespace kestrane::ui
