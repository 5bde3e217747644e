// The kit comes first: QtQuick has a Palette type of its own that would hide the kit's.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One entry of the extensions page: symbol, name with the "Ausgeschaltet" badge, detail line, an
// optional warning note, the reveal button and the row's controls. The control column is as wide
// as the widest pair of controls any row shows, so the rows of all four kinds line up.
Item {
    id: row

    // One "row" element of the model's list.
    required property var entry
    // The page job is busy or a confirmation is being prepared.
    property bool disabled: false
    property Theme theme: Theme

    signal requested(string key)

    readonly property color tint: row.entry.warning ? row.theme.attention : Palette.secondaryText

    objectName: "extensionRow." + row.entry.id
    implicitHeight: layout.implicitHeight + 12

    RowLayout {
        id: layout

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: Metrics.space10

        Item {
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18
            Layout.alignment: Qt.AlignVCenter

            TintedSymbol {
                objectName: "rowSymbol"
                anchors.centerIn: parent
                name: row.entry.symbol
                size: 15
                color: row.tint
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Metrics.space2

            RowLayout {
                spacing: Metrics.space6

                Text {
                    objectName: "rowName"
                    text: row.entry.name
                    textFormat: Text.PlainText
                    color: Palette.text
                    font.pixelSize: Metrics.body
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    Layout.maximumWidth: layout.width - 300
                }
                Rectangle {
                    objectName: "offBadge"
                    visible: row.entry.isOff
                    radius: height / 2
                    color: Qt.rgba(1, 1, 1, 0.1)
                    implicitWidth: badge.implicitWidth + 12
                    implicitHeight: badge.implicitHeight + 2

                    Text {
                        id: badge
                        anchors.centerIn: parent
                        text: qsTr("Ausgeschaltet")
                        color: Palette.secondaryText
                        font.pixelSize: Metrics.footnote
                        font.weight: Font.DemiBold
                    }
                }
            }
            Text {
                objectName: "rowDetail"
                Layout.fillWidth: true
                text: row.entry.detail
                textFormat: Text.PlainText
                color: row.tint
                font.pixelSize: Metrics.caption
                elide: Text.ElideMiddle
                maximumLineCount: 1
            }
            RowLayout {
                visible: row.entry.hasNote
                Layout.fillWidth: true
                spacing: Metrics.space4

                TintedSymbol {
                    Layout.alignment: Qt.AlignTop
                    name: "exclamationmark.triangle.fill"
                    size: 11
                    color: row.theme.attention
                }
                Text {
                    objectName: "rowNote"
                    Layout.fillWidth: true
                    text: row.entry.note
                    textFormat: Text.PlainText
                    color: row.theme.attention
                    font.pixelSize: Metrics.caption
                    wrapMode: Text.Wrap
                }
            }
        }
        // Keeps its space without a file, so the columns of all rows stay aligned.
        RevealInFinderButton {
            objectName: "revealButton"
            url: row.entry.url
            opacity: row.entry.revealable ? 1 : 0
            enabled: row.entry.revealable
            Accessible.ignored: !row.entry.revealable
        }
        Item {
            Layout.preferredWidth: Math.max(reserveOne.implicitWidth, reserveTwo.implicitWidth, reserveThree.implicitWidth)
            Layout.preferredHeight: controls.implicitHeight

            // The widest pairs any row shows; never drawn.
            Row {
                id: reserveOne
                visible: false
                spacing: controls.spacing
                QuietActionStyle { text: qsTr("Ausschalten") }
                QuietActionStyle { text: qsTr("Entfernen") }
            }
            Row {
                id: reserveTwo
                visible: false
                spacing: controls.spacing
                QuietActionStyle { text: qsTr("Einschalten") }
                QuietActionStyle { text: qsTr("Entfernen") }
            }
            Row {
                id: reserveThree
                visible: false
                spacing: controls.spacing
                QuietActionStyle { text: qsTr("Einschalten") }
                QuietActionStyle { text: qsTr("Aus der Liste nehmen") }
            }
            Row {
                id: controls
                anchors.right: parent.right
                spacing: Metrics.space6

                Repeater {
                    model: row.entry.buttons

                    QuietActionStyle {
                        required property var modelData
                        objectName: modelData.name
                        text: modelData.title
                        enabled: !row.disabled
                        onClicked: row.requested(modelData.key)
                    }
                }
            }
        }
    }
}
