// The kit comes first: QtQuick has a Palette type of its own that would hide the kit's.
import Kestrane.Kit
import Kestrane.Storage
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The table of offered files: check box, name, folder, kind, last opened and size. No column
// sorts and rows cannot be selected; ticking happens in the first column only.
ColumnLayout {
    id: root

    required property CloudOffloadModel model

    // The fixed widths; name and folder share what is left.
    readonly property var fixedWidths: [24, 0, 0, FileKindColumn.columnWidth, 120, 80]
    readonly property real flexibleWidth: Math.max(80, (width - 24 - FileKindColumn.columnWidth - 120 - 80) / 2)

    function columnWidth(column) {
        return column === 1 || column === 2 ? root.flexibleWidth : root.fixedWidths[column];
    }

    spacing: 0

    HorizontalHeaderView {
        objectName: "tableHeader"
        Layout.fillWidth: true
        syncView: table
        clip: true
        interactive: false
        delegate: Text {
            required property string display

            text: display
            textFormat: Text.PlainText
            color: Palette.secondaryText
            font.pixelSize: Metrics.caption
            font.weight: Font.DemiBold
            leftPadding: Metrics.space4
            topPadding: Metrics.space4
            bottomPadding: Metrics.space4
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
    }
    TableView {
        id: table

        objectName: "fileTable"
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: root.model.table
        columnWidthProvider: column => root.columnWidth(column)
        onWidthChanged: forceLayout()
        ScrollBar.vertical: ScrollBar {}

        delegate: Item {
            id: cell

            required property int row
            required property int column
            required property string display
            required property string path
            required property url url
            required property string name
            required property string folderTip
            required property bool selected

            implicitHeight: 26

            CheckToggle {
                objectName: "fileCheck." + cell.row
                anchors.centerIn: parent
                visible: cell.column === 0
                checked: cell.selected
                Accessible.name: cell.name
                onToggled: root.model.setFileSelected(cell.path, checked)
            }
            Text {
                id: label

                objectName: "cell." + cell.row + "." + cell.column
                anchors.fill: parent
                leftPadding: Metrics.space4
                rightPadding: Metrics.space4
                visible: cell.column > 0
                text: cell.display
                textFormat: Text.PlainText
                verticalAlignment: Text.AlignVCenter
                horizontalAlignment: cell.column === 5 ? Text.AlignRight : Text.AlignLeft
                elide: cell.column === 2 ? Text.ElideMiddle : Text.ElideRight
                maximumLineCount: 1
                color: cell.column === 2 ? Palette.secondaryText : Palette.text
                font.pixelSize: Metrics.callout

                HoverHandler {
                    id: hover
                }
                PlainToolTip {
                    visible: hover.hovered && (cell.column === 1 || cell.column === 2)
                    text: IsolatedText.path(cell.column === 1 ? cell.path : cell.folderTip)
                }
            }
            TapHandler {
                enabled: cell.column === 1
                acceptedButtons: Qt.RightButton
                onTapped: menu.popup()
            }
            Menu {
                id: menu

                MenuItem {
                    objectName: "revealItem"
                    text: qsTr("Im Finder zeigen")
                    onTriggered: {
                        if (!FileReveal.reveal(cell.url))
                            notice.show(label, FileReveal.noFileManagerNotice());
                    }
                }
            }
            PlaceNotice {
                id: notice
            }
        }
    }
}
