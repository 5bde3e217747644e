// The kit comes first: QtQuick has a Palette type of its own that would hide the kit's.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// How much the recorded clean-ups took off the machine: the total, the last 30 days, since when,
// and one bar per group. It only shows the model's figures; the page decides when it is shown.
Item {
    id: box

    // HistoryModel.freed: "total", "lastThirtyDays", "since", "groups".
    property var freed: ({})

    objectName: "history.freedSpace"
    implicitHeight: frame.implicitHeight + 16
    Accessible.role: Accessible.Grouping
    Accessible.name: qsTr("Bisher freigegeben") + " " + (box.freed.total ?? "")

    Rectangle {
        id: frame

        anchors {
            left: parent.left
            right: parent.right
            top: parent.top
            leftMargin: Metrics.space22
            rightMargin: Metrics.space22
        }
        implicitHeight: row.implicitHeight + 24
        radius: Metrics.radius8
        color: Qt.rgba(1, 1, 1, 0.05)

        HoverHandler {
            id: hover
        }
        ToolTip.visible: hover.hovered
        ToolTip.delay: 600
        ToolTip.text: qsTr("Was die Aufräumaktionen im Verlauf vom Mac genommen haben: im Papierkorb, endgültig gelöscht oder lokal freigegeben, ohne Zurückgelegtes. Privatsphäre, Schutz und Erweiterungen zählen nicht mit. Wer den Verlauf löscht, setzt auch diese Summe zurück.")

        RowLayout {
            id: row

            anchors.fill: parent
            anchors.margins: Metrics.space12
            spacing: Metrics.space24

            ColumnLayout {
                Layout.alignment: Qt.AlignTop
                spacing: Metrics.space4

                Text {
                    text: qsTr("Bisher freigegeben")
                    color: Palette.text
                    font.pixelSize: Metrics.callout
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "freedTotal"
                    textFormat: Text.PlainText
                    text: box.freed.total ?? ""
                    color: Palette.text
                    font.pixelSize: Metrics.title
                    font.weight: Font.DemiBold
                }
                RowLayout {
                    spacing: Metrics.space4

                    TintedSymbol {
                        name: "arrow.up"
                        size: 11
                        color: Palette.secondaryText
                    }
                    Text {
                        objectName: "freedLastThirtyDays"
                        textFormat: Text.PlainText
                        text: box.freed.lastThirtyDays ?? ""
                        color: Palette.secondaryText
                        font.pixelSize: Metrics.callout
                    }
                }
                Text {
                    objectName: "freedSince"
                    visible: (box.freed.since ?? "") !== ""
                    textFormat: Text.PlainText
                    text: box.freed.since ?? ""
                    color: Palette.secondaryText
                    font.pixelSize: Metrics.caption
                }
            }
            Item {
                Layout.fillWidth: true
            }
            // A plain column: it places the repeated groups again whenever they change.
            Column {
                id: groupColumn

                Layout.alignment: Qt.AlignTop
                Layout.preferredWidth: Math.min(320, row.width / 2)
                spacing: Metrics.space6

                Repeater {
                    model: box.freed.groups ?? []

                    Column {
                        id: group

                        required property var modelData
                        objectName: "freedGroup"
                        width: groupColumn.width
                        spacing: Metrics.space6

                        RowLayout {
                            width: parent.width
                            spacing: Metrics.space16

                            Text {
                                objectName: "freedGroupTitle"
                                textFormat: Text.PlainText
                                text: group.modelData.title
                                color: Palette.text
                                font.pixelSize: Metrics.callout
                            }
                            Item {
                                Layout.fillWidth: true
                            }
                            Text {
                                objectName: "freedGroupBytes"
                                textFormat: Text.PlainText
                                text: group.modelData.bytes
                                color: Palette.secondaryText
                                font.pixelSize: Metrics.callout
                            }
                        }
                        ProportionBar {
                            width: parent.width
                            fraction: group.modelData.fraction
                        }
                    }
                }
            }
        }
    }
}
