// The kit comes first: QtQuick has a Palette type of its own that would hide the kit's.
import Kestrane.Kit
import Kestrane.History
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One recorded clean-up: chevron, the area's symbol, title and summary, its time and "Alle
// zurücklegen"; expanded, one line per item (at most 200) with its place, status and size, and for
// an item that can go back "Im Finder zeigen" and "Zurücklegen". Every restore button only hands
// a request to the page, which asks first.
Column {
    id: row

    // HistoryModel's entry row: "id", "title", "summary", "time", "symbol", "restorableCount",
    // "restoreAllText", "overflow".
    required property var entry
    // The page's HistoryModel.
    required property HistoryModel model
    property bool expanded: false
    property Theme theme: Theme

    // Asks the page to put back the entry's restorable items (`itemId` empty) or one item.
    signal restoreRequested(string entryId, string itemId)
    signal toggled()

    objectName: "historyEntry"
    spacing: Metrics.space3

    RowLayout {
        objectName: "historyEntryHeader"
        width: row.width
        spacing: Metrics.space10

        ToolButton {
            id: chevron

            objectName: "historyDisclosure"
            Layout.preferredWidth: 14
            Layout.topMargin: Metrics.space4
            Layout.bottomMargin: Metrics.space4
            padding: 0
            Accessible.name: row.expanded ? qsTr("Zuklappen") : qsTr("Aufklappen")
            background: Item {
                FocusRing {
                    control: chevron
                    cornerRadius: Metrics.radius4
                }
            }
            contentItem: TintedSymbol {
                name: "chevron.forward"
                size: 11
                color: Palette.secondaryText
                rotation: row.expanded ? (Qt.application.layoutDirection === Qt.RightToLeft ? -90 : 90) : 0
            }
            onClicked: row.toggled()
        }
        Item {
            Layout.preferredWidth: 20
            implicitHeight: 16

            TintedSymbol {
                anchors.centerIn: parent
                name: row.entry.symbol
                size: 16
                color: row.theme.accent
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Metrics.space2

            Text {
                objectName: "historyEntryTitle"
                Layout.fillWidth: true
                text: row.entry.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Palette.text
                font.pixelSize: Metrics.body
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "historyEntrySummary"
                Layout.fillWidth: true
                text: row.entry.summary
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Palette.secondaryText
                font.pixelSize: Metrics.callout
            }
        }
        Text {
            objectName: "historyEntryTime"
            textFormat: Text.PlainText
            text: row.entry.time
            color: Palette.secondaryText
            font.pixelSize: Metrics.callout
        }
        QuietActionStyle {
            objectName: "historyRestoreAll"
            visible: row.entry.restorableCount > 0
            text: row.entry.restoreAllText
            enabled: !row.model.isBusy
            onClicked: row.restoreRequested(row.entry.id, "")
        }
    }
    Repeater {
        // Read when expanded, so a long history costs nothing for its closed rows.
        model: row.expanded ? row.model.itemLines(row.entry.id) : []

        RowLayout {
            id: line

            required property var modelData
            objectName: "historyItem"
            x: 54
            width: row.width - 54
            spacing: Metrics.space8

            ColumnLayout {
                Layout.fillWidth: true
                spacing: Metrics.space2

                ShownPath {
                    id: itemPath

                    objectName: "historyItemPath"
                    Layout.fillWidth: true
                    path: line.modelData.path
                    color: Palette.text
                    font.pixelSize: Metrics.callout

                    HoverHandler {
                        id: pathHover
                    }
                    PlainToolTip {
                        visible: pathHover.hovered
                        text: IsolatedText.path(line.modelData.fullPath)
                    }
                }
                RowLayout {
                    spacing: Metrics.space4

                    TintedSymbol {
                        visible: line.modelData.deleted
                        name: "xmark.circle"
                        size: 11
                        color: row.theme.attention
                    }
                    Text {
                        objectName: "historyItemStatus"
                        text: line.modelData.status
                        textFormat: Text.PlainText
                        color: line.modelData.deleted ? row.theme.attention : Palette.secondaryText
                        font.pixelSize: Metrics.caption
                    }
                }
            }
            Text {
                textFormat: Text.PlainText
                text: line.modelData.size
                color: Palette.secondaryText
                font.pixelSize: Metrics.callout
            }
            RevealInFinderButton {
                objectName: "historyItemReveal"
                visible: line.modelData.canRestore
                url: line.modelData.trashUrl
            }
            AccentLinkButtonStyle {
                objectName: "historyItemRestore"
                visible: line.modelData.canRestore
                text: qsTr("Zurücklegen")
                font.pixelSize: Metrics.callout
                enabled: !row.model.isBusy
                onClicked: row.restoreRequested(row.entry.id, line.modelData.id)
            }
        }
    }
    Text {
        objectName: "historyOverflow"
        x: 54
        visible: row.expanded && row.entry.overflow !== ""
        textFormat: Text.PlainText
        text: row.entry.overflow
        color: Palette.secondaryText
        font.pixelSize: Metrics.callout
    }
}
