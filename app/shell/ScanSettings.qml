// Qualified: QtQuick has a Palette type of its own.
import Kestrane.Kit as Kit
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrane.Shell

// The "Scan" tab: which areas a Vezod Edav run covers and which categories the system-junk scan
// looks at. The notes explain what the switches leave to check; nothing forces a switch back on.
Flickable {
    id: tab

    required property SettingsModel settings

    contentHeight: form.implicitHeight + 40
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    ColumnLayout {
        id: form
        x: 20
        y: 20
        width: tab.width - 40
        spacing: Kit.Metrics.space18

        SettingsSection {
            title: qsTr("Bereiche für Vezod Edav:")

            Repeater {
                model: tab.settings.areas
                SettingsSwitch {
                    required property var modelData
                    objectName: "area." + modelData.area
                    title: modelData.title
                    checked: modelData.on
                    onToggled: value => tab.settings.setAreaOn(modelData.area, value)
                }
            }
            SettingsHelp {
                objectName: "scanNote"
                visible: text !== ""
                text: tab.settings.scanNote
            }
        }

        SettingsSection {
            footer: tab.settings.scansAnyJunk ? "" : qsTr("Systemmüll hat nichts zu prüfen, solange alle Kategorien aus sind.")
            header: RowLayout {
                width: parent.width
                Text {
                    Layout.fillWidth: true
                    text: qsTr("Kategorien für Systemmüll:")
                    textFormat: Text.PlainText
                    color: Kit.Palette.secondaryText
                    font.pixelSize: Kit.Metrics.callout
                    font.weight: Font.DemiBold
                }
                Kit.AccentLinkButtonStyle {
                    objectName: "allCategoriesOn"
                    text: qsTr("Alle an")
                    font.pixelSize: Kit.Metrics.callout
                    onClicked: tab.settings.switchAllCategoriesOn()
                }
            }

            Repeater {
                model: tab.settings.categories
                SettingsSwitch {
                    required property var modelData
                    objectName: "category." + modelData.id
                    title: modelData.title
                    checked: modelData.on
                    onToggled: value => tab.settings.setCategoryOn(modelData.id, value)
                }
            }
        }
    }
}
