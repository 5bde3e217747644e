// The kit comes first: QtQuick has a Palette type of its own that would hide the kit's.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The outcome of the last run over the picked apps: the headline, one line per app that was not
// updated, and the close cross. It computes nothing; the updates model words every line.
Item {
    id: banner

    property Theme theme: Theme
    property string summary
    property var problems: []

    signal dismissed

    objectName: "updateBatchBanner"
    implicitWidth: 600
    implicitHeight: box.implicitHeight + 16

    Rectangle {
        id: box

        x: 22
        width: banner.width - 44
        implicitHeight: row.implicitHeight + 24
        height: implicitHeight
        radius: Metrics.radius8
        color: Qt.rgba(1, 1, 1, 0.06)

        RowLayout {
            id: row

            anchors.fill: parent
            anchors.margins: Metrics.space12
            spacing: Metrics.space10

            TintedSymbol {
                objectName: "batchSymbol"
                Layout.alignment: Qt.AlignTop
                name: banner.problems.length === 0 ? "checkmark.circle.fill" : "exclamationmark.triangle.fill"
                color: banner.problems.length === 0 ? banner.theme.accent : banner.theme.attention
                size: 18
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: Metrics.space2

                Text {
                    objectName: "batchSummary"
                    Layout.fillWidth: true
                    text: banner.summary
                    textFormat: Text.PlainText
                    color: Palette.text
                    wrapMode: Text.Wrap
                    font.pixelSize: Metrics.callout
                }
                Repeater {
                    objectName: "batchProblems"
                    model: banner.problems

                    Text {
                        required property string modelData

                        Layout.fillWidth: true
                        text: modelData
                        textFormat: Text.PlainText
                        color: Palette.secondaryText
                        wrapMode: Text.Wrap
                        font.pixelSize: Metrics.callout
                    }
                }
            }
            BannerCross {
                objectName: "batchClose"
                Layout.alignment: Qt.AlignTop
                onClicked: banner.dismissed()
            }
        }
    }
}
