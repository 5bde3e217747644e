// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import Kestrane.MenuBar
import QtQuick
import QtQuick.Layouts

// Hints about the Trash: apps lying in it, and a Trash that reached the size limit.
ColumnLayout {
    id: section

    required property MenuBarView view

    spacing: Metrics.space8

    RowLayout {
        spacing: Metrics.space10
        MenuSymbol { name: "lightbulb"; tint: Palette.warning; size: 28 }
        SectionTitle { text: qsTr("Hinweise") }
    }
    ColumnLayout {
        objectName: "menuBar.hint.trashApps"
        visible: section.view.hints.appsText !== undefined
        Layout.fillWidth: true
        spacing: Metrics.space2
        RowLayout {
            spacing: Metrics.space6
            TintedSymbol { name: "app.badge"; size: 12.5; color: Palette.softViolet }
            Text {
                Layout.fillWidth: true
                text: section.view.hints.appsText ?? ""
                textFormat: Text.PlainText
                font.pixelSize: Metrics.callout
                font.weight: Font.Medium
                color: Palette.text
                wrapMode: Text.Wrap
            }
        }
        Text {
            Layout.fillWidth: true
            text: qsTr("Ihre Daten bleiben auf dem Mac. Leere den Papierkorb und such sie danach in der Deinstallation unter \"Verwaiste Reste\".")
            textFormat: Text.PlainText
            font.pixelSize: Metrics.caption
            color: Palette.secondaryText
            wrapMode: Text.Wrap
        }
        AccentLinkButtonStyle {
            objectName: "menuBar.hint.openUninstaller"
            text: qsTr("Deinstallation öffnen")
            font.pixelSize: Metrics.caption
            onClicked: section.view.show("uninstaller")
        }
    }
    ColumnLayout {
        objectName: "menuBar.hint.trashSize"
        visible: section.view.hints.sizeText !== undefined
        spacing: Metrics.space2
        RowLayout {
            spacing: Metrics.space6
            TintedSymbol { name: "trash"; size: 12.5; color: Palette.softViolet }
            Text {
                text: section.view.hints.sizeText ?? ""
                textFormat: Text.PlainText
                font.pixelSize: Metrics.callout
                font.weight: Font.Medium
                color: Palette.text
            }
        }
        AccentLinkButtonStyle {
            text: qsTr("In der Wartung leeren ...")
            font.pixelSize: Metrics.caption
            onClicked: section.view.show("performance")
        }
    }
}
