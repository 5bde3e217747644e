// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Layouts

// The strip above every screen while Full Disk Access is missing. It re-checks every 2 seconds
// while access is missing and every 30 seconds while granted, only while its window is visible,
// and once whenever the app becomes active.
Item {
    id: root

    property FullDiskAccessCheck access: ownCheck
    property color attention: Theme.attention

    // "Anleitung": the presenter shows the sheet with the steps.
    signal showSteps

    implicitWidth: 720
    implicitHeight: column.implicitHeight

    FullDiskAccessCheck {
        id: ownCheck
    }

    WindowVisiblePolling {
        objectName: "fullDiskAccessPolling"
        interval: root.access.granted ? 30 : 2
        onCheck: root.access.recheck()
    }

    Connections {
        target: Qt.application
        function onStateChanged() {
            if (Qt.application.state === Qt.ApplicationActive)
                root.access.recheck();
        }
    }

    Column {
        id: column
        width: parent.width
        spacing: 0

        Item {
            width: parent.width
            height: 0
        }

        Item {
            objectName: "fullDiskAccessStrip"
            width: parent.width
            height: strip.implicitHeight + 8
            visible: !root.access.granted

            Rectangle {
                id: strip
                anchors {
                    left: parent.left
                    right: parent.right
                    top: parent.top
                    leftMargin: Metrics.space24
                    rightMargin: Metrics.space24
                }
                implicitHeight: content.implicitHeight + 28
                radius: Metrics.radius12
                color: Qt.rgba(root.attention.r, root.attention.g, root.attention.b, 0.16)
                border.width: 1
                border.color: Qt.rgba(root.attention.r, root.attention.g, root.attention.b, 0.45)

                RowLayout {
                    id: content
                    anchors {
                        left: parent.left
                        right: parent.right
                        verticalCenter: parent.verticalCenter
                        leftMargin: Metrics.space18
                        rightMargin: Metrics.space18
                    }
                    spacing: Metrics.space14

                    TintedSymbol {
                        name: "lock.shield"
                        size: 26
                        color: root.attention
                    }

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: Metrics.space3

                        Text {
                            Layout.fillWidth: true
                            text: qsTr("Festplattenvollzugriff fehlt")
                            color: Palette.text
                            font.pixelSize: Metrics.body
                            font.weight: Font.DemiBold
                        }
                        Text {
                            Layout.fillWidth: true
                            text: qsTr("Ohne ihn bleiben Safari, Mail-Daten und die Container anderer Apps unsichtbar, und Scans finden weniger.")
                            color: Palette.secondaryText
                            font.pixelSize: Metrics.callout
                            wrapMode: Text.Wrap
                        }
                    }

                    AccentLinkButtonStyle {
                        objectName: "fullDiskAccessStepsButton"
                        text: qsTr("Anleitung")
                        onClicked: root.showSteps()
                    }

                    PrimaryActionStyle {
                        id: grantButton
                        objectName: "fullDiskAccessGrantButton"
                        compact: true
                        text: qsTr("Zugriff gewähren")
                        onClicked: {
                            if (!root.access.openSettings())
                                settingsNotice.show(grantButton, root.access.noSettingsNotice);
                        }
                    }
                }
            }
        }
    }

    PlaceNotice {
        id: settingsNotice
        objectName: "bannerSettingsNotice"
    }
}
