// Qualified: QtQuick has a Palette type of its own.
import Kestrane.Kit as Kit
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrane.Shell

// The settings window's content: four tabs over the one live settings object and the app's
// commands. It calls none of the settings' consumers; they follow the settings and the defaults.
Item {
    id: view

    required property AppModel appModel
    property AppUpdater updater: null
    property AppCommands commands: null
    // Whether a screen with a notch area is attached; the shell keeps it current.
    property bool screensHaveNotch: false
    // Whether the session lets the app place the island at all (not on Wayland).
    property bool sessionPlacesIsland: true
    // The tabs' models; the live ones unless handed in.
    property SettingsModel settings: ownSettings
    property GeneralSettingsModel general: ownGeneral
    property IgnoreListSettingsModel ignore: ownIgnore
    property alias currentTab: tabs.currentIndex

    implicitWidth: 640
    implicitHeight: 500

    SettingsModel {
        id: ownSettings
        appModel: view.appModel
    }
    GeneralSettingsModel {
        id: ownGeneral
    }
    IgnoreListSettingsModel {
        id: ownIgnore
        appModel: view.appModel
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Row {
            id: tabBar
            objectName: "settingsTabs"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: Kit.Metrics.space12
            Layout.bottomMargin: Kit.Metrics.space6
            spacing: Kit.Metrics.space4

            Repeater {
                model: [
                    {title: qsTr("Allgemein"), symbol: "gearshape"},
                    {title: qsTr("Scan"), symbol: "magnifyingglass"},
                    {title: qsTr("Mitteilungen"), symbol: "bell.badge"},
                    {title: qsTr("Ignorierliste"), symbol: "eye.slash"}
                ]
                AbstractButton {
                    id: tabButton
                    required property var modelData
                    required property int index
                    objectName: "settingsTab." + index
                    readonly property bool current: tabs.currentIndex === index
                    Accessible.role: Accessible.PageTab
                    Accessible.name: modelData.title
                    checkable: true
                    checked: current
                    hoverEnabled: true
                    padding: Kit.Metrics.space6
                    leftPadding: Kit.Metrics.space12
                    rightPadding: Kit.Metrics.space12
                    onClicked: tabs.currentIndex = index
                    background: Rectangle {
                        radius: Kit.Metrics.radius8
                        color: tabButton.current ? Qt.rgba(0.55, 0.45, 1, 0.28) : tabButton.hovered ? Qt.rgba(1, 1, 1, 0.06) : "transparent"
                    }
                    contentItem: Column {
                        spacing: Kit.Metrics.space3
                        Kit.TintedSymbol {
                            anchors.horizontalCenter: parent.horizontalCenter
                            name: tabButton.modelData.symbol
                            size: 20
                            color: tabButton.current ? Kit.Palette.softViolet : Kit.Palette.secondaryText
                        }
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: tabButton.modelData.title
                            textFormat: Text.PlainText
                            color: tabButton.current ? Kit.Palette.text : Kit.Palette.secondaryText
                            font.pixelSize: Kit.Metrics.caption
                        }
                    }
                    Kit.FocusRing {
                        control: tabButton
                        cornerRadius: Kit.Metrics.radius8
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Kit.Palette.hairline
        }

        // The settings are neither read from nor written to a folder that is not the user's own.
        Text {
            objectName: "settingsStoreRefusal"
            Layout.fillWidth: true
            Layout.margins: Kit.Metrics.space12
            visible: text !== ""
            text: view.settings ? view.settings.storeRefusal : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Kit.Palette.warning
            font.pixelSize: Kit.Metrics.callout
        }

        StackLayout {
            id: tabs
            objectName: "settingsPages"
            Layout.fillWidth: true
            Layout.fillHeight: true

            GeneralSettings {
                objectName: "generalSettings"
                settings: view.settings
                general: view.general
                commands: view.commands
                updater: view.updater
                screensHaveNotch: view.screensHaveNotch
                sessionPlacesIsland: view.sessionPlacesIsland
            }
            ScanSettings {
                objectName: "scanSettings"
                settings: view.settings
            }
            NotificationSettings {
                objectName: "notificationSettings"
                settings: view.settings
            }
            IgnoreListSettings {
                objectName: "ignoreListSettings"
                ignore: view.ignore
                settings: view.settings
            }
        }
    }
}
