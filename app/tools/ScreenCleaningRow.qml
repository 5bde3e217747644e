// The kit comes first: QtQuick has a Palette type of its own that would hide the kit's.
import Kestrane.Kit
import Kestrane.Tools
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The screen-cleaning entry: what the mode does, why it cannot start yet, and its one button.
RowLayout {
    id: row

    // A ScreenCleaningEntry.
    required property ScreenCleaningEntry entry
    property string actionBlocker: ""

    objectName: "screenCleaningRow"
    spacing: Metrics.space10

    TintedSymbol {
        Layout.preferredWidth: 20
        Layout.alignment: Qt.AlignVCenter
        name: "sparkles.tv"
        size: 20
        color: Palette.secondaryText
    }
    ColumnLayout {
        Layout.fillWidth: true
        Layout.topMargin: Metrics.space6
        Layout.bottomMargin: Metrics.space6
        spacing: Metrics.space2

        Text {
            text: qsTr("Bildschirm-Putzmodus")
            color: Palette.text
            font.pixelSize: Metrics.body
        }
        Text {
            Layout.fillWidth: true
            text: qsTr("Alle Bildschirme werden schwarz, Tastatur, Maus und Trackpad sind gesperrt, bis der Countdown abläuft oder du Super + Esc drückst. So kannst du Bildschirm und Tasten putzen. Helligkeit, Lautstärke und die Ein/Aus-Taste bleiben aktiv.")
            color: Palette.secondaryText
            font.pixelSize: Metrics.caption
            wrapMode: Text.Wrap
        }
        RowLayout {
            objectName: "screenCleaningWarning"
            Layout.fillWidth: true
            visible: !row.entry.mayHoldInput
            spacing: Metrics.space4

            TintedSymbol {
                name: "exclamationmark.triangle"
                size: 11
                color: Palette.warning
            }
            Text {
                Layout.fillWidth: true
                text: qsTr("Der Putzmodus braucht hier eine X11-Sitzung: In dieser Sitzung kann Kestrane Tastatur und Maus nicht sperren.")
                color: Palette.warning
                font.pixelSize: Metrics.caption
                wrapMode: Text.Wrap
            }
        }
        Text {
            objectName: "screenCleaningBlocker"
            Layout.fillWidth: true
            visible: row.entry.mayHoldInput && row.actionBlocker !== ""
            text: row.actionBlocker
            textFormat: Text.PlainText
            color: Palette.secondaryText
            font.pixelSize: Metrics.caption
            wrapMode: Text.Wrap
        }
    }
    QuietActionStyle {
        objectName: "screenCleaningButton"
        Layout.alignment: Qt.AlignVCenter
        // Where input cannot be locked there is nothing to start and nothing to ask for.
        visible: row.entry.mayHoldInput
        text: qsTr("Putzmodus starten")
        enabled: row.actionBlocker === "" && row.entry.isIdle
        onClicked: row.entry.start(row.actionBlocker)
    }
}
