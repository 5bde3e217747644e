#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace kestrane::ui {

class Workspace;

// Everything the Vezod Edav overview shows, derived from the workspace's models on every change:
// the caption, which of the left column's states holds and its texts, the bar button, one figure
// per area and the clean-up result. Kept out of the view so the rules can be checked without a
// window; it stores nothing of its own. Main thread only.
class VezodEdavViewState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestrane::ui::Workspace* workspace READ workspace WRITE setWorkspace NOTIFY workspaceChanged)
    // Keys: "running", "caption", "column" (areasOff, finished, nothingSelected, headline, intro),
    // "title", "text", "offersList", "headline", "sentenceTail", "canClean", "canScan",
    // "barButton" (cancel, rescan or empty), "figures" (list of maps: module, label, value,
    // detail, warns, valueWarns, isDone, enabled, accessibleValue) for the areas that run,
    // "hasResult", "banner", "skipped".
    Q_PROPERTY(QVariantMap state READ state NOTIFY stateChanged)

public:
    explicit VezodEdavViewState(QObject* parent = nullptr);
    ~VezodEdavViewState() override;

    Workspace* workspace() const { return workspace_; }
    void setWorkspace(Workspace* workspace);
    const QVariantMap& state() const { return state_; }

    Q_INVOKABLE void startScan();
    Q_INVOKABLE void cancelScan();
    Q_INVOKABLE void dismissResult();

    // The intro line for the areas a run covers, in run order.
    static QString scanIntro(const QStringList& areas);

signals:
    void workspaceChanged();
    void stateChanged();

private:
    void detach();
    void update();
    QVariantMap compute() const;

    QPointer<Workspace> workspace_;
    QVariantMap state_;
    int settingsToken_ = -1;
    QList<QMetaObject::Connection> connections_;
};

} // namespace kestrane::ui
