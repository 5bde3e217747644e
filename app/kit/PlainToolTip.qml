import QtQuick
import QtQuick.Controls

// The app's tooltip: the style's look, but its text is shown as written. Tooltips carry paths,
// names and tool output, and the style's own tooltip would draw "<b>…" in bold or "<img …>" as a
// picture. A fixed German hint may stay on the attached ToolTip. Declared inside the item it
// explains, it shows above that item:
//     HoverHandler { id: hover }
//     PlainToolTip { visible: hover.hovered; text: cell.path }
ToolTip {
    id: tip

    contentItem: Text {
        objectName: "plainToolTipText"
        text: tip.text
        textFormat: Text.PlainText
        font: tip.font
        wrapMode: Text.Wrap
        color: tip.palette.toolTipText
    }
}
