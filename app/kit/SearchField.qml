// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls

// A search field bound to a text: every keystroke reports the new text through `edited`, which
// the owner writes back into the text it binds; a text set from outside is shown, and an update
// that brings the text already shown leaves the field alone.
TextField {
    id: field

    property string boundText
    property string prompt

    signal edited(string text)

    objectName: "searchField"
    placeholderText: prompt
    placeholderTextColor: Palette.secondaryText
    color: Palette.text
    font.pixelSize: Metrics.body
    leftPadding: Metrics.space28
    implicitWidth: 220
    implicitHeight: 28
    selectByMouse: true

    Component.onCompleted: text = boundText
    onBoundTextChanged: {
        if (text !== boundText)
            text = boundText;
    }
    onTextEdited: edited(text)

    background: Rectangle {
        radius: Metrics.radius7
        color: Palette.glass
        border.width: 1
        border.color: field.activeFocus ? Palette.violet : Palette.glassBorder

        TintedSymbol {
            anchors.left: parent.left
            anchors.leftMargin: Metrics.space8
            anchors.verticalCenter: parent.verticalCenter
            name: "magnifyingglass"
            size: 14
            color: Palette.secondaryText
        }
    }
}
