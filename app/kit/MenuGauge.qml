// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick

// A 42-point ring showing a share from 0 to 1: a faint track, and over it an arc from twelve
// o'clock clockwise in the brand gradient (cyan at its start, violet midway, magenta at its end),
// or solid in the warning colour. `showsShare` puts the percentage inside.
Item {
    id: gauge

    property real fraction: 0
    property bool warns: false
    property bool showsShare: false
    // The share as drawn: outside 0…1 it is clamped.
    readonly property real shown: Math.max(0, Math.min(1, isNaN(fraction) ? 0 : fraction))

    implicitWidth: 42
    implicitHeight: 42
    width: 42
    height: 42
    Accessible.ignored: true

    onShownChanged: ring.requestPaint()
    onWarnsChanged: ring.requestPaint()

    Canvas {
        id: ring
        objectName: "menuGaugeRing"
        anchors.fill: parent
        // Half the 5-point line lies outside the 42-point circle: leave room for it.
        anchors.margins: -Metrics.space3
        antialiasing: true

        onPaint: {
            const ctx = getContext("2d");
            ctx.reset();
            const centre = width / 2;
            const radius = 21;
            ctx.lineWidth = 5;
            ctx.strokeStyle = Qt.rgba(1, 1, 1, 0.08);
            ctx.lineCap = "butt";
            ctx.beginPath();
            ctx.arc(centre, centre, radius, 0, 2 * Math.PI);
            ctx.stroke();
            if (gauge.shown <= 0)
                return;
            const start = -Math.PI / 2;
            const end = start + gauge.shown * 2 * Math.PI;
            if (gauge.warns) {
                ctx.strokeStyle = Palette.warning;
            } else {
                // The gradient turns counter-clockwise from its start angle; the arc runs clockwise
                // from the top, so its positions run backwards from 1 at twelve o'clock.
                const span = Math.max(0.01, gauge.shown);
                const gradient = ctx.createConicalGradient(centre, centre, Math.PI / 2);
                gradient.addColorStop(0, Palette.cyan);
                gradient.addColorStop(Math.max(0, 1 - span), Palette.magenta);
                gradient.addColorStop(1 - span / 2, Palette.violet);
                gradient.addColorStop(1, Palette.cyan);
                ctx.strokeStyle = gradient;
            }
            ctx.lineCap = "round";
            ctx.beginPath();
            ctx.arc(centre, centre, radius, start, end);
            ctx.stroke();
        }
    }

    Text {
        objectName: "menuGaugeShare"
        anchors.fill: parent
        anchors.margins: Metrics.space5
        visible: gauge.showsShare
        text: LocaleNumbers.percent(gauge.shown)
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: Metrics.micro
        font.bold: true
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 7
        color: Palette.secondaryText
    }
}
