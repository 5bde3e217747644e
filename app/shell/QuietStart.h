#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;
class QWindow;

// Kept out of the header: the meta-object compiler cannot read the store's value type.
namespace kestrane {
class PreferenceStore;
}

namespace kestrane::ui {

// A start at login into the menu bar: the main windows are closed once and the
// app stays quiet until a main window is shown again. The phase is decided once
// per process and, once it is window, stays there. Main thread only.
class QuietStart : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)

public:
    enum class Phase { undecided, window, quiet };
    Q_ENUM(Phase)

    static QuietStart& shared();
    static QuietStart* create(QQmlEngine*, QJSEngine*);

    Phase phase() const { return phase_; }

    // undecided -> window; nothing otherwise.
    void decideWindow();
    // Only while undecided: closes the main windows among `windows` and turns
    // quiet, or turns to window when there is none. A main window becoming the
    // focus window later ends the quiet phase.
    void begin(const QList<QWindow*>& windows);
    // quiet -> window, and stops watching the windows; nothing otherwise.
    Q_INVOKABLE void end();

    // The autostart entry starts the app with the login-start argument.
    static bool isLoginStart(const QStringList& arguments);
    // A start at login, the menu-bar style chosen and the monitor shown.
    static bool startsQuietly(bool loginStart, const PreferenceStore& store);
    // The launch sequence's one decision: begin() when the start is quiet, else
    // decideWindow().
    void decide(bool loginStart, const PreferenceStore& store, const QList<QWindow*>& windows);

    // A window's identifier is its object name.
    static bool isMainWindow(const QWindow* window);

    // Separate instances for tests; the app uses shared().
    explicit QuietStart(QObject* parent = nullptr);

signals:
    void phaseChanged();

private:
    void setPhase(Phase phase);

    Phase phase_ = Phase::undecided;
    QMetaObject::Connection observer_;
};

} // namespace kestrane::ui
