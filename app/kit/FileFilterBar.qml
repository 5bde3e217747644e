// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The two rows of controls that edit a list owner's file filter; every control writes straight
// into `filter`.
Control {
    id: root

    required property FileFilterModel filter

    leftPadding: Metrics.space22
    rightPadding: Metrics.space22
    bottomPadding: Metrics.space8
    palette.windowText: Palette.text
    palette.text: Palette.text
    palette.buttonText: Palette.text
    palette.button: Qt.rgba(1, 1, 1, 0.08)
    palette.base: Qt.rgba(0.12, 0.12, 0.16, 1)
    palette.window: Qt.rgba(0.12, 0.12, 0.16, 1)
    palette.highlight: Palette.violet
    palette.highlightedText: Palette.text
    palette.mid: Palette.glassBorder
    palette.dark: Palette.secondaryText
    font.pixelSize: Metrics.body

    contentItem: ColumnLayout {
        spacing: Metrics.space8

        RowLayout {
            spacing: Metrics.space16

            Label {
                text: qsTr("Größe ab")
            }
            FittedComboBox {
                objectName: "sizePicker"
                model: root.filter.sizeOptions
                titles: root.filter.sizeOptions.map(size => root.filter.sizeTitle(size))
                displayText: root.filter.sizeTitle(root.filter.minimumSize)
                currentIndex: root.filter.sizeOptions.indexOf(root.filter.minimumSize)
                delegate: ItemDelegate {
                    required property var modelData
                    width: ListView.view ? ListView.view.width : implicitWidth
                    text: root.filter.sizeTitle(modelData)
                }
                onActivated: index => root.filter.minimumSize = root.filter.sizeOptions[index]
            }

            Label {
                text: qsTr("Zuletzt geöffnet")
            }
            FittedComboBox {
                objectName: "agePicker"
                model: root.filter.ageOptions
                textRole: "title"
                valueRole: "value"
                // Bound to the count too: the options arrive after the first evaluation.
                currentIndex: count > 0 ? indexOfValue(root.filter.age) : -1
                onActivated: root.filter.age = currentValue
            }

            CheckToggle {
                objectName: "onlySelectedBox"
                text: qsTr("Ausgewählt")
                checked: root.filter.onlySelected
                hoverEnabled: true
                ToolTip.visible: hovered
                ToolTip.text: qsTr("Nur die bereits ausgewählten Dateien")
                onToggled: root.filter.onlySelected = checked
            }

            Item {
                Layout.fillWidth: true
            }
        }

        RowLayout {
            spacing: Metrics.space14

            Repeater {
                objectName: "kindBoxes"
                model: root.filter.kindOptions

                CheckToggle {
                    required property var modelData
                    objectName: "kind." + modelData.value
                    text: modelData.title
                    checked: root.filter.kinds.indexOf(modelData.value) >= 0
                    onToggled: root.filter.setKind(modelData.value, checked)
                }
            }

            Item {
                Layout.fillWidth: true
            }
        }
    }
}
