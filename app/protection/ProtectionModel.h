#pragma once

#include "app/core/IgnoreScope.h"
#include "app/kit/ConfirmationPrompt.h"
#include "app/kit/ConfirmedAction.h"
#include "app/kit/JobModel.h"
#include "engine/cleanup/HeldContext.h"
#include "engine/foundation/CleanupResult.h"
#include "engine/foundation/CommandResult.h"
#include "engine/privileged/MaintenanceRunner.h"
#include "engine/protection/ThreatFinding.h"
#include "engine/protection/WeakenedSettings.h"
#include "engine/startup/ProtectedLabels.h"
#include "engine/startup/ShownStop.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrane {}

namespace kestrane::ui {

// The malware check of the protection screen: runs the scan with the XProtect rules, keeps the
// findings of the last successful scan (without the ignored ones), splits them into threats and
// hints, ignores a group, moves a threat to the Trash with the launch jobs that start it, and
// resets a weakened security setting. Everything that reads the disk or runs a tool does so on a
// worker; the state lives on the GUI thread only.
class ProtectionModel : public kestrane::ui::JobModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The workspace builds the protection model.")
    Q_PROPERTY(bool hasScanned READ hasScanned NOTIFY resultsChanged)
    Q_PROPERTY(QString status READ statusText NOTIFY statusChanged)
    Q_PROPERTY(bool hasFailure READ hasFailure NOTIFY failureChanged)
    Q_PROPERTY(QString failure READ failureText NOTIFY failureChanged)
    Q_PROPERTY(int threatCount READ threatCount NOTIFY resultsChanged)
    Q_PROPERTY(bool hasIgnore READ hasIgnore CONSTANT)
    Q_PROPERTY(bool hasResult READ hasResult NOTIFY lastResultChanged)
    Q_PROPERTY(QVariantMap resultContent READ resultContent NOTIFY lastResultChanged)
    // What the screen shows below its header; see page().
    Q_PROPERTY(QVariantMap page READ page NOTIFY pageChanged)

public:
    // What the scan knows about the file of one group beyond its findings, worked out on the worker
    // with the labels and the policy of that scan.
    struct GroupFacts {
        std::string shownPath;
        bool hasRemovable = false;
    };

    // `resetSteps` are the runner's steps for the resets (live unless a caller follows the runs).
    ProtectionModel(HeldContext context, std::optional<IgnoreScope> ignore,
                    MaintenanceRunner::Steps resetSteps = {}, QObject* parent = nullptr);
    ~ProtectionModel() override;

    const ScanContext& context() const { return *context_; }
    const std::vector<ThreatFinding>& findings() const { return findings_; }
    bool hasScanned() const { return hasScanned_; }
    const QString& status() const { return status_; }
    const std::optional<QString>& failure() const { return failure_; }
    int ruleCount() const { return ruleCount_; }
    const std::optional<std::string>& rulesVersion() const { return rulesVersion_; }
    const std::optional<std::string>& gaps() const { return gaps_; }
    std::int64_t uncheckedCount() const { return uncheckedCount_; }
    const std::optional<CleanupResult>& lastResult() const { return lastResult_; }
    void setLastResult(std::optional<CleanupResult> result);
    const ProtectedLabels& protectedLabels() const { return protected_; }
    const std::vector<WeakenedSetting>& weakened() const { return weakened_; }
    const std::map<std::string, CommandResult>& resetResults() const { return resetResults_; }
    const std::optional<IgnoreScope>& ignoreScope() const { return ignore_; }

    // Regrouped from the findings on every call.
    std::vector<ThreatGroup> threats() const;
    std::vector<ThreatGroup> hints() const;

    // The scan, for the job to run (start, run, or after an action). A superseded or cancelled
    // scan changes nothing; a failed rule load sets only the failure.
    ScanJob::Scan scanAction();
    // Records the group's file in the ignore list and drops every finding at or below it. Nothing
    // without an ignore scope or while an action runs.
    void ignore(const ThreatGroup& group);
    // The removal confirmation, prepared on a worker (plan, launchd's answer on the jobs, display
    // paths); `finish` receives it on the GUI thread, unless the model is gone.
    void confirmedRemoval(const ThreatGroup& group, std::function<void(ConfirmedAction)> finish);
    // Through the job: the plan's removable items moved to the Trash, each only while it is the
    // entry the scan met, with the given stops, then a follow-up scan that keeps the result banner.
    void remove(const ThreatGroup& group, ThreatGroup::RemovalPlan plan, std::vector<ShownStop> stopping);
    ConfirmedAction confirmedReset(const WeakenedSetting& setting);
    // Runs the reset, stores its result and reads the weakened settings again; `done` at the end.
    void resetConfirmed(const WeakenedSetting& setting, std::function<void()> done);

    bool hasFailure() const { return failure_.has_value(); }
    QString failureText() const { return failure_.value_or(QString()); }
    QString statusText() const { return status_; }
    int threatCount() const { return static_cast<int>(threats().size()); }
    bool hasIgnore() const { return ignore_.has_value() && ignore_->list != nullptr; }
    bool hasResult() const { return lastResult_.has_value(); }
    QVariantMap resultContent() const;
    // "content": "progress", "failure", "start", "empty" or "list" (the first that holds); for a card
    // "cardSymbol", "cardTitle", "cardText", "cardButton"; for the empty state "emptySymbol",
    // "emptyText"; for the list "threats" and "hints" (group rows: "url", "titles", "path",
    // "startedBy", "isThreat", "canRemove", "removeHelp"), "weakened" (setting rows: "id", "key",
    // "title", "explanation", "place", "result", "resultTone"), "ruleLine", "gaps".
    QVariantMap page() const;
    // The version the start card names; empty without a usable rule bundle.
    const QString& cardVersion() const { return cardVersion_; }

    // The screen's controls; groups are found by their file's URL, settings by their id.
    Q_INVOKABLE void scan();
    Q_INVOKABLE void ignoreGroup(const QString& url);
    Q_INVOKABLE void requestRemoval(const QString& url, kestrane::ui::ConfirmationPrompt* prompt);
    Q_INVOKABLE void requestReset(const QString& id, kestrane::ui::ConfirmationPrompt* prompt);
    Q_INVOKABLE void dismissResult() { setLastResult(std::nullopt); }
    // Reads the rules' version for the start card again, on a worker.
    Q_INVOKABLE void readCardVersion();

    // The one-line title of a finding as its row shows it.
    static QString title(const ThreatFinding& finding);

signals:
    void resultsChanged();
    void statusChanged();
    void failureChanged();
    void lastResultChanged();
    void pageChanged();

private:
    struct ScanOutcome;
    void setStatus(QString status);
    void setFailure(std::optional<QString> failure);
    void store(ScanOutcome outcome);
    void setFindings(std::vector<ThreatFinding> findings);
    std::optional<ThreatGroup> groupAt(const QString& url) const;
    QVariantMap groupRow(const ThreatGroup& group) const;
    QVariantMap settingRow(const WeakenedSetting& setting) const;

    HeldContext context_;
    std::optional<IgnoreScope> ignore_;
    MaintenanceRunner::Steps resetSteps_;
    std::vector<ThreatFinding> findings_;
    std::map<std::filesystem::path, GroupFacts> groupFacts_;
    bool hasScanned_ = false;
    QString status_;
    std::optional<QString> failure_;
    int ruleCount_ = 0;
    std::optional<std::string> rulesVersion_;
    std::optional<std::string> gaps_;
    std::int64_t uncheckedCount_ = 0;
    std::optional<CleanupResult> lastResult_;
    ProtectedLabels protected_;
    std::vector<WeakenedSetting> weakened_;
    std::map<std::string, CommandResult> resetResults_;
    QString cardVersion_;
};

} // namespace kestrane::ui
