// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls

// The app's number picker: the value between a minus and a plus on a dark, rounded field, the
// focus ring when the keyboard reaches it (arrow keys step). The field is as wide as the widest
// value it can show, so stepping never makes it jump.
SpinBox {
    id: control

    font.pixelSize: Metrics.body
    leftPadding: Metrics.space30
    rightPadding: Metrics.space30
    topPadding: Metrics.space4
    bottomPadding: Metrics.space4

    // Every value is measured where there are few; of a long range only its ends.
    readonly property real widestValue: {
        void metrics.font;
        const step = Math.max(1, Math.abs(control.stepSize));
        const low = Math.min(control.from, control.to);
        const high = Math.max(control.from, control.to);
        const values = [low, high];
        if ((high - low) / step <= 100) {
            for (let v = low + step; v < high; v += step)
                values.push(v);
        }
        let widest = 0;
        for (const value of values)
            widest = Math.max(widest, metrics.advanceWidth(control.textFromValue(value, control.locale)));
        return Math.ceil(widest);
    }

    contentItem: Item {
        implicitWidth: control.widestValue + 8
        implicitHeight: shown.implicitHeight

        Text {
            id: shown
            objectName: "stepperValue"
            anchors.fill: parent
            text: control.displayText
            textFormat: Text.PlainText
            font: control.font
            color: Palette.text
            opacity: control.enabled ? 1 : 0.4
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }

    down.indicator: Item {
        x: 0
        height: control.height
        implicitWidth: 28
        implicitHeight: 28
        Text {
            anchors.centerIn: parent
            text: "\u2212"
            font.pixelSize: Metrics.title3
            color: Palette.text
            opacity: control.value > control.from && control.enabled ? (control.down.pressed ? 0.6 : 1) : 0.3
        }
    }
    up.indicator: Item {
        x: control.width - width
        height: control.height
        implicitWidth: 28
        implicitHeight: 28
        Text {
            anchors.centerIn: parent
            text: "+"
            font.pixelSize: Metrics.title3
            color: Palette.text
            opacity: control.value < control.to && control.enabled ? (control.up.pressed ? 0.6 : 1) : 0.3
        }
    }

    background: Rectangle {
        objectName: "stepperFace"
        implicitWidth: 96
        implicitHeight: 28
        radius: Metrics.radius7
        color: Qt.rgba(1, 1, 1, control.hovered ? 0.1 : 0.06)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.12)

        FocusRing {
            control: control
            cornerRadius: Metrics.radius7
        }
    }

    FontMetrics {
        id: metrics
        font: control.font
    }
}
