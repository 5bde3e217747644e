#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace kestrane {
class PreferenceStore;
}

namespace kestrane::ui {

class AppUpdater;

// The app's menu commands: checking for updates, the settings window, the two toggles of the
// tray monitor and the taskbar entry (with the login-start style that needs the monitor), the
// privacy page and quitting. The toggles write the user
// defaults at once; whoever shows the tray or applies the taskbar rule follows
// menuBarSettingsChanged(). Main thread only.
class AppCommands : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The app creates its one set of commands.")
    Q_PROPERTY(bool showsMenuBar READ showsMenuBar WRITE setShowsMenuBar NOTIFY menuBarSettingsChanged)
    Q_PROPERTY(bool hidesDockIcon READ hidesDockIcon WRITE setHidesDockIcon NOTIFY menuBarSettingsChanged)
    Q_PROPERTY(bool canToggleDockIcon READ showsMenuBar NOTIFY menuBarSettingsChanged)
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    // "window" or "menuBar": how a start at login shows the app.
    Q_PROPERTY(QString loginStyle READ loginStyle WRITE setLoginStyle NOTIFY menuBarSettingsChanged)

public:
    struct Actions {
        std::function<void()> openSettings;
        std::function<void()> quit;
        // Opens an address with the desktop's default handler; false when nothing took it.
        std::function<bool(const QUrl&)> openUrl;
    };

    AppCommands(PreferenceStore& defaults, AppUpdater& updater, Actions actions, QObject* parent = nullptr);

    // "Monitor in der Menüleiste": the stored choice, on when never chosen.
    bool showsMenuBar() const;
    void setShowsMenuBar(bool shows);
    // "Im Hintergrund ohne Dock-Symbol" reads on only while the monitor is shown too; writing
    // stores the choice itself, which comes back when the monitor is switched on again.
    bool hidesDockIcon() const;
    void setHidesDockIcon(bool hides);
    bool canCheckForUpdates() const;
    // The stored style while the monitor is shown, else "window"; writing stores the chosen style
    // (an unknown text is ignored), so the choice comes back with the monitor.
    QString loginStyle() const;
    void setLoginStyle(const QString& style);

    // The privacy page in the app's language.
    static QUrl privacyPage();

    Q_INVOKABLE void checkForUpdates();
    Q_INVOKABLE void openSettings();
    // False when the page could not be handed to a browser (none is set up, or no way to open).
    Q_INVOKABLE bool openPrivacyPage();
    // What the Help menu says when the privacy page could not be opened.
    Q_INVOKABLE static QString privacyPageNotice();
    Q_INVOKABLE void quit();

signals:
    void menuBarSettingsChanged();
    void canCheckForUpdatesChanged();

private:
    PreferenceStore& defaults_;
    AppUpdater& updater_;
    Actions actions_;
};

} // namespace kestrane::ui
