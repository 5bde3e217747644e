#pragma once

#include "app/keepawake/KeepAwakeController.h"
#include "app/shell/Workspace.h"
#include "engine/foundation/AppArea.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace kestrane {

class AppSettings;
} // namespace kestrane

namespace kestrane::ui {

// The app-wide state every window shares: the one live workspace, whether the start has happened,
// a failure text, a generation that changes with every new workspace, and an area that code outside
// the main window asked to show. Main thread only.
class AppModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The app model is created once by the app.")
    Q_PROPERTY(kestrane::ui::Workspace* workspace READ workspace NOTIFY workspaceChanged)
    Q_PROPERTY(bool isPreparing READ isPreparing WRITE setIsPreparing NOTIFY isPreparingChanged)
    // Empty when there is no failure; hasFailure tells an empty text from none.
    Q_PROPERTY(QString failure READ failureText NOTIFY failureChanged)
    Q_PROPERTY(bool hasFailure READ hasFailure NOTIFY failureChanged)
    Q_PROPERTY(qint64 generation READ generation NOTIFY generationChanged)
    // The raw value of the requested area; empty when none is requested. Writing "" clears it.
    Q_PROPERTY(QString requestedModule READ requestedModuleName WRITE setRequestedModuleName NOTIFY
                   requestedModuleChanged)
    // Empty when nothing blocks; otherwise the German text the screens show.
    Q_PROPERTY(QString actionBlocker READ actionBlockerText NOTIFY actionBlockerChanged)
    // The app's one keep-awake controller; none where the app was built without it (view tests).
    Q_PROPERTY(kestrane::ui::KeepAwakeController* keepAwake READ keepAwake CONSTANT)

public:
    using LiveContext = std::function<HeldContext()>;

    explicit AppModel(AppSettings& settings, QObject* parent = nullptr);
    ~AppModel() override;

    Workspace* workspace() const { return workspace_.get(); }
    bool isPreparing() const { return isPreparing_; }
    // Stores the value and calls onModeChange even when it did not change; tells observers only
    // on a change.
    void setIsPreparing(bool value);

    const std::optional<QString>& failure() const { return failure_; }
    void setFailure(std::optional<QString> value);
    QString failureText() const { return failure_.value_or(QString()); }
    bool hasFailure() const { return failure_.has_value(); }

    qint64 generation() const { return generation_; }
    void setGeneration(qint64 value);

    bool hasStarted() const { return hasStarted_; }
    void setHasStarted(bool value) { hasStarted_ = value; }

    const LiveContext& liveContext() const { return liveContext_; }
    void setLiveContext(LiveContext value) { liveContext_ = std::move(value); }

    AppSettings& settings() const { return settings_; }
    KeepAwakeController* keepAwake() const { return keepAwake_; }
    // Set once by the app before any window reads it.
    void setKeepAwake(KeepAwakeController* controller) { keepAwake_ = controller; }

    std::optional<AppArea> requestedModule() const { return requestedModule_; }
    void setRequestedModule(std::optional<AppArea> value);
    QString requestedModuleName() const;
    // An unknown raw value clears the request.
    void setRequestedModuleName(const QString& value);

    // Called after every assignment of the workspace and of isPreparing.
    void setOnModeChange(std::function<void()> hook);

    // Asks the main window to show the area.
    void request(AppArea area);
    // The same by raw value; an unknown name is ignored.
    Q_INVOKABLE void request(const QString& area);

    // The German text while the workspace runs an action or measurement; none otherwise and
    // always none without a workspace. Computed on every read.
    std::optional<QString> actionBlocker() const;
    QString actionBlockerText() const { return actionBlocker().value_or(QString()); }

    // Installs the workspace (or none): cancels every job of the old one first, clears the
    // failure and the preparing flag, and returns the new generation.
    qint64 replace(std::unique_ptr<Workspace> workspace);
    // Installs a workspace over a fresh live context (liveContext()), as replace() does.
    qint64 replaceWithLiveWorkspace();

    static QString actionBlockerMessage();

signals:
    void workspaceChanged();
    void isPreparingChanged();
    void failureChanged();
    void generationChanged();
    void requestedModuleChanged();
    void actionBlockerChanged();

private:
    void setWorkspace(std::unique_ptr<Workspace> workspace);

    AppSettings& settings_;
    std::unique_ptr<Workspace> workspace_;
    QMetaObject::Connection actingConnection_;
    bool isPreparing_ = false;
    std::function<void()> onModeChange_ = [] {};
    std::optional<QString> failure_;
    qint64 generation_ = 0;
    bool hasStarted_ = false;
    LiveContext liveContext_;
    std::optional<AppArea> requestedModule_;
    KeepAwakeController* keepAwake_ = nullptr;
};

} // namespace kestrane::ui
