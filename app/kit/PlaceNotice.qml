// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A notice that appears where the user clicked, for an action this desktop cannot carry out: the
// warning sign, one or two German sentences and the close cross, just below the control that was
// pressed (above it near the window's lower edge). It stays until closed, a click elsewhere or
// Escape, so it can be read in peace.
//     PlaceNotice { id: notice }  …  onClicked: if (!opened) notice.show(button, qsTr("…"))
Popup {
    id: notice

    property string text
    property Theme theme: Theme
    // For a control in a column of rows alike (each row's button under the last): the notice
    // ends left of the control, so the button of the next row stays free to see and press.
    property bool besideColumn: false

    // Shows `message` under `anchor` (an item of the same window), kept inside the window. Beside
    // a column, the notice ends left of `columnStart` where given (an item whose left edge starts
    // the column's controls in every row), else left of the anchor.
    function show(anchor, message, columnStart) {
        notice.text = message;
        const overlay = Overlay.overlay;
        const below = anchor.mapToItem(overlay, 0, anchor.height + 6);
        notice.parent = overlay;
        const centred = below.x + anchor.width / 2 - notice.width / 2;
        const edge = columnStart ? Math.min(below.x, columnStart.mapToItem(overlay, 0, 0).x) : below.x;
        const beside = edge - 6 - notice.width;
        const wanted = notice.besideColumn && beside >= 8 ? beside : centred;
        notice.x = Math.max(8, Math.min(wanted, overlay.width - notice.width - 8));
        // Below the control, or above it where the window ends too soon.
        const above = anchor.mapToItem(overlay, 0, 0).y - notice.implicitHeight - 6;
        notice.y = below.y + notice.implicitHeight + 8 <= overlay.height || above < 8 ? below.y : above;
        notice.open();
    }

    objectName: "placeNotice"
    width: 360
    padding: Metrics.space12
    modal: false
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    background: Rectangle {
        radius: Metrics.radius8
        color: Qt.rgba(0.12, 0.11, 0.18, 0.98)
        border.width: 1
        border.color: Qt.alpha(notice.theme.attention, 0.45)
    }

    contentItem: RowLayout {
        spacing: Metrics.space10

        TintedSymbol {
            Layout.alignment: Qt.AlignTop
            name: "exclamationmark.triangle.fill"
            color: notice.theme.attention
        }
        Text {
            objectName: "placeNoticeText"
            Layout.fillWidth: true
            text: notice.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Metrics.callout
            color: Palette.text
        }
        BannerCross {
            objectName: "placeNoticeClose"
            Layout.alignment: Qt.AlignTop
            onClicked: notice.close()
        }
    }
}
