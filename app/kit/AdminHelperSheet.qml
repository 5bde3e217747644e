// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Layouts

// Offers to set up the privileged helper, leads through the approval and shows when it is done.
// It records that it was shown each time it appears and re-reads the status every second while
// its window is visible and whenever the app becomes active.
SheetFrame {
    id: root

    property AdminHelperOffer offer: ownOffer
    property color attention: Theme.attention

    // Closes the sheet.
    signal dismissRequested

    AdminHelperOffer {
        id: ownOffer
    }

    // Recorded when the sheet really appears in a shown window, not when a window that may show it
    // later is built: the launch decides whether to offer it only after that.
    readonly property bool appears: root.visible && root.Window.window !== null && root.Window.window.visible
    onAppearsChanged: {
        if (root.appears)
            root.offer.markShown();
    }
    Component.onCompleted: {
        if (root.appears)
            root.offer.markShown();
    }

    onPoll: root.offer.read()

    Connections {
        target: Qt.application
        function onStateChanged() {
            if (Qt.application.state === Qt.ApplicationActive)
                root.offer.read();
        }
    }

    TintedSymbol {
        Layout.alignment: Qt.AlignHCenter
        objectName: "adminHelperSymbol"
        name: root.offer.enabled ? "checkmark.shield.fill" : "touchid"
        size: 54
        color: root.offer.enabled ? Palette.softViolet : root.attention
    }

    Text {
        Layout.alignment: Qt.AlignHCenter
        objectName: "adminHelperTitle"
        text: root.offer.enabled ? qsTr("Helfer eingerichtet") : qsTr("Ohne ständige Passwortabfrage")
        color: Palette.text
        font.pixelSize: Metrics.title
        font.weight: Font.DemiBold
    }

    Text {
        Layout.fillWidth: true
        text: root.offer.enabled ? qsTr("Das System fragt bei Wartung, Systemmüll, Deinstallation und Erweiterungen nicht mehr jedes Mal nach dem Passwort. Jeder Schritt braucht weiter deine Bestätigung in der App.") : qsTr("Wartung, Systemmüll, Deinstallation und Erweiterungen brauchen Administratorrechte, und das System fragt dafür jedes Mal nach dem Passwort. Gib den Helfer von Kestrane einmal frei, dann fragt das System nicht mehr. Jeder Schritt braucht weiter deine Bestätigung in der App.")
        color: Palette.secondaryText
        font.pixelSize: Metrics.body
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }

    StepsBox {
        objectName: "adminHelperSteps"
        Layout.fillWidth: true
        visible: !root.offer.enabled

        SheetStep {
            Layout.fillWidth: true
            number: 1
            text: qsTr("Klicke auf \"Helfer einrichten\". Das System fragt dafür einmal nach dem Passwort eines Administrators.")
        }
        SheetStep {
            Layout.fillWidth: true
            number: 2
            text: qsTr("Danach läuft der Helfer als Systemdienst und startet von selbst, wenn Kestrane ihn braucht.")
        }
    }

    Text {
        Layout.fillWidth: true
        objectName: "adminHelperProblem"
        visible: root.offer.problem.length > 0
        text: root.offer.problem
        textFormat: Text.PlainText
        color: Palette.secondaryText
        font.pixelSize: Metrics.callout
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }

    RowLayout {
        Layout.alignment: Qt.AlignHCenter
        spacing: Metrics.space12

        QuietActionStyle {
            objectName: "adminHelperSkipButton"
            visible: !root.offer.enabled
            text: qsTr("Erstmal überspringen")
            onClicked: root.dismissRequested()
        }
        PrimaryActionStyle {
            objectName: "adminHelperSetUpButton"
            visible: !root.offer.enabled
            text: qsTr("Helfer einrichten")
            onClicked: root.offer.setUp()
        }
        PrimaryActionStyle {
            objectName: "adminHelperContinueButton"
            visible: root.offer.enabled
            text: qsTr("Weiter")
            onClicked: root.dismissRequested()
        }
    }

    // Return presses the default button of the form shown, Escape the one that leaves.
    function acceptByKey() {
        if (root.offer.enabled)
            root.dismissRequested();
        else
            root.offer.setUp();
    }
    function rejectByKey() {
        root.dismissRequested();
    }
}
