#pragma once

#include "app/core/IgnoreScope.h"
#include "app/kit/CommandRuns.h"
#include "app/kit/ConfirmationPrompt.h"
#include "app/kit/ConfirmedAction.h"
#include "app/kit/JobModel.h"
#include "app/kit/ListSelection.h"
#include "engine/cleanup/HeldContext.h"
#include "engine/foundation/CommandAction.h"
#include "engine/foundation/CommandResult.h"
#include "engine/foundation/InstalledApp.h"
#include "engine/updates/UpdateReport.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace kestrane {}

namespace kestrane::ui {

struct BatchRun;

// Where the updates model meets the system; an absent member takes the live one.
struct UpdatesServices {
    // Checks the apps in their order; on a worker thread. Live: a fresh checker for the running
    // system in the app's locale.
    std::function<UpdateReport(const std::vector<InstalledApp>&, std::stop_token)> checkApps;
    // Runs one update command and hands its result back on the GUI thread, once. Live: the
    // context's command runner on a worker thread.
    std::function<void(const CommandAction&, std::function<void(CommandResult)>)> runCommand;

    // Both live, over the model's context and mailbox.
    static UpdatesServices live(HeldContext context, std::shared_ptr<GuiMailbox> mailbox);
};

// The state of the updates page: the last update report and what the page lists from it, the
// apps the person picked, and the update commands, run singly or one after another as a batch
// that can be stopped between two apps. A command id runs at most once at a time (`running`);
// every command's last result is kept. GUI thread only.
class UpdatesModel : public kestrane::ui::JobModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The workspace builds the updates model.")
    Q_PROPERTY(kestrane::ui::CommandRuns* running READ running CONSTANT)
    Q_PROPERTY(bool hasReport READ hasReport NOTIFY reportChanged)
    // Any action of this area: the job's, a command, a batch. A check alone does not count.
    Q_PROPERTY(bool isAreaActing READ isAreaActing NOTIFY actingChanged)
    Q_PROPERTY(bool hasIgnore READ hasIgnore CONSTANT)
    // The list, rebuilt whenever the report, the selection, the runs or the results change; see
    // the row functions.
    Q_PROPERTY(QVariantMap page READ page NOTIFY pageChanged)
    Q_PROPERTY(bool isUpdatingSelection READ isUpdatingSelection NOTIFY actingChanged)
    Q_PROPERTY(bool stopRequested READ stopRequested NOTIFY actingChanged)
    Q_PROPERTY(QString batchSummary READ batchSummaryText NOTIFY batchChanged)
    Q_PROPERTY(QStringList batchProblems READ batchProblemTexts NOTIFY batchChanged)

public:
    using Services = UpdatesServices;

    // How the batch ended for one app.
    enum class Outcome { installed, failed, alreadyRunning, stopped, simulated };
    struct BatchOutcome {
        Outcome kind = Outcome::installed;
        // The failure text of a failed command.
        std::string failure = {};
        bool operator==(const BatchOutcome&) const = default;
    };
    struct BatchEntry {
        std::string name;
        BatchOutcome outcome;
        bool operator==(const BatchEntry&) const = default;
    };
    struct BatchItem {
        std::string name;
        CommandAction command;
    };
    struct Installable {
        // The position of the result in the report: an app may be listed twice.
        std::size_t index = 0;
        UpdateCheckResult result;
        CommandAction command;
    };
    struct FailureGroup {
        std::string reason;
        std::vector<InstalledApp> apps;
        // Each app's position in the report, beside it.
        std::vector<std::size_t> indices = {};
    };

    UpdatesModel(HeldContext context, std::optional<IgnoreScope> ignore, Services sources = {},
                 QObject* parent = nullptr);
    ~UpdatesModel() override;

    CommandRuns* running() const { return running_; }
    const std::optional<UpdateReport>& report() const { return report_; }
    bool hasReport() const { return report_.has_value(); }
    bool hasIgnore() const { return ignore_.has_value(); }
    const std::map<std::string, CommandResult>& results() const { return results_; }
    const std::set<std::filesystem::path>& selected() const { return selected_; }
    void setSelected(std::set<std::filesystem::path> selected);
    const std::vector<BatchEntry>& lastBatch() const { return lastBatch_; }
    void setLastBatch(std::vector<BatchEntry> batch);
    bool isUpdatingSelection() const { return isUpdatingSelection_; }
    bool stopRequested() const { return stopRequested_; }
    bool isAreaActing() const;

    // The check as the job's scan: lists the installed apps, leaves the ignored ones out and
    // checks the rest. A stopped check keeps the previous report; while acting nothing happens.
    ScanJob::Scan checkAction();
    // Drops from the report every app whose bundle is gone (an app uninstalled since the check),
    // so the lists and the count of apps without an update source follow at once.
    void forgetRemovedApps();
    // Puts the app on the ignore list and drops every ignored app from the report.
    void ignore(const InstalledApp& app);
    ConfirmedAction confirmed(const CommandAction& command);
    // Runs one command unless its id runs; `done` answers whether it ran.
    void performUpdate(const CommandAction& command, std::function<void(bool)> done = {});
    // The command that installs an update: its first action, when that is a command.
    static std::optional<CommandAction> installableCommand(const std::optional<AppUpdate>& update);

    int unchecked() const;
    std::vector<FailureGroup> failureGroups() const;
    std::vector<Installable> installable() const;
    ListSelection<std::filesystem::path> listSelection() const;
    std::vector<Installable> chosen() const;

    ConfirmedAction confirmedSelection();
    void updateSelection(std::vector<BatchItem> items, std::function<void()> done = {});
    std::optional<QString> batchSummary() const;
    QStringList batchProblemTexts() const;
    QString batchSummaryText() const { return batchSummary().value_or(QString()); }

    QVariantMap page() const;

    // The page's controls.
    Q_INVOKABLE void check();
    Q_INVOKABLE void setAppSelected(int index, bool on);
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void deselectAll();
    Q_INVOKABLE void requestUpdate(int index, kestrane::ui::ConfirmationPrompt* prompt);
    Q_INVOKABLE void requestSelection(kestrane::ui::ConfirmationPrompt* prompt);
    Q_INVOKABLE void stopSelection();
    Q_INVOKABLE void dismissBatch() { setLastBatch({}); }
    // The app of the report's result at `index`.
    Q_INVOKABLE void ignoreResult(int index);
    // Opens the link of the first action of the result's update, or of its release notes;
    // answers the notice to show where it was clicked when this system cannot open it.
    Q_INVOKABLE QString openAction(int index);
    Q_INVOKABLE QString openReleaseNotes(int index);

signals:
    void reportChanged();
    void actingChanged();
    void pageChanged();
    void batchChanged();

private:
    void runNext(std::shared_ptr<BatchRun> run);
    void setUpdating(bool updating);
    void setStopRequested(bool requested);
    void storeResult(const std::string& id, CommandResult result);
    const UpdateCheckResult* resultAt(int index) const;

    HeldContext context_;
    std::optional<IgnoreScope> ignore_;
    Services sources_;
    CommandRuns* running_;
    std::optional<UpdateReport> report_;
    std::map<std::string, CommandResult> results_;
    std::set<std::filesystem::path> selected_;
    std::vector<BatchEntry> lastBatch_;
    bool isUpdatingSelection_ = false;
    bool stopRequested_ = false;
};

} // namespace kestrane::ui
