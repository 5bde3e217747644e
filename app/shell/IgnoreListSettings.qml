// Qualified: QtQuick has a Palette type of its own.
import Kestrane.Kit as Kit
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrane.Shell

// The "Ignorierliste" tab: what the user excluded from scan results, by area. Ticked entries go
// back with "Zurücklegen"; one area or all areas are emptied after a confirmation, which removes
// nothing when the workspace was replaced while it was open.
Item {
    id: tab

    required property IgnoreListSettingsModel ignore
    required property SettingsModel settings

    Text {
        objectName: "ignoreListUnavailable"
        anchors.centerIn: parent
        width: parent.width - 40
        visible: !tab.ignore.available
        text: qsTr("Die Ignorierliste ist erst verfügbar, wenn Kestrane bereit ist.")
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        color: Kit.Palette.secondaryText
        font.pixelSize: Kit.Metrics.body
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Kit.Metrics.space20
        spacing: Kit.Metrics.space10
        visible: tab.ignore.available

        SettingsHelp {
            text: qsTr("Was du aus den Ergebnissen ausgeschlossen hast. Es erscheint ab dem nächsten Scan nicht mehr.")
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: Kit.Metrics.space12

            // The area column.
            Rectangle {
                Layout.preferredWidth: 190
                Layout.fillHeight: true
                radius: Kit.Metrics.radius8
                color: Qt.rgba(1, 1, 1, 0.05)
                border.width: 1
                border.color: Kit.Palette.glassBorder

                ListView {
                    objectName: "ignoreAreas"
                    anchors.fill: parent
                    anchors.margins: Kit.Metrics.space4
                    clip: true
                    model: tab.ignore.areas
                    delegate: ItemDelegate {
                        id: areaRow
                        required property var modelData
                        objectName: "ignoreArea." + modelData.area
                        width: ListView.view.width
                        highlighted: tab.ignore.area === modelData.area
                        onClicked: tab.ignore.area = modelData.area
                        background: Rectangle {
                            radius: Kit.Metrics.radius6
                            color: areaRow.highlighted ? Qt.rgba(0.55, 0.45, 1, 0.28) : areaRow.hovered ? Qt.rgba(1, 1, 1, 0.06) : "transparent"
                        }
                        contentItem: RowLayout {
                            Text {
                                Layout.fillWidth: true
                                text: areaRow.modelData.title
                                textFormat: Text.PlainText
                                color: Kit.Palette.text
                                font.pixelSize: Kit.Metrics.body
                                elide: Text.ElideRight
                            }
                            Text {
                                objectName: "ignoreAreaCount"
                                visible: areaRow.modelData.count > 0
                                text: String(areaRow.modelData.count)
                                textFormat: Text.PlainText
                                color: Kit.Palette.secondaryText
                                font.pixelSize: Kit.Metrics.callout
                            }
                        }
                    }
                }
            }

            // The item pane.
            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.alignment: Qt.AlignTop | Qt.AlignLeft
                spacing: Kit.Metrics.space8

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: Kit.Metrics.space4
                    visible: tab.ignore.area === "uninstaller"

                    SettingsSwitch {
                        objectName: "hidesAppleApps"
                        title: qsTr("Programme von Apple ausblenden")
                        checked: tab.settings.hidesAppleApps
                        onToggled: value => tab.settings.hidesAppleApps = value
                    }
                    SettingsHelp {
                        text: qsTr("Apples eigene Programme stehen dann nicht in der Liste der Deinstallation.")
                    }
                }

                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    visible: tab.ignore.items.length === 0

                    Text {
                        objectName: "ignoreListEmpty"
                        anchors.centerIn: parent
                        width: parent.width - 20
                        text: qsTr("Füge Objekte direkt aus den Scan-Ergebnissen hinzu: Rechtsklick auf einen Treffer, dann \"Zur Ignorierliste hinzufügen\".")
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        color: Kit.Palette.secondaryText
                        font.pixelSize: Kit.Metrics.body
                    }
                }

                ListView {
                    objectName: "ignoredItems"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    visible: tab.ignore.items.length > 0
                    clip: true
                    spacing: Kit.Metrics.space6
                    model: tab.ignore.items
                    ScrollBar.vertical: ScrollBar {}
                    delegate: Kit.CheckToggle {
                        id: entry
                        required property var modelData
                        objectName: "ignoredItem." + modelData.id
                        width: ListView.view.width
                        checked: modelData.chosen
                        onToggled: tab.ignore.setChosen(modelData.id, checked)
                        Kit.PlainToolTip {
                            visible: entry.hovered
                            delay: 600
                            maximumWidth: entry.width
                            text: entry.modelData.key
                        }
                        contentItem: Column {
                            leftPadding: entry.indicator.width + entry.spacing
                            spacing: Kit.Metrics.space1
                            Text {
                                width: entry.width - entry.indicator.width - entry.spacing
                                text: entry.modelData.name
                                textFormat: Text.PlainText
                                color: Kit.Palette.text
                                font.pixelSize: Kit.Metrics.body
                                elide: Text.ElideMiddle
                            }
                            Text {
                                width: entry.width - entry.indicator.width - entry.spacing
                                text: entry.modelData.detail
                                textFormat: Text.PlainText
                                color: Kit.Palette.secondaryText
                                font.pixelSize: Kit.Metrics.caption
                                elide: Text.ElideMiddle
                            }
                        }
                    }
                }

                // The action bar: one row where it fits, else "Zurücklegen" above the two resets.
                GridLayout {
                    id: bar
                    Layout.fillWidth: true
                    readonly property bool fits: putBack.implicitWidth + resetArea.implicitWidth + resetAll.implicitWidth + 40 <= width
                    columns: fits ? 4 : 1
                    columnSpacing: Kit.Metrics.space8
                    rowSpacing: Kit.Metrics.space6

                    Kit.QuietActionStyle {
                        id: putBack
                        objectName: "putBack"
                        text: qsTr("Zurücklegen")
                        enabled: tab.ignore.canPutBack
                        onClicked: tab.ignore.putBack()
                    }
                    Item {
                        visible: bar.fits
                        Layout.fillWidth: true
                    }
                    Row {
                        Layout.alignment: Qt.AlignRight
                        Layout.columnSpan: bar.fits ? 2 : 1
                        spacing: Kit.Metrics.space8
                        Kit.QuietActionStyle {
                            id: resetArea
                            objectName: "resetArea"
                            text: qsTr("Liste zurücksetzen")
                            enabled: tab.ignore.canResetArea
                            onClicked: tab.ignore.askReset()
                        }
                        Kit.QuietActionStyle {
                            id: resetAll
                            objectName: "resetAll"
                            text: qsTr("Alle zurücksetzen")
                            enabled: tab.ignore.canResetAll
                            onClicked: tab.ignore.askResetAll()
                        }
                    }
                }

                Text {
                    Layout.fillWidth: true
                    text: qsTr("Änderungen wirken ab dem nächsten Scan.")
                    textFormat: Text.PlainText
                    color: Kit.Palette.secondaryText
                    font.pixelSize: Kit.Metrics.caption
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    // The two confirmations; closing either way drops the pending reset.
    Kit.Sheet {
        id: alert
        objectName: "ignoreResetAlert"
        readonly property bool all: tab.ignore.confirmingResetAll
        readonly property bool wanted: tab.ignore.confirmingReset || tab.ignore.confirmingResetAll
        width: 380
        onWantedChanged: wanted ? open() : close()
        onClosed: tab.ignore.dismissReset()
        onAccepted: alert.confirm()
        onRejected: alert.close()

        function confirm() {
            if (alert.all)
                tab.ignore.confirmResetAll();
            else
                tab.ignore.confirmReset();
        }

        contentItem: ColumnLayout {
            spacing: Kit.Metrics.space12
            Item { implicitHeight: 6 }
            Text {
                objectName: "ignoreResetTitle"
                Layout.fillWidth: true
                Layout.leftMargin: Kit.Metrics.space20
                Layout.rightMargin: Kit.Metrics.space20
                text: alert.all ? qsTr("Alle Ignorierlisten wirklich zurücksetzen?") : qsTr("Diese Liste wirklich zurücksetzen?")
                textFormat: Text.PlainText
                color: Kit.Palette.text
                font.pixelSize: Kit.Metrics.title3
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
            }
            Text {
                Layout.fillWidth: true
                Layout.leftMargin: Kit.Metrics.space20
                Layout.rightMargin: Kit.Metrics.space20
                text: alert.all ? qsTr("Kestrane ignoriert dann nichts mehr, was du zuvor hinzugefügt hast.") : qsTr("Kestrane ignoriert die Objekte dieser Liste dann nicht mehr.")
                textFormat: Text.PlainText
                color: Kit.Palette.secondaryText
                font.pixelSize: Kit.Metrics.body
                wrapMode: Text.Wrap
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.margins: Kit.Metrics.space20
                Layout.topMargin: Kit.Metrics.space4
                spacing: Kit.Metrics.space8
                Item { Layout.fillWidth: true }
                Kit.QuietActionStyle {
                    objectName: "ignoreResetCancel"
                    text: qsTr("Abbrechen")
                    onClicked: alert.close()
                }
                Kit.PrimaryActionStyle {
                    objectName: "ignoreResetConfirm"
                    compact: true
                    text: alert.all ? qsTr("Alle zurücksetzen") : qsTr("Liste zurücksetzen")
                    onClicked: alert.confirm()
                }
            }
        }
    }
}
