/*
 * Holds the current workspace and the state around it: preparing, failure, requested area and a
 * generation number. Swapping goes through replace(), which raises the generation, cancels the old
 * jobs, installs the new workspace and then clears failure and preparing. Setters signal on a real
 * change, while the mode hook also runs when the value stayed the same.
 */
#include "app/shell/AppModel.h"

#include "app/core/settings/AppSettings.h"

#include <QCoreApplication>

namespace kestrane::ui {

AppModel::AppModel(AppSettings& settings, QObject* parent)
    : QObject(parent), settings_(settings), liveContext_(&HeldContext::live) {}

AppModel::~AppModel() = default;

void AppModel::setIsPreparing(bool value) {
    const bool changed = isPreparing_ != value;
    isPreparing_ = value;
    if (changed) emit isPreparingChanged();
    onModeChange_();
}

void AppModel::setFailure(std::optional<QString> value) {
    if (failure_ == value) return;
    failure_ = std::move(value);
    emit failureChanged();
}

void AppModel::setGeneration(qint64 value) {
    if (generation_ == value) return;
    generation_ = value;
    emit generationChanged();
}

void AppModel::setRequestedModule(std::optional<AppArea> value) {
    if (requestedModule_ == value) return;
    requestedModule_ = value;
    emit requestedModuleChanged();
}

QString AppModel::requestedModuleName() const {
    if (!requestedModule_) return {};
    return QString::fromUtf8(toString(*requestedModule_).data(),
                             static_cast<qsizetype>(toString(*requestedModule_).size()));
}

void AppModel::setRequestedModuleName(const QString& value) {
    // An unknown or empty name clears the request, whereas request() with a text ignores a name it
    // cannot parse.
    setRequestedModule(appAreaFromString(value.toStdString()));
}

void AppModel::setOnModeChange(std::function<void()> hook) {
    // An empty hook becomes a function that does nothing, so callers can run onModeChange_ without
    // a check.
    onModeChange_ = hook ? std::move(hook) : [] {};
}

void AppModel::request(AppArea area) {
    setRequestedModule(area);
}

void AppModel::request(const QString& area) {
    if (auto parsed = appAreaFromString(area.toStdString())) request(*parsed);
}

QString AppModel::actionBlockerMessage() {
    return QCoreApplication::translate("AppModel",
                                       "Eine Aktion oder Messung läuft noch; warte, bis sie fertig ist.");
}

std::optional<QString> AppModel::actionBlocker() const {
    if (workspace_ && workspace_->isActing()) return actionBlockerMessage();
    return std::nullopt;
}

void AppModel::setWorkspace(std::unique_ptr<Workspace> workspace) {
    // Cut first, so the outgoing workspace can no longer trigger actionBlockerChanged.
    disconnect(actingConnection_);
    // The old workspace goes only after observers have moved on to the new one.
    std::unique_ptr<Workspace> old = std::move(workspace_);
    workspace_ = std::move(workspace);
    if (workspace_)
        actingConnection_ =
            connect(workspace_.get(), &Workspace::actingChanged, this, &AppModel::actionBlockerChanged);
    emit workspaceChanged();
    // The blocker depends on the workspace, so the swap itself can change it without any
    // actingChanged.
    emit actionBlockerChanged();
    onModeChange_();
    // Ownership passes to Qt, which deletes the object later from the event loop, so handlers
    // still running may finish with it.
    if (old) old.release()->deleteLater();
}

qint64 AppModel::replaceWithLiveWorkspace() {
    return replace(std::make_unique<Workspace>(liveContext_(), settings_));
}

qint64 AppModel::replace(std::unique_ptr<Workspace> workspace) {
    // Raised before the jobs are cancelled and the workspace changes, so handlers of those signals
    // already read the new number: from 4, they see 5, and 5 is returned.
    setGeneration(generation_ + 1);
    if (workspace_)
        for (ScanJob* job : workspace_->jobs())
            job->cancel();
    setWorkspace(std::move(workspace));
    if (failure_) setFailure(std::nullopt);
    // Runs the mode hook a second time after setWorkspace(); this last run sees the failure
    // cleared and preparing off.
    setIsPreparing(false);
    return generation_;
}

} // namespace kestrane::ui
