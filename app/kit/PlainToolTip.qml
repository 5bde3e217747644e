// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls

// The app's tooltip: dark like every other control, and its text is shown as written. Tooltips
// carry paths, names and tool output, and the style's own tooltip would draw "<b>…" in bold or
// "<img …>" as a picture. A fixed German hint may stay on the attached ToolTip. Declared inside the
// item it explains, it shows above that item, no wider than `maximumWidth` (long texts wrap) and
// inside the window:
//     HoverHandler { id: hover }
//     PlainToolTip { visible: hover.hovered; text: cell.path }
ToolTip {
    id: tip

    // Set it to the explained item's width to keep the tip over that item (and off the sidebar).
    property real maximumWidth: 420

    // Measured on one line: the wrapping text's own width follows the tip's and would loop.
    width: Math.min(Math.ceil(natural.advanceWidth) + leftPadding + rightPadding + 1, maximumWidth)
    x: parent ? (parent.width - width) / 2 : 0
    y: -height - 3

    TextMetrics {
        id: natural
        font: tip.font
        text: tip.text
    }

    contentItem: Text {
        objectName: "plainToolTipText"
        text: tip.text
        textFormat: Text.PlainText
        font: tip.font
        wrapMode: Text.Wrap
        color: Palette.text
    }
    // The colours of the style file's tooltip, set here: a tip made inside a list's row gets its
    // palette before the row has a window, and so the toolkit's light one.
    background: Rectangle {
        objectName: "plainToolTipFace"
        color: "#262438"
        border.color: "#3e3c52"
        radius: Metrics.radius4
    }
}
