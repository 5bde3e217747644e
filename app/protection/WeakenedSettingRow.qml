// The kit comes first: QtQuick has a Palette type of its own that would hide the kit's.
import Kestrane.Kit
import Kestrane.Protection
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One switched-off safeguard: what it is, where it is stored, the outcome of its last reset, and
// the button that resets it.
Item {
    id: row

    // A setting row of ProtectionModel.page.
    required property var setting
    // The ProtectionModel.
    required property ProtectionModel model
    required property bool isPreparing
    property Theme theme: Theme

    signal resetRequested

    objectName: "settingRow_" + row.setting.key
    implicitHeight: layout.implicitHeight + 8

    function toneColor(tone) {
        return tone === "accent" ? row.theme.accent : tone === "attention" ? row.theme.attention : Palette.secondaryText;
    }

    RowLayout {
        id: layout

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.topMargin: Metrics.space4
        spacing: Metrics.space12

        TintedSymbol {
            Layout.alignment: Qt.AlignTop
            name: "exclamationmark.triangle"
            color: row.theme.attention
            size: 20
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: Metrics.space2

            Text {
                objectName: "settingTitle"
                Layout.fillWidth: true
                text: row.setting.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Palette.text
                font.pixelSize: Metrics.body
                font.weight: Font.DemiBold
            }
            Text {
                Layout.fillWidth: true
                text: row.setting.explanation
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Palette.secondaryText
                font.pixelSize: Metrics.callout
            }
            Text {
                objectName: "settingPlace"
                Layout.fillWidth: true
                text: row.setting.place
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Palette.secondaryText
                font.pixelSize: Metrics.caption
            }
            Text {
                objectName: "resetResult"
                Layout.fillWidth: true
                visible: row.setting.result !== ""
                text: row.setting.result
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                color: row.toneColor(row.setting.resultTone)
                font.pixelSize: Metrics.caption
            }
        }
        QuietActionStyle {
            objectName: "protection.reset." + row.setting.key
            Layout.alignment: Qt.AlignTop
            text: qsTr("Zurücksetzen ...")
            enabled: !row.model.isBusy && !row.isPreparing
            onClicked: row.resetRequested()
        }
    }
}
