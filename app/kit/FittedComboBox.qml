// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls

// A picker as wide as its longest choice, so whichever choice it shows is shown whole (the
// toolkit's picker is as wide as its current text or a fixed width, and cuts a longer choice), in
// the field and in the open list, where the current choice is set in a heavier weight.
// `titles` are the choices as the picker shows them; by default the text of each model entry. A
// picker whose shown text is made from the entry (a `displayText` of its own) sets them itself.
// Choices are shown as written in the open list too (the toolkit's list guesses their format).
ComboBox {
    id: picker

    property var titles: {
        // Read, so that a new model of the same length measures anew.
        void picker.model;
        const all = [];
        for (let i = 0; i < picker.count; ++i)
            all.push(picker.textAt(i));
        return all;
    }
    readonly property real widestTitle: {
        // Read, so that the font the picker inherits later measures anew.
        void metrics.font;
        let widest = 0;
        for (let i = 0; i < picker.titles.length; ++i)
            widest = Math.max(widest, metrics.advanceWidth(String(picker.titles[i])));
        return Math.ceil(widest);
    }

    // The text field's own padding and a pixel of rounding on top of the widest title. The
    // indicator counts while the picker is hidden too (its padding leaves it out then): a layout
    // does not hear of the change when the picker comes into view and would keep the narrower
    // width.
    readonly property real indicatorRoom: indicator && !indicator.visible ? indicator.width + spacing : 0
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            widestTitle + (contentItem ? (contentItem.leftPadding || 0) + (contentItem.rightPadding || 0) : 0) + 2
                            + leftPadding + rightPadding + indicatorRoom)

    // The kit's face: a dark rounded field with a chevron, the focus ring when the keyboard
    // reaches it (the toolkit's face is a flat block with an arrow in the palette's dark grey).
    indicator: TintedSymbol {
        objectName: "pickerChevron"
        x: picker.width - width - 10
        y: (picker.height - height) / 2
        name: "chevron.down"
        size: 9
        color: Palette.secondaryText
        opacity: picker.enabled ? 1 : 0.4
    }
    rightPadding: 10 + 9 + 8
    background: Rectangle {
        objectName: "pickerFace"
        implicitWidth: 96
        implicitHeight: 28
        radius: Metrics.radius7
        color: Qt.rgba(1, 1, 1, picker.down ? 0.14 : (picker.hovered ? 0.1 : 0.06))
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.12)
        opacity: picker.enabled ? 1 : 0.4

        FocusRing {
            control: picker
            cornerRadius: Metrics.radius7
        }
    }

    delegate: PlainItemDelegate {
        required property int index
        width: ListView.view.width
        text: picker.textAt(index)
        palette.text: picker.palette.text
        palette.highlightedText: picker.palette.highlightedText
        font.weight: picker.currentIndex === index ? Font.DemiBold : Font.Normal
        highlighted: picker.highlightedIndex === index
        hoverEnabled: picker.hoverEnabled
    }

    // The weight the open list sets the current choice in: the wider of the two.
    FontMetrics {
        id: metrics
        font: {
            const heavier = Qt.font({family: picker.font.family, weight: Font.DemiBold});
            if (picker.font.pixelSize > 0)
                heavier.pixelSize = picker.font.pixelSize;
            else
                heavier.pointSize = picker.font.pointSize;
            return heavier;
        }
    }
}
