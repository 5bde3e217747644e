// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
// The module's own C++ types (the texts).
import Kestrane.KeepAwake
import QtQuick.Controls
import QtQuick.Layouts

// The keep-awake card of the menu-bar panel: one click starts the default session or ends the
// running one, the title row opens the keep-awake page, and the controls below offer the rest.
ColumnLayout {
    id: root
    objectName: "menuBar.keepAwake"

    required property KeepAwakeController controller
    signal openSettings

    readonly property bool active: controller.isActive
    readonly property bool timed: active && controller.kind === "until"

    spacing: Metrics.space12
    Accessible.role: Accessible.Grouping

    RowLayout {
        spacing: Metrics.space12
        Layout.fillWidth: true

        AbstractButton {
            id: circle
            objectName: root.active ? "menuBar.keepAwake.stop" : "keepAwake.startDefault"
            implicitWidth: 44
            implicitHeight: 44
            readonly property string label: root.active
                                            ? qsTr("Wachhalten beenden")
                                            : qsTr("Für %1 wach halten").arg(KeepAwakeText.duration(root.controller.settings.defaultDuration))
            Accessible.name: label
            onClicked: root.active ? root.controller.endByPerson()
                                   : root.controller.startFor(root.controller.settings.defaultDuration)

            PlainToolTip {
                visible: circle.hovered
                text: circle.label
            }

            background: Rectangle {
                radius: width / 2
                gradient: Gradient {
                    GradientStop { position: 0; color: root.active ? Qt.rgba(146 / 255, 119 / 255, 1, 1) : Qt.rgba(1, 1, 1, 0.08) }
                    GradientStop { position: 1; color: root.active ? Qt.rgba(106 / 255, 72 / 255, 1, 1) : Qt.rgba(1, 1, 1, 0.08) }
                }
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, root.active ? 0.28 : 0.12)
            }
            contentItem: Item {
                TintedSymbol {
                    anchors.centerIn: parent
                    name: "cup.and.heat.waves.fill"
                    size: 18
                    color: root.active ? "white" : Palette.secondaryText
                }
            }
        }

        AbstractButton {
            objectName: "menuBar.keepAwake.open"
            Layout.fillWidth: true
            implicitHeight: titleRow.implicitHeight
            ToolTip.visible: hovered
            ToolTip.text: qsTr("Bereich \"Wach halten\" öffnen")
            Accessible.name: ToolTip.text
            onClicked: root.openSettings()

            contentItem: RowLayout {
                id: titleRow
                spacing: Metrics.space8
                ColumnLayout {
                    spacing: Metrics.space2
                    Text {
                        text: qsTr("Wach halten")
                        color: Palette.text
                        font.pixelSize: Metrics.lead
                        font.weight: Font.DemiBold
                    }
                    Text {
                        objectName: "keepAwake.status"
                        text: root.timed ? qsTr("bis %1").arg(KeepAwakeText.timeOf(root.controller.end))
                                         : root.controller.status
                        textFormat: Text.PlainText
                        color: root.active ? Palette.softViolet : Palette.secondaryText
                        font.pixelSize: Metrics.caption
                        maximumLineCount: 1
                        elide: Text.ElideRight
                    }
                }
                Item {
                    Layout.fillWidth: true
                    Layout.minimumWidth: 4
                }
                Text {
                    objectName: "keepAwakeRemainingFigure"
                    visible: root.timed
                    textFormat: Text.PlainText
                    text: root.timed ? KeepAwakeText.label(root.controller.remaining) : ""
                    color: Palette.text
                    font.pixelSize: Metrics.largeTitle
                    font.weight: Font.Bold
                }
                TintedSymbol {
                    name: "chevron.forward"
                    size: 10
                    color: Palette.secondaryText
                }
            }
            background: Item {}
        }
    }

    KeepAwakeControls {
        controller: root.controller
        inMenu: true
        Layout.fillWidth: true
    }
}
