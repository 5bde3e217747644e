// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls

// The list style of every module list: plain rows, 14 points of horizontal padding, and a thin
// scroll bar in the app's control style that shows while the list can scroll.
ListView {
    leftMargin: Metrics.space14
    rightMargin: Metrics.space14
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {
        objectName: "listScrollBar"
        policy: ScrollBar.AsNeeded
    }
}
