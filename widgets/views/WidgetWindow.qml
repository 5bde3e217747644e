import Kestrane.Widget
import QtQuick

// One widget's window: the view of its kind on the widgets' background.
Window {
    id: window

    required property WidgetPanel panel

    title: panel.kind
    color: WidgetColors.background
    flags: Qt.FramelessWindowHint | Qt.WindowDoesNotAcceptFocus

    Loader {
        id: content
        objectName: "widgetContent"
        anchors.fill: parent
        anchors.margins: 16
        source: {
            switch (window.panel.kind) {
            case "FreeSpace": return "FreeSpaceView.qml"
            case "KeepAwake": return "KeepAwakeView.qml"
            case "MacState": return "MacStateView.qml"
            default: return "OverviewView.qml"
            }
        }
        onLoaded: item.panel = window.panel
    }
}
