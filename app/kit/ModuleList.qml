// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick

// The list style of every module list: plain rows, 14 points of horizontal padding.
ListView {
    leftMargin: 14
    rightMargin: 14
    clip: true
    boundsBehavior: Flickable.StopAtBounds
}
