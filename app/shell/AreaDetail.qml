import QtQuick
import QtQuick.Controls
// Qualified: QtQuick has a Palette type of its own.
import Kestrane.Kit as Kit
import Kestrane.Cleanup
import Kestrane.Uninstaller
import Kestrane.Storage
import Kestrane.Extensions
import Kestrane.Maintenance
import Kestrane.History
import Kestrane.Health
import Kestrane.KeepAwake
import Kestrane.Tools
import Kestrane.Updates
import Kestrane.Protection
import Kestrane.Shell

// The column beside the sidebar: a progress indicator until the launch has built the workspace, the
// failure text when building it failed, and otherwise the screen of the selected area. Every new
// workspace builds the screens afresh, so no screen keeps a half-finished state across it.
Item {
    id: detail
    objectName: "areaDetail"

    required property AppModel appModel
    property string module: "vezodEdav"
    // The app's commands; the settings notices open the settings window through them.
    property AppCommands commands: null
    readonly property var openSettings: detail.commands !== null ? () => detail.commands.openSettings() : null

    readonly property bool hasWorkspace: appModel.workspace !== null

    Kit.Spinner {
        objectName: "workspaceProgress"
        anchors.centerIn: parent
        visible: !detail.hasWorkspace && !detail.appModel.hasFailure
        running: visible
    }

    Column {
        objectName: "failureState"
        anchors.centerIn: parent
        width: Math.min(parent.width - 80, 440)
        spacing: 12
        visible: !detail.hasWorkspace && detail.appModel.hasFailure

        AreaSymbol {
            anchors.horizontalCenter: parent.horizontalCenter
            source: SidebarAreas.symbolIcon("exclamationmark.triangle")
            size: 40
            color: Kit.Palette.secondaryText
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: detail.appModel.failure
            textFormat: Text.PlainText
            color: Kit.Palette.secondaryText
            font.pixelSize: 14
        }
    }

    Repeater {
        model: detail.hasWorkspace ? [detail.appModel.generation] : []

        Column {
            width: detail.width
            height: detail.height

            Item {
                width: 1
                height: 10
            }

            Loader {
                objectName: "areaScreen"
                width: parent.width
                height: parent.height - 10
                property string area: detail.module
                sourceComponent: area === "systemJunk" ? junkScreen : area === "privacy" ? privacyScreen
                                 : area === "vezodEdav" ? vezodEdavScreen
                                 : area === "uninstaller" ? uninstallerScreen
                                 : area === "zidivIred" ? zidivIredScreen : area === "storage" ? storageScreen
                                 : area === "largeFiles" ? largeFilesScreen
                                 : area === "duplicates" ? duplicatesScreen
                                 : area === "cloudOffload" ? cloudOffloadScreen
                                 : area === "extensions" ? extensionsScreen
                                 : area === "history" ? historyScreen
                                 : area === "health" ? healthScreen
                                 : area === "tools" ? toolsScreen
                                 : area === "updates" ? updatesScreen
                                 : area === "protection" ? protectionScreen
                                 : area === "keepAwake" && detail.appModel.keepAwake ? keepAwakeScreen
                                 : area === "performance" ? maintenanceScreen : placeholder
            }
        }
    }

    // The symbol name behind an area's icon, for the start cards.
    function symbolOf(area) {
        return SidebarAreas.icon(area).replace(/^.*\/symbols\//, "").replace(/\.svg$/, "");
    }

    Component {
        id: toolsScreen

        ToolsView {
            model: ToolsModel {}
            actionBlocker: detail.appModel.actionBlocker
        }
    }

    Component {
        id: updatesScreen

        UpdatesView {
            model: detail.appModel.workspace.updates
        }
    }

    Component {
        id: protectionScreen

        ProtectionView {
            model: detail.appModel.workspace.protection
        }
    }

    Component {
        id: junkScreen

        CleanupView {
            model: detail.appModel.workspace.junk
            title: qsTr("Systemmüll")
            intro: qsTr("Caches, Logs, Entwickler-Reste und alte Installer. Systemordner sind nie vorausgewählt.")
            startSymbol: detail.symbolOf("systemJunk")
            startTitle: qsTr("Systemmüll finden")
            nothingIncluded: qsTr("Alle Kategorien sind in den Einstellungen abgewählt. Wähle unter \"Scan\" mindestens eine Kategorie für den Systemmüll.")
            openSettings: detail.openSettings
        }
    }

    Component {
        id: privacyScreen

        CleanupView {
            model: detail.appModel.workspace.privacy
            title: qsTr("Privatsphäre")
            intro: qsTr("Browserverlauf, Cookies, Sitzungen, Aktivitätsprotokolle, WLAN-Netzwerke und Programmberechtigungen. Nichts ist vorausgewählt.")
            startSymbol: detail.symbolOf("privacy")
            startTitle: qsTr("Spuren finden")
            filesTitle: qsTr("Browserdaten und Spuren")
            extras: Component {
                PrivacyExtrasSections {
                    model: detail.appModel.workspace.privacyExtras
                }
            }
        }
    }

    Component {
        id: vezodEdavScreen

        VezodEdavView {
            workspace: detail.appModel.workspace
            openSettings: detail.openSettings
            onAreaRequested: area => detail.appModel.request(area)
        }
    }

    Component {
        id: uninstallerScreen

        UninstallerView {
            model: detail.appModel.workspace.uninstaller
        }
    }

    Component {
        id: extensionsScreen

        ExtensionsView {
            model: detail.appModel.workspace.extensions
        }
    }

    Component {
        id: zidivIredScreen

        ZidivIredView {
            model: detail.appModel.workspace.zidivIred
        }
    }

    Component {
        id: cloudOffloadScreen

        CloudOffloadView {
            model: detail.appModel.workspace.cloudOffload
        }
    }

    Component {
        id: storageScreen

        StorageView {
            model: detail.appModel.workspace.storage
        }
    }

    Component {
        id: largeFilesScreen

        LargeFilesView {
            model: detail.appModel.workspace.largeFiles
        }
    }

    Component {
        id: duplicatesScreen

        DuplicatesView {
            model: detail.appModel.workspace.duplicates
        }
    }

    Component {
        id: maintenanceScreen

        MaintenanceView {
            model: detail.appModel.workspace.maintenance
        }
    }

    Component {
        id: keepAwakeScreen

        KeepAwakeView {
            controller: detail.appModel.keepAwake
        }
    }

    Component {
        id: historyScreen

        HistoryView {
            model: detail.appModel.workspace.history
        }
    }

    Component {
        id: healthScreen

        HealthView {
            model: detail.appModel.workspace.health
        }
    }

    // The screen of an area that this build does not offer yet.
    Component {
        id: placeholder

        AreaPlaceholder {
            area: detail.module
        }
    }
}
