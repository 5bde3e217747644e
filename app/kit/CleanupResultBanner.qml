// The kit comes first: QtQuick has a Palette type of its own that would hide the kit's.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// What a removal did, in short sentences, with a success or warning mark. `content` is the
// summary the screen model builds from its last clean-up result.
Item {
    id: banner

    // The theme in effect; a subtree that sets another one passes it down here.
    property Theme theme: Theme
    property var content: ({})
    readonly property bool isSuccess: !!banner.content.isSuccess

    signal dismissed

    implicitWidth: 600
    implicitHeight: box.implicitHeight + 16

    function toneColor(tone) {
        if (tone === "attention")
            return banner.theme.attention;
        if (tone === "secondary")
            return Palette.secondaryText;
        return Palette.text;
    }

    PlaceNotice {
        id: trashNotice
        theme: banner.theme
    }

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
                objectName: "bannerSymbol"
                name: banner.isSuccess ? "checkmark.circle.fill" : "exclamationmark.triangle.fill"
                color: banner.isSuccess ? banner.theme.accent : banner.theme.attention
                size: 18
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: Metrics.space2

                Repeater {
                    objectName: "bannerLines"
                    model: banner.content.lines || []

                    Text {
                        required property var modelData

                        Layout.fillWidth: true
                        text: modelData.text
                        textFormat: Text.PlainText
                        color: banner.toneColor(modelData.tone)
                        wrapMode: Text.Wrap
                        font.pixelSize: Metrics.callout
                    }
                }
            }
            QuietActionStyle {
                id: openTrash
                objectName: "openTrash"
                visible: !!banner.content.offersTrash
                text: qsTr("Papierkorb öffnen")
                onClicked: {
                    if (!FileReveal.openTrash())
                        trashNotice.show(openTrash, FileReveal.noTrashOpenerNotice());
                }
            }
            BannerCross {
                objectName: "bannerClose"
                onClicked: banner.dismissed()
            }
        }
    }
}
