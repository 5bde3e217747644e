import QtQuick
import Kestrane.Notch

// One burst of sparks at `origin`, 0.3 s after the view is shown, kept for 1 s. It takes no pointer
// input.
Item {
    id: burst

    property point origin
    property bool shows: false

    Loader {
        anchors.fill: parent
        active: burst.shows
        sourceComponent: IslandSparks {
            objectName: "islandSparks"
            origin: burst.origin
            colors: IslandPalette.sparks
        }
    }
    SequentialAnimation {
        running: true
        PauseAnimation {
            duration: 300
        }
        PropertyAction {
            target: burst
            property: "shows"
            value: true
        }
        PauseAnimation {
            duration: 1000
        }
        PropertyAction {
            target: burst
            property: "shows"
            value: false
        }
    }
}
