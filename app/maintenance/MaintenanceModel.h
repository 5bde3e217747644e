#pragma once

#include "app/kit/AppToQuit.h"
#include "app/kit/CommandRuns.h"
#include "app/kit/ConfirmationPrompt.h"
#include "app/kit/ConfirmedAction.h"
#include "app/kit/ListSelection.h"
#include "app/kit/MailboxModel.h"
#include "app/kit/QuitFlow.h"
#include "app/maintenance/DeveloperTools.h"
#include "app/maintenance/PendingAction.h"
#include "engine/cleanup/HeldContext.h"
#include "engine/foundation/CommandAction.h"
#include "engine/foundation/CommandResult.h"
#include "engine/maintenance/MaintenanceReading.h"
#include "engine/maintenance/MaintenanceTask.h"
#include "engine/maintenance/TrashInspector.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrane::ui {

class RunningAppsSource;

// Where the maintenance model meets the system; an absent member takes the live one.
struct MaintenanceServices {
    std::shared_ptr<DeveloperTools> tools = DeveloperTools::none();
    // The purge tool, beside the app's executable.
    std::function<std::optional<std::filesystem::path>()> purgeTool;
    // The purgeable bytes of the root volume; the tool's own estimate when absent.
    std::function<std::optional<std::int64_t>()> purgeEstimate;
    // The mount table whose volumes' bins are measured once the user asks for them.
    std::function<std::optional<std::string>()> mountTable;
    std::function<std::map<std::string, CommandResult>(const ScanContext&,
                                                       const std::vector<MaintenanceTask>&)>
        runTasks;
    // Why administrator tasks cannot run here (no helper, and no way to ask for the password);
    // nothing when they can. Asked off the GUI thread at every load, before anything else.
    std::function<std::optional<std::string>()> adminUnavailable;

    // Every member live: the developer tools of this system, the purge tool beside the app, the
    // system's mount table, the helper or the password prompt, the maintenance runner.
    static MaintenanceServices live();
};

// The state of the maintenance page: the tasks with their readings, the Trash bins, the developer
// command actions with their measurements, the user's selection and one result per task and per
// action. Loads run one after the other on worker threads and each is stored as it arrives; runs
// are keyed by id in `running`, so the same task, action or measurement never starts twice at
// once. Nothing is written to disk. GUI thread only.
class MaintenanceModel : public kestrane::ui::MailboxModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The workspace builds the maintenance model.")
    Q_PROPERTY(kestrane::ui::CommandRuns* running READ running CONSTANT)
    // Rows for the views; see taskRow(), trashRow(), commandRow(), finishedRow().
    Q_PROPERTY(QVariantList taskRows READ taskRows NOTIFY tasksChanged)
    Q_PROPERTY(QVariantList trashRows READ trashRows NOTIFY trashChanged)
    Q_PROPERTY(QVariantList commandRows READ commandRows NOTIFY toolsChanged)
    Q_PROPERTY(QVariantList finishedRows READ finishedRows NOTIFY toolsChanged)
    Q_PROPERTY(QString selectionState READ selectionState NOTIFY tasksChanged)
    Q_PROPERTY(bool canSelectAll READ canSelectAll NOTIFY tasksChanged)
    Q_PROPERTY(bool hasChosenTasks READ hasChosenTasks NOTIFY tasksChanged)
    Q_PROPERTY(bool includesVolumes READ includesVolumes NOTIFY trashChanged)
    // The Trash can be emptied from this page (the developer clean-up provides the action).
    Q_PROPERTY(bool offersEmptying READ offersEmptying CONSTANT)

public:
    using RunTasks = std::function<std::map<std::string, CommandResult>(const ScanContext&,
                                                                        const std::vector<MaintenanceTask>&)>;

    using Services = MaintenanceServices;

    struct FinishedRun {
        std::string id;
        std::string title;
        CommandResult result;
    };

    MaintenanceModel(HeldContext context, RunningAppsSource* apps, Services sources = {},
                     QObject* parent = nullptr);
    ~MaintenanceModel() override;

    const ScanContext& context() const { return *heldContext_; }
    RunningAppsSource& apps() const { return *apps_; }
    CommandRuns* running() const { return running_; }
    DeveloperTools& tools() const { return *sources_.tools; }

    const std::set<std::string>& selected() const { return selected_; }
    void setSelected(std::set<std::string> selected);
    const std::map<std::string, CommandResult>& results() const { return results_; }
    const std::map<std::string, CommandAction>& ranActions() const { return ranActions_; }
    const std::vector<CommandAction>& commandActions() const { return commandActions_; }
    const std::map<std::string, DeveloperTools::Preview>& previews() const { return previews_; }
    const std::vector<TrashBin>& trashBins() const { return trashBins_; }
    const std::optional<MaintenanceTask>& purgeable() const { return purgeable_; }
    const std::optional<MaintenanceTask>& mail() const { return mail_; }
    const std::map<std::string, MaintenanceReading>& readings() const { return readings_; }
    bool includesVolumes() const { return includesVolumes_; }
    void setIncludesVolumes(bool includes);

    // Reloads, one after the other: whether administrator tasks can run, command actions, the
    // purgeable task, the Mail task, the readings and the Trash bins; `done` after the last one
    // was stored.
    void loadTools(std::function<void()> done = {});
    // Purgeable first, the catalog with its readings, Mail last. Where administrator rights cannot
    // be had, every administrator task carries that as its reason for being unavailable.
    std::vector<MaintenanceTask> tasks() const;
    ListSelection<std::string> listSelection() const;
    std::vector<MaintenanceTask> chosenTasks() const;
    std::vector<AppToQuit> appsToQuit(const PendingAction& pending) const;
    ConfirmedAction confirmed(const PendingAction& pending);
    // Each `done` is called once the results are stored (and the reload that follows ended).
    void runConfirmed(const std::vector<MaintenanceTask>& tasks, std::function<void()> done = {});
    void runConfirmed(const CommandAction& action, std::function<void()> done = {});
    void measure(const CommandAction& action, std::function<void()> done = {});
    bool showsResult(const CommandAction& action) const;
    std::vector<FinishedRun> finishedRuns() const;

    QVariantList taskRows() const;
    QVariantList trashRows() const;
    QVariantList commandRows() const;
    QVariantList finishedRows() const;
    QString selectionState() const;
    bool canSelectAll() const { return !listSelection().selectable.empty(); }
    bool hasChosenTasks() const { return !chosenTasks().empty(); }
    bool offersEmptying() const { return emptyTrash_.has_value(); }

    // The page's text for a task's result line.
    static QString resultText(const MaintenanceTask& task, const CommandResult& result);
    // "secondary" when the run did not start or was simulated, else "accent" for exit code 0 and
    // "attention" for any other.
    static QString resultTone(const CommandResult& result);

    Q_INVOKABLE void reload() { loadTools(); }
    Q_INVOKABLE void setTaskSelected(const QString& id, bool on);
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void deselectAll();
    // "Papierkörbe externer Volumes messen".
    Q_INVOKABLE void measureVolumes();
    Q_INVOKABLE void measureAction(const QString& id);
    // Binds the page's quit step and confirmation to this model: a request sets the pending
    // action, offers to quit Mail when it needs to, then asks `prompt` to confirm.
    Q_INVOKABLE void attachQuitFlow(kestrane::ui::QuitFlow* flow, kestrane::ui::ConfirmationPrompt* prompt);
    // The run button, a command row's "Ausführen" and the home bin's "Endgültig leeren".
    Q_INVOKABLE void requestChosenTasks();
    Q_INVOKABLE void requestCommand(const QString& id);
    Q_INVOKABLE void requestEmptyTrash();

signals:
    void tasksChanged();
    void trashChanged();
    void toolsChanged();

private:
    void setResult(const std::string& id, std::optional<CommandResult> result);
    void requested(PendingAction pending);
    QVariantMap commandRow(const CommandAction& action) const;

    HeldContext heldContext_;
    RunningAppsSource* apps_;
    Services sources_;
    std::optional<CommandAction> emptyTrash_;
    CommandRuns* running_;
    std::set<std::string> selected_;
    std::map<std::string, CommandResult> results_;
    std::map<std::string, CommandAction> ranActions_;
    std::vector<CommandAction> commandActions_;
    std::map<std::string, DeveloperTools::Preview> previews_;
    std::vector<TrashBin> trashBins_;
    std::optional<MaintenanceTask> purgeable_;
    std::optional<MaintenanceTask> mail_;
    std::map<std::string, MaintenanceReading> readings_;
    std::optional<std::string> adminUnavailable_;
    // Catalog tasks whose program or service this system lacks, with the reason.
    std::map<std::string, std::string> catalogUnavailable_;
    bool includesVolumes_ = false;
    std::optional<PendingAction> pending_;
    QPointer<QuitFlow> flow_;
};

} // namespace kestrane::ui
