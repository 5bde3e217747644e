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
            leftMargin: 22
            rightMargin: 22
        }
        implicitHeight: row.implicitHeight + 24
        radius: 8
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
            anchors.margins: 12
            spacing: 24

            ColumnLayout {
                Layout.alignment: Qt.AlignTop
                spacing: 4

                Text {
                    text: qsTr("Bisher freigegeben")
                    color: Palette.text
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "freedTotal"
                    textFormat: Text.PlainText
                    text: box.freed.total ?? ""
                    color: Palette.text
                    font.pixelSize: 22
                    font.weight: Font.DemiBold
                }
                RowLayout {
                    spacing: 4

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
                        font.pixelSize: 12
                    }
                }
                Text {
                    objectName: "freedSince"
                    visible: (box.freed.since ?? "") !== ""
                    textFormat: Text.PlainText
                    text: box.freed.since ?? ""
                    color: Palette.secondaryText
                    font.pixelSize: 11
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
                spacing: 6

                Repeater {
                    model: box.freed.groups ?? []

                    Column {
                        id: group

                        required property var modelData
                        objectName: "freedGroup"
                        width: groupColumn.width
                        spacing: 6

                        RowLayout {
                            width: parent.width
                            spacing: 16

                            Text {
                                objectName: "freedGroupTitle"
                                textFormat: Text.PlainText
                                text: group.modelData.title
                                color: Palette.text
                                font.pixelSize: 12
                            }
                            Item {
                                Layout.fillWidth: true
                            }
                            Text {
                                objectName: "freedGroupBytes"
                                textFormat: Text.PlainText
                                text: group.modelData.bytes
                                color: Palette.secondaryText
                                font.pixelSize: 12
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
