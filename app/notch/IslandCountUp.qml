// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import Kestrane.Notch

// A byte count that climbs from 0 to `target` in 0.9 s, fast at first (with reduced motion it shows
// the target at once), followed by " frei" or " gefunden".
Text {
    id: countUp

    property real target: 0
    property bool found: false
    property bool reduced: false
    property real value: 0

    textFormat: Text.PlainText
    text: IslandTexts.counting(reduced ? target : value, found)

    NumberAnimation {
        id: climb
        target: countUp
        property: "value"
        from: 0
        to: countUp.target
        duration: 900
        easing.type: Easing.OutCubic
    }
    Component.onCompleted: {
        if (!reduced)
            climb.start();
    }
}
