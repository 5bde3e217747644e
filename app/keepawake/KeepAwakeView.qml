// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import Kestrane.KeepAwake
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The keep-awake page: the header, then the rows with the controls and the settings. It also holds
// the explanation shown before the desktop is asked for the permission the pointer nudge needs.
Item {
    id: root
    objectName: "keepAwakeView"

    required property KeepAwakeController controller
    // Read once: a page that stays does not notice new power hardware.
    readonly property bool hasBattery: hasBatteryOnce
    property bool hasBatteryOnce: false

    Component.onCompleted: hasBatteryOnce = controller.machineHasBattery()
    // Leaving the page drops the wish: a permission granted later no longer turns the nudge on.
    Component.onDestruction: controller.wantsPointer = false

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ModuleHeader {
            title: qsTr("Wach halten")
            intro: qsTr("Hält den Mac wach, solange du willst: für eine feste Zeit, bis zu einer Uhrzeit, unbegrenzt oder solange eine App läuft. Am schnellsten geht es über das Symbol in der Menüleiste.")
            Layout.fillWidth: true
        }
        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true

            KeepAwakeSettingsRows {
                x: 14
                width: scroll.availableWidth - 28
                controller: root.controller
                hasBattery: root.hasBattery
            }
        }
    }

    Dialog {
        id: explanation
        objectName: "keepAwakePointerExplanation"
        anchors.centerIn: parent
        width: 460
        modal: true
        title: qsTr("Kestrane die Maus bewegen lassen?")
        visible: root.controller.explainsPointerAccess

        // A fixed width for the text, so its height does not depend on the dialog's.
        contentItem: Item {
            implicitWidth: 420
            implicitHeight: body.implicitHeight
            Text {
                id: body
                width: 420
                text: qsTr("Während einer Sitzung rückt Kestrane den Zeiger nach einer Weile ohne Eingabe um einen Punkt und gleich zurück, damit Apps dich als anwesend sehen. Dafür muss macOS Kestrane unter Bedienungshilfen erlauben, Eingaben zu senden. Als Nächstes fragt macOS; schalte Kestrane dort ein und kehre dann hierher zurück, der Schalter geht dann von selbst an.")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Palette.text
                font.pixelSize: Metrics.body
            }
        }
        footer: DialogButtonBox {
            Button {
                objectName: "keepAwakeExplanationContinue"
                text: qsTr("Weiter")
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
            Button {
                objectName: "keepAwakeExplanationCancel"
                text: qsTr("Abbrechen")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
        }
        onAccepted: root.controller.requestPointerAccess()
        onRejected: {
            root.controller.explainsPointerAccess = false;
            root.controller.wantsPointer = false;
        }
        // Closing it in any other way (Escape) counts as its closing: the question is gone.
        onClosed: root.controller.explainsPointerAccess = false
    }
}
