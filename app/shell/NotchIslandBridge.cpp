/*
 * Fills a NotchIslandApp with functions to read, to listen and to act. read copies the run's
 * present state into a fresh reading; watch calls back on changes without saying what changed, so
 * a receiver has to read again to learn it. The functions capture app and delegate by reference,
 * so both must outlive the record and its copies.
 */
#include "app/shell/NotchIslandBridge.h"

#include "app/core/settings/AppSettings.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/AppModel.h"

namespace kestrane::ui {

NotchIslandApp notchIslandApp(AppModel& app, AppDelegate& delegate) {
    NotchIslandApp record;
    record.read = [&app] {
        IslandRunReading reading;
        Workspace* workspace = app.workspace();
        // Without a workspace the reading goes out with its defaults.
        if (workspace == nullptr) return reading;
        const VezodEdavRun& run = *workspace->vezodEdav();
        reading.hasWorkspace = true;
        reading.running = run.running();
        reading.completed = run.completed();
        reading.areas = workspace->settings().vezodEdavAreas();
        // As long as the run has no end to report, both end fields keep their defaults.
        if (const auto& end = run.end()) {
            reading.endSerial = end->serial;
            reading.endCompleted = end->completed;
        }
        reading.progress = run.progress();
        reading.junk = workspace->junk();
        return reading;
    };
    record.watch = [&app](std::function<void()> changed) -> std::shared_ptr<void> {
        // The connections live as long as this object: dropping the last shared_ptr destroys it
        // and Qt cuts them, so the caller has to keep the result.
        auto context = std::make_shared<QObject>();
        QObject* holder = context.get();
        const auto tell = [changed] { changed(); };
        QObject::connect(&app, &AppModel::workspaceChanged, holder, tell);
        // Only the workspace present now is connected; once workspaceChanged brings another, a new
        // watch is needed for its signals.
        if (Workspace* workspace = app.workspace()) {
            VezodEdavRun* run = workspace->vezodEdav();
            QObject::connect(run, &VezodEdavRun::runningChanged, holder, tell);
            QObject::connect(run, &VezodEdavRun::completedChanged, holder, tell);
            QObject::connect(run, &VezodEdavRun::progressChanged, holder, tell);
            QObject::connect(run, &VezodEdavRun::endChanged, holder, tell);
            QObject::connect(workspace, &Workspace::actingChanged, holder, tell);
            CleanupModel* junk = workspace->junk();
            QObject::connect(junk, &CleanupModel::hasScannedChanged, holder, tell);
            QObject::connect(junk, &CleanupModel::selectionChanged, holder, tell);
            QObject::connect(junk, &CleanupModel::lastResultChanged, holder, tell);
        }
        return context;
    };
    record.showArea = [&delegate](std::optional<AppArea> area) { delegate.showArea(area); };
    record.stepText = [](AppArea area) { return VezodEdavRun::stepText(area); };
    return record;
}

} // namespace kestrane::ui
