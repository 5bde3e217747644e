pragma Singleton
import QtQuick

// The widgets' dark look, whatever the desktop's appearance.
QtObject {
    readonly property color background: Qt.rgba(0.06, 0.07, 0.09, 1)
    readonly property color text: Qt.rgba(245 / 255, 245 / 255, 247 / 255, 1)
    readonly property color secondary: Qt.rgba(161 / 255, 161 / 255, 166 / 255, 1)
    readonly property color accent: Qt.rgba(124 / 255, 92 / 255, 255 / 255, 1)
    readonly property color attention: Qt.rgba(255 / 255, 159 / 255, 67 / 255, 1)
    readonly property color divider: Qt.rgba(1, 1, 1, 0.12)
}
