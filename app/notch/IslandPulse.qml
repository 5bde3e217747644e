import QtQuick

// The symbol effect "pulse": `target` fades and comes back, over and over, while `running`.
SequentialAnimation {
    id: pulse

    property Item target

    loops: Animation.Infinite
    alwaysRunToEnd: true

    NumberAnimation {
        target: pulse.target
        property: "opacity"
        to: 0.35
        duration: 600
        easing.type: Easing.InOutSine
    }
    NumberAnimation {
        target: pulse.target
        property: "opacity"
        to: 1
        duration: 600
        easing.type: Easing.InOutSine
    }
}
