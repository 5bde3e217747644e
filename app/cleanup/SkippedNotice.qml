// The kit comes first: QtQuick has a Palette type of its own that would hide the kit's.
import Kestrane.Kit
import Kestrane.Cleanup
import QtQuick

// The line under the result banner that names the categories the last clean-up left alone.
Item {
    id: notice

    required property CleanupModel cleanup
    property Theme theme: Theme

    visible: notice.cleanup.skippedCategories.length > 0
    // 6 points above the line and 8 below, so it never sits on the selection control.
    implicitHeight: visible ? line.implicitHeight + 6 + 8 : 0

    Text {
        id: line

        objectName: "skippedNotice"
        x: 22
        y: 6
        width: notice.width - 44
        text: qsTr("Übersprungen: %1").arg(notice.cleanup.skippedCategories.join("; "))
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: notice.theme.attention
        font.pixelSize: Metrics.callout
    }
}
