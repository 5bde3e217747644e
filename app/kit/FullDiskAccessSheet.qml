// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Layouts

// Explains Full Disk Access with four steps and turns into its granted form, checking every
// second while its window is visible, as soon as access is there. It never turns back.
SheetFrame {
    id: root

    property FullDiskAccessCheck access: ownCheck
    property color attention: Theme.attention
    // Set by the first check that found access; the sheet stays granted from then on.
    property bool wasGranted: false
    readonly property bool granted: wasGranted || access.granted

    // Closes the sheet.
    signal dismissRequested

    FullDiskAccessCheck {
        id: ownCheck
    }

    onPoll: {
        if (root.granted)
            return;
        root.access.recheck();
        if (root.access.granted)
            root.wasGranted = true;
    }

    TintedSymbol {
        Layout.alignment: Qt.AlignHCenter
        objectName: "fullDiskAccessSymbol"
        name: root.granted ? "checkmark.shield.fill" : "lock.shield"
        size: 54
        color: root.granted ? Palette.softViolet : root.attention
    }

    Text {
        Layout.alignment: Qt.AlignHCenter
        objectName: "fullDiskAccessTitle"
        text: root.granted ? qsTr("Festplattenvollzugriff gewährt") : qsTr("Festplattenvollzugriff gewähren")
        color: Palette.text
        font.pixelSize: Metrics.title
        font.weight: Font.DemiBold
    }

    Text {
        Layout.fillWidth: true
        text: root.granted ? qsTr("Kestrane sieht jetzt alles, was es prüfen soll. Geändert wird weiterhin nichts ohne deinen Klick.") : qsTr("Ohne ihn sieht Kestrane Safari, Mail, die Container anderer Apps und einen Teil des Systemmülls nicht. Der Zugriff dient dem Lesen; geändert wird nichts ohne deinen Klick.")
        color: Palette.secondaryText
        font.pixelSize: Metrics.body
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }

    StepsBox {
        objectName: "fullDiskAccessSteps"
        Layout.fillWidth: true
        visible: !root.granted

        SheetStep {
            Layout.fillWidth: true
            number: 1
            text: qsTr("Klicke auf \"Systemeinstellungen öffnen\".")
        }
        SheetStep {
            Layout.fillWidth: true
            number: 2
            text: qsTr("Schalte Kestrane in der Liste \"Festplattenvollzugriff\" ein. Fehlt es dort, füge es mit + aus dem Programme-Ordner hinzu.")
        }
        SheetStep {
            Layout.fillWidth: true
            number: 3
            text: qsTr("Ist Kestrane dort schon eingeschaltet und dieses Fenster fragt trotzdem, entferne es mit - und füge es mit + neu hinzu: Der Eintrag gehört dann zu einer anderen Kopie von Kestrane.")
        }
        SheetStep {
            Layout.fillWidth: true
            number: 4
            text: qsTr("Bietet macOS an, Kestrane zu beenden und neu zu öffnen, bestätige das.")
        }
    }

    RowLayout {
        Layout.alignment: Qt.AlignHCenter
        spacing: Metrics.space12

        QuietActionStyle {
            objectName: "fullDiskAccessSkipButton"
            visible: !root.granted
            text: qsTr("Erstmal überspringen")
            onClicked: root.dismissRequested()
        }
        PrimaryActionStyle {
            id: openButton
            objectName: "fullDiskAccessOpenButton"
            visible: !root.granted
            text: qsTr("Systemeinstellungen öffnen")
            onClicked: root.openSettings()
        }
        PrimaryActionStyle {
            objectName: "fullDiskAccessContinueButton"
            visible: root.granted
            text: qsTr("Weiter")
            onClicked: root.dismissRequested()
        }
    }

    // Opens the setting; where the desktop has none, the notice appears under the button.
    function openSettings() {
        if (!root.access.openSettings())
            settingsNotice.show(openButton, root.access.noSettingsNotice);
    }

    PlaceNotice {
        id: settingsNotice
        objectName: "sheetSettingsNotice"
    }

    // Return presses the default button of the form shown, Escape the one that leaves.
    function acceptByKey() {
        if (root.granted)
            root.dismissRequested();
        else
            root.openSettings();
    }
    function rejectByKey() {
        root.dismissRequested();
    }
}
