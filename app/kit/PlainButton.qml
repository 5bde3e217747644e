// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls

// The toolkit's button with its text shown as written: a button named after an app or a file must
// not draw "<b>…" in bold or load the picture of an "<img …>".
Button {
    id: control

    contentItem: Text {
        objectName: "plainButtonText"
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideMiddle
        color: control.checked || control.highlighted ? control.palette.brightText
               : control.flat && !control.down ? (control.visualFocus ? control.palette.highlight : control.palette.windowText)
               : control.palette.buttonText
    }
}
