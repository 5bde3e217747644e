import Kestrane.Widget
import QtQuick
import QtQuick.Layouts

// The Mac's state, one row per reading that could be taken.
ColumnLayout {
    id: rows

    property var model: []

    spacing: 6
    Repeater {
        model: rows.model
        WidgetRow {
            required property var modelData
            Layout.fillWidth: true
            model: modelData
        }
    }
}
