import Kestrane.Widget
import QtQuick
import QtQuick.Layouts

// The Mac's state, one row per reading that could be taken.
ColumnLayout {
    id: rows

    property var model: []

    spacing: 6
    Repeater {
        // By count: a new reading of the same rows (the uptime's minute) updates the rows in
        // place instead of making them anew.
        model: rows.model.length
        WidgetRow {
            required property int index
            Layout.fillWidth: true
            model: rows.model[index] || ({})
        }
    }
}
