// The kit comes first: QtQuick has a Palette type of its own that would hide the kit's.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One maintenance task: check box, title with the lock of administrator tasks, detail, the
// reading or why it cannot run, the last result, and a progress indicator while it runs.
Item {
    id: row

    required property var task
    property Theme theme: Theme

    signal toggled(bool on)
    signal accessRequested

    objectName: "maintenance.task." + row.task.id
    implicitHeight: layout.implicitHeight + 8

    function toneColor(tone) {
        return tone === "accent" ? row.theme.accent : tone === "attention" ? row.theme.attention : Palette.secondaryText;
    }

    RowLayout {
        id: layout

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: Metrics.space12

        CheckToggle {
            objectName: "maintenance.check." + row.task.id
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: Metrics.space2
            checked: row.task.selected
            enabled: row.task.selectable && !row.task.running
            Accessible.name: row.task.title
            onToggled: row.toggled(checked)
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Metrics.space3

            RowLayout {
                spacing: Metrics.space6

                Text {
                    text: row.task.title
                    textFormat: Text.PlainText
                    color: Palette.text
                    font.pixelSize: Metrics.body
                    font.weight: Font.DemiBold
                }
                TintedSymbol {
                    objectName: "adminLock"
                    visible: row.task.needsAdmin
                    name: "lock.fill"
                    size: 11
                    color: Palette.secondaryText
                }
            }
            Text {
                Layout.fillWidth: true
                text: row.task.detail
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Palette.secondaryText
                font.pixelSize: Metrics.callout
            }
            Text {
                objectName: "maintenance.reading." + row.task.id
                Layout.fillWidth: true
                visible: row.task.hasReading
                text: row.task.reading
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: row.task.readingCaution ? Palette.warning : Palette.secondaryText
                font.pixelSize: Metrics.caption
            }
            Text {
                objectName: "unavailableReason"
                Layout.fillWidth: true
                visible: row.task.hasUnavailable
                text: row.task.unavailableReason
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Palette.secondaryText
                font.pixelSize: Metrics.caption
            }
            Text {
                objectName: "maintenance.result." + row.task.id
                Layout.fillWidth: true
                visible: row.task.hasResult
                text: row.task.resultText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                color: row.toneColor(row.task.resultTone)
                font.pixelSize: Metrics.caption
            }
        }
        Spinner {
            objectName: "taskSpinner"
            Layout.alignment: Qt.AlignTop
            visible: row.task.running
            running: visible
            size: 14
        }
        QuietActionStyle {
            objectName: "maintenance.grantAccess." + row.task.id
            Layout.alignment: Qt.AlignTop
            visible: !row.task.running && row.task.needsFullDiskAccess
            text: qsTr("Zugriff gewähren")
            onClicked: row.accessRequested()
        }
    }
}
