// The kit comes first: QtQuick has a Palette type of its own that would hide the kit's.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One category of a clean-up screen's list. With items it opens into the item rows and carries a
// check box for the whole category; a category the scan could not read shows a lock and its
// reason instead. The row reads and changes the model's selection directly.
Column {
    id: row

    // The screen's CleanupModel; left a plain object (and unchecked), as the row is also shown over
    // a stand-in that has only the item and selection calls it makes.
    required property QtObject cleanup
    required property string categoryId
    required property string title
    required property string detail
    required property int itemCount
    required property string totalSizeText
    required property bool requiresAdmin
    required property bool isBlocked
    required property string blockedReason
    required property bool isOn
    required property string hiddenText
    property Theme theme: Theme

    property bool expanded: false
    // Bumped on every change of the selection, so the item check boxes read it again.
    property int selectionRevision: 0
    readonly property var items: row.expanded ? row.cleanup.items(row.categoryId, 200) : []

    objectName: "categoryRow." + categoryId
    spacing: 0

    Connections {
        target: row.cleanup
        function onSelectionChanged() {
            row.selectionRevision++;
        }
    }

    component Description: ColumnLayout {
        spacing: Metrics.space2

        RowLayout {
            spacing: Metrics.space4

            Text {
                objectName: "categoryTitle"
                text: row.title
                textFormat: Text.PlainText
                color: Palette.text
                font.pixelSize: Metrics.body
                font.weight: Font.DemiBold
            }
            TintedSymbol {
                id: adminLock

                objectName: "adminLock"
                visible: row.requiresAdmin
                name: "lock.fill"
                size: 11
                color: Palette.secondaryText

                HoverHandler {
                    id: adminHover
                }
                ToolTip.visible: adminHover.hovered
                ToolTip.text: qsTr("Systemordner: endgültig, mit Administratorrechten")
            }
        }
        // Up to two lines; what still does not fit is shown whole in a tooltip.
        Text {
            id: line

            objectName: "categoryLine"
            Layout.fillWidth: true
            text: row.blockedReason !== "" ? row.blockedReason : row.detail
            textFormat: Text.PlainText
            color: row.blockedReason !== "" ? row.theme.attention : Palette.secondaryText
            font.pixelSize: Metrics.callout
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight

            HoverHandler {
                id: lineHover
            }
            PlainToolTip {
                objectName: "categoryLineTip"
                visible: lineHover.hovered && line.truncated
                text: line.text
                delay: 400
                maximumWidth: line.width
            }
        }
    }

    // A category without items: the lock and the reason, nothing to select. The lock takes the
    // place of the check box, so its title lines up with the titles of the other rows.
    RowLayout {
        visible: row.itemCount === 0
        width: row.width
        height: visible ? implicitHeight + 8 : 0
        spacing: Metrics.space10
        Accessible.role: Accessible.StaticText
        Accessible.name: row.title + ", " + row.blockedReason

        Item {
            Layout.preferredWidth: disclosure.implicitWidth
        }
        TintedSymbol {
            objectName: "blockedLock"
            Layout.preferredWidth: 16
            name: "lock.fill"
            size: 14
            color: Palette.secondaryText
            Accessible.ignored: true
        }
        Description {
            Layout.fillWidth: true
        }
    }

    // The label of the disclosure group.
    Item {
        objectName: "categoryHeader"
        visible: row.itemCount > 0
        width: row.width
        height: visible ? header.implicitHeight + 8 : 0

        TapHandler {
            onTapped: row.expanded = !row.expanded
        }
        HoverHandler {
            cursorShape: Qt.PointingHandCursor
        }

        RowLayout {
            id: header

            anchors.fill: parent
            anchors.topMargin: Metrics.space4
            anchors.bottomMargin: Metrics.space4
            spacing: Metrics.space10

            // Opens and closes the item list; reached with Tab, Space opens, the arrows too.
            AbstractButton {
                id: disclosure

                objectName: "disclosure"
                implicitWidth: 16
                implicitHeight: 16
                Accessible.name: row.expanded ? qsTr("Zuklappen") : qsTr("Aufklappen")
                onClicked: row.expanded = !row.expanded
                Keys.onRightPressed: row.expanded = true
                Keys.onLeftPressed: row.expanded = false

                contentItem: TintedSymbol {
                    name: "chevron.forward"
                    size: 12
                    color: Palette.secondaryText
                    rotation: row.expanded ? 90 : 0
                }
                background: Item {
                    FocusRing {
                        control: disclosure
                        cornerRadius: Metrics.radius4
                    }
                }
            }
            CheckToggle {
                objectName: "categoryToggle"
                checked: row.isOn
                Accessible.name: row.title
                onToggled: row.cleanup.toggleCategory(row.categoryId, checked)
            }
            Description {
                Layout.fillWidth: true
            }
            Text {
                objectName: "categoryCount"
                textFormat: Text.PlainText
                text: Counts.objects(row.itemCount)
                color: Palette.secondaryText
                font.pixelSize: Metrics.callout
            }
            Text {
                objectName: "categorySize"
                Layout.minimumWidth: 80
                horizontalAlignment: Text.AlignRight
                textFormat: Text.PlainText
                text: row.totalSizeText
                color: Palette.text
                font.pixelSize: Metrics.body
                font.weight: Font.DemiBold
            }
        }
    }

    // The item rows, at most 200 of them, and the line for the rest. Their check boxes stand under
    // the category's check box.
    Column {
        visible: row.expanded && row.itemCount > 0
        width: row.width
        leftPadding: Metrics.space26

        Repeater {
            model: row.items

            RowLayout {
                id: itemRow

                required property var modelData

                objectName: "itemRow." + modelData.name
                width: row.width - 26
                height: implicitHeight + 8
                spacing: Metrics.space10

                CheckToggle {
                    objectName: "itemToggle"
                    checked: row.selectionRevision >= 0 && row.cleanup.isSelected(itemRow.modelData.path)
                    Accessible.name: itemRow.modelData.displayPath
                    onToggled: row.cleanup.setItemSelected(itemRow.modelData.path, checked)
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: Metrics.space1

                    ShownPath {
                        Layout.fillWidth: true
                        path: itemRow.modelData.displayPath
                        maximumLineCount: 1
                        color: Palette.text
                        font.pixelSize: Metrics.callout
                    }
                    Text {
                        objectName: "itemNote"
                        visible: itemRow.modelData.note !== ""
                        Layout.fillWidth: true
                        text: itemRow.modelData.note
                        textFormat: Text.PlainText
                        color: Palette.secondaryText
                        font.pixelSize: Metrics.caption
                    }
                }
                Text {
                    textFormat: Text.PlainText
                    text: itemRow.modelData.sizeText
                    color: Palette.secondaryText
                    font.pixelSize: Metrics.callout
                }
                RevealInFinderButton {
                    id: reveal

                    objectName: "revealButton"
                    url: itemRow.modelData.url
                }

                TapHandler {
                    acceptedButtons: Qt.RightButton
                    onTapped: itemMenu.popup()
                }
                FittedMenu {
                    id: itemMenu

                    MenuItem {
                        objectName: "revealItem"
                        text: qsTr("Im Finder zeigen")
                        onTriggered: {
                            if (!FileReveal.reveal(itemRow.modelData.url))
                                revealNotice.show(reveal, FileReveal.noFileManagerNotice());
                        }
                    }
                    IgnoreButton {
                        objectName: "ignoreItem"
                        visible: row.cleanup.canIgnore
                        height: visible ? implicitHeight : 0
                        enabled: !row.cleanup.isActing
                        perform: () => row.cleanup.ignoreItem(row.categoryId, itemRow.modelData.path)
                    }
                }
                PlaceNotice {
                    id: revealNotice
                    theme: row.theme
                }
            }
        }
        Text {
            objectName: "hiddenItems"
            visible: row.hiddenText !== ""
            text: row.hiddenText
            textFormat: Text.PlainText
            color: Palette.secondaryText
            font.pixelSize: Metrics.callout
        }
    }
}
