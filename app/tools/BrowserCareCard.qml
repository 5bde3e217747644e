// The kit comes first: QtQuick has a Palette type of its own that would hide the kit's.
import Kestrane.Kit
import Kestrane.Tools
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The browser-care card: the extension's state in Safari and, where offered, in Chrome, each line
// with the one step that moves it on. Until the first reading it shows its title and text only.
RowLayout {
    id: card

    // A ToolsModel.
    required property ToolsModel model

    objectName: "browserCareCard"
    spacing: Metrics.space10

    PlaceNotice {
        id: notice
        objectName: "browserCareNotice"
    }

    TintedSymbol {
        Layout.preferredWidth: 20
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: Metrics.space6
        name: "globe"
        size: 20
        color: Palette.secondaryText
    }
    ColumnLayout {
        Layout.fillWidth: true
        Layout.topMargin: Metrics.space6
        Layout.bottomMargin: Metrics.space6
        spacing: Metrics.space2

        Text {
            text: qsTr("Browser-Pflege")
            color: Palette.text
            font.pixelSize: Metrics.body
        }
        Text {
            Layout.fillWidth: true
            text: qsTr("Zeigt im Browser, welche Tabs viel Speicher belegen, findet doppelte und alte Tabs und pausiert oder schließt sie auf deinen Klick. Die Tabs bleiben im Browser, Kestrane bekommt keine Adressen.")
            color: Palette.secondaryText
            font.pixelSize: Metrics.caption
            wrapMode: Text.Wrap
        }
        Repeater {
            model: card.model.hasStatus
                   ? [{ name: "safari", line: card.model.safariLine, offer: card.model.safariOffer }]
                     .concat(card.model.chromeLine !== ""
                             ? [{ name: "chrome", line: card.model.chromeLine, offer: card.model.chromeOffer }] : [])
                   : []

            RowLayout {
                id: line

                required property var modelData

                objectName: "browserCareRow_" + modelData.name
                Layout.fillWidth: true
                spacing: Metrics.space10

                Text {
                    objectName: "browserCareLine"
                    Layout.fillWidth: true
                    text: line.modelData.line
                    textFormat: Text.PlainText
                    color: Palette.secondaryText
                    font.pixelSize: Metrics.caption
                    wrapMode: Text.Wrap
                }
                QuietActionStyle {
                    id: offerButton

                    objectName: "browserCareOffer"
                    visible: line.modelData.offer !== ""
                    text: line.modelData.offer === "grantAccess" ? qsTr("Zugriff gewähren")
                          : line.modelData.offer === "turnOnInSafari" ? qsTr("In Safari einschalten")
                          : qsTr("Für Chrome installieren")
                    onClicked: {
                        if (notice.opened)
                            return;
                        notice.show(offerButton, line.modelData.offer === "grantAccess" ? card.model.grantAccess()
                                                                                         : card.model.turnOnInSafari());
                    }
                }
            }
        }
    }
}
