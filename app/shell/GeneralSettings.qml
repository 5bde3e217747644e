// Qualified: QtQuick has a Palette type of its own.
import Kestrane.Kit as Kit
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrane.Shell

// The "Allgemein" tab: how the app starts and runs, its updates, the privileged helper and Full
// Disk Access. The monitor, taskbar and login-style choices go through the app's commands, which
// store them and let the shell apply them; the system's states are read again after every action
// and every 2 seconds while the window can be seen.
Flickable {
    id: tab

    required property SettingsModel settings
    required property GeneralSettingsModel general
    property AppCommands commands: null
    property AppUpdater updater: null
    property bool screensHaveNotch: false
    property bool sessionPlacesIsland: true

    readonly property bool showsMenuBar: tab.commands === null || tab.commands.showsMenuBar

    contentHeight: form.implicitHeight + 40
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    Kit.FullDiskAccessCheck {
        id: access
    }

    Kit.WindowVisiblePolling {
        objectName: "generalRefresh"
        interval: 2
        onCheck: {
            access.recheck();
            tab.general.refresh();
        }
    }

    Kit.PlaceNotice {
        id: notice
    }

    ColumnLayout {
        id: form
        x: 20
        y: 20
        width: tab.width - 40
        spacing: Kit.Metrics.space18

        SettingsSection {
            title: qsTr("Allgemein")

            SettingsSwitch {
                objectName: "openAtLogin"
                title: qsTr("Bei der Anmeldung öffnen")
                checked: tab.general.opensAtLogin
                onToggled: value => tab.general.setLogin(value)
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: Kit.Metrics.space4

                RowLayout {
                    Layout.fillWidth: true
                    Text {
                        Layout.fillWidth: true
                        text: qsTr("Bei der Anmeldung")
                        color: Kit.Palette.text
                        opacity: loginStyle.enabled ? 1 : 0.45
                        font.pixelSize: Kit.Metrics.body
                    }
                    Kit.FittedComboBox {
                        id: loginStyle
                        objectName: "loginStyle"
                        readonly property var styles: ["window", "menuBar"]
                        model: [qsTr("Mit Fenster"), qsTr("Nur in der Menüleiste")]
                        enabled: tab.general.opensAtLogin && tab.showsMenuBar && tab.commands !== null
                        currentIndex: tab.commands !== null ? Math.max(0, styles.indexOf(tab.commands.loginStyle)) : 0
                        onActivated: index => tab.commands.loginStyle = styles[index]
                    }
                }
                SettingsHelp {
                    objectName: "loginStyleHelp"
                    text: tab.showsMenuBar ? qsTr("Gilt nur für den Start bei der Anmeldung. Öffnest du Kestrane selbst, etwa aus dem Dock oder dem Finder, erscheint immer das Fenster.") : qsTr("\"Nur in der Menüleiste\" braucht den Monitor in der Menüleiste: über ihn öffnest du Kestrane.")
                }
            }
            Text {
                objectName: "loginProblem"
                Layout.fillWidth: true
                visible: tab.general.loginProblem !== ""
                text: tab.general.loginProblem
                textFormat: Text.PlainText
                color: Kit.Theme.attention
                font.pixelSize: Kit.Metrics.callout
                wrapMode: Text.Wrap
            }
            SettingsSwitch {
                objectName: "menuBarMonitor"
                title: qsTr("Monitor in der Menüleiste")
                checked: tab.showsMenuBar
                switchEnabled: tab.commands !== null
                onToggled: value => tab.commands.showsMenuBar = value
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: Kit.Metrics.space4

                SettingsSwitch {
                    objectName: "dockIcon"
                    title: qsTr("Im Hintergrund ohne Dock-Symbol")
                    checked: tab.commands !== null && tab.commands.hidesDockIcon
                    switchEnabled: tab.commands !== null && tab.showsMenuBar
                    onToggled: value => tab.commands.hidesDockIcon = value
                }
                SettingsHelp {
                    objectName: "dockIconHelp"
                    text: tab.showsMenuBar ? qsTr("Schließt du das Fenster, läuft Kestrane nur in der Menüleiste weiter. Öffnest du es wieder, ist Kestrane auch wieder im Dock.") : qsTr("Braucht den Monitor in der Menüleiste: über ihn öffnest du Kestrane wieder.")
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: Kit.Metrics.space4

                SettingsSwitch {
                    objectName: "settings.notchIsland"
                    title: qsTr("Insel an der Notch")
                    // Off where it can never appear; the stored choice stays for another session.
                    checked: tab.sessionPlacesIsland && tab.settings.notchIsland
                    switchEnabled: tab.sessionPlacesIsland
                    onToggled: value => tab.settings.notchIsland = value
                }
                SettingsHelp {
                    objectName: "notchIslandHelp"
                    text: !tab.sessionPlacesIsland ? qsTr("Auf einer Wayland-Sitzung kann Kestrane kein Fenster an den oberen Bildschirmrand setzen, deshalb erscheint die Insel hier nicht.") : tab.screensHaveNotch ? qsTr("Zeigt an der Kamera, was gerade läuft: Wach halten, Vezod Edav und Warnungen. Fährst du mit dem Zeiger darüber, erscheinen die Systemwerte. Sonst bleibt sie so groß wie die Notch.") : qsTr("Gerade bietet kein Bildschirm Platz für die Insel. Sie erscheint oben in der Mitte des Hauptbildschirms.")
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Text {
                    Layout.fillWidth: true
                    text: qsTr("Bewegung reduzieren")
                    color: Kit.Palette.text
                    font.pixelSize: Kit.Metrics.body
                }
                Kit.FittedComboBox {
                    objectName: "motion"
                    model: tab.settings.motionTitles
                    currentIndex: tab.settings.motion
                    onActivated: index => tab.settings.motion = index
                }
            }
        }

        SettingsSection {
            title: qsTr("Updates")

            SettingsSwitch {
                objectName: "automaticUpdates"
                title: qsTr("Automatisch nach Updates suchen")
                checked: tab.updater !== null && tab.updater.checksAutomatically
                switchEnabled: tab.updater !== null && tab.updater.isConfigured
                onToggled: value => tab.updater.checksAutomatically = value
            }
            SettingsHelp {
                objectName: "updatesHelp"
                text: tab.updater !== null && tab.updater.isConfigured ? qsTr("Kestrane sucht einmal am Tag und fragt, bevor es etwas installiert.") : qsTr("Für diese Kestrane-App ist keine Quelle für Updates eingerichtet, deshalb sucht sie nicht danach.")
            }
        }

        SettingsSection {
            id: helper
            title: qsTr("Administratorrechte")

            // 0 notRegistered, 1 enabled, 2 requiresApproval, 3 notFound.
            readonly property int status: tab.general.helperStatus
            readonly property bool adminOnly: tab.general.helperBundled && !tab.general.userIsAdmin

            SettingsHelp {
                objectName: "helperAdminOnly"
                visible: helper.adminOnly
                text: qsTr("Der Helfer arbeitet nur für Konten mit Administratorrechten. Das System fragt hier bei jedem Schritt nach dem Passwort eines Administrators.")
            }
            RowLayout {
                objectName: "helperRow"
                Layout.fillWidth: true
                spacing: Kit.Metrics.space8
                visible: !helper.adminOnly && (helper.status === 1 || helper.status === 2 || tab.general.helperBundled)

                Kit.TintedSymbol {
                    name: helper.status === 1 ? "checkmark.shield.fill" : helper.status === 2 ? "hand.raised" : "lock.shield"
                    size: 16
                    color: helper.status === 1 ? Kit.Palette.softViolet : Kit.Palette.secondaryText
                }
                Text {
                    objectName: "helperLabel"
                    Layout.fillWidth: true
                    text: helper.status === 1 ? qsTr("Helfer aktiv: Das System fragt nicht mehr bei jedem Schritt nach dem Passwort") : helper.status === 2 ? qsTr("Wartet auf deine Freigabe") : qsTr("Das System fragt bei jedem Schritt nach dem Passwort")
                    textFormat: Text.PlainText
                    color: Kit.Palette.text
                    font.pixelSize: Kit.Metrics.body
                    wrapMode: Text.Wrap
                }
                Kit.QuietActionStyle {
                    objectName: "helperButton"
                    enabled: !tab.general.helperBusy
                    text: helper.status === 1 ? qsTr("Entfernen") : helper.status === 2 ? qsTr("Freigeben") : qsTr("Helfer einrichten")
                    onClicked: {
                        const status = helper.status;
                        if (status === 1)
                            tab.general.removeHelper();
                        else if (status === 2)
                            tab.general.approveHelper();
                        else
                            helperSheet.open();
                    }
                }
            }
            SettingsHelp {
                objectName: "helperHelp"
                visible: !helper.adminOnly
                text: helper.status === 2 ? qsTr("Der Helfer liegt bereit, läuft aber noch nicht als Systemdienst. Klicke auf \"Freigeben\": Das System fragt dafür einmal nach dem Passwort eines Administrators.") : helper.status === 1 ? qsTr("Kestrane führt Schritte mit Administratorrechten nur nach deiner Bestätigung in der App aus, wie bisher.") : tab.general.helperBundled ? qsTr("Mit dem Helfer gibst du Kestrane einmal frei, danach fragt das System nicht mehr bei jedem Schritt mit Administratorrechten. Jeder Schritt braucht weiter deine Bestätigung in der App.") : qsTr("Nur in einer ausgelieferten Kestrane-App.")
            }
            Text {
                objectName: "helperProblem"
                Layout.fillWidth: true
                visible: !helper.adminOnly && tab.general.helperProblem !== ""
                text: tab.general.helperProblem
                textFormat: Text.PlainText
                color: Kit.Theme.attention
                font.pixelSize: Kit.Metrics.callout
                wrapMode: Text.Wrap
            }
        }

        SettingsSection {
            title: qsTr("Festplattenvollzugriff")

            RowLayout {
                Layout.fillWidth: true
                spacing: Kit.Metrics.space8

                Kit.TintedSymbol {
                    name: access.granted ? "checkmark.shield.fill" : "lock.shield"
                    size: 16
                    color: access.granted ? Kit.Palette.softViolet : Kit.Theme.attention
                }
                Text {
                    objectName: "diskAccessLabel"
                    Layout.fillWidth: true
                    text: access.granted ? qsTr("Festplattenvollzugriff für Kestrane aktiv") : qsTr("Festplattenvollzugriff für Kestrane fehlt")
                    textFormat: Text.PlainText
                    color: Kit.Palette.text
                    font.pixelSize: Kit.Metrics.body
                    wrapMode: Text.Wrap
                }
                Kit.QuietActionStyle {
                    id: grantButton
                    objectName: "grantDiskAccess"
                    visible: !access.granted
                    text: qsTr("Zugriff gewähren")
                    onClicked: {
                        if (!access.openSettings())
                            notice.show(grantButton, access.noSettingsNotice);
                    }
                }
            }
        }
    }

    Kit.Sheet {
        id: helperSheet
        objectName: "settingsHelperSheet"
        framed: false
        onAccepted: helperContent.acceptByKey()
        onRejected: helperContent.rejectByKey()
        onClosed: tab.general.helperSheetClosed()
        contentItem: Kit.AdminHelperSheet {
            id: helperContent
            onDismissRequested: helperSheet.close()
        }
    }
}
