// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick

// The header button that starts the screen's scan and cancels it while it runs. The screen
// connects the two requests to its job's start and cancel.
QuietActionStyle {
    id: root

    property string title
    property bool isScanning: false
    // The job's acting state.
    property bool isActing: false
    property bool isBlocked: false

    signal scanRequested
    signal cancelRequested

    objectName: "scanButton"
    text: isScanning ? qsTr("Abbrechen") : title
    // Cancelling is always possible.
    enabled: isScanning || !(isActing || isBlocked)
    onClicked: {
        if (isScanning)
            cancelRequested();
        else
            scanRequested();
    }
}
