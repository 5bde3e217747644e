// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt.labs.folderlistmodel

// The kit's own folder chooser, where the desktop offers none: the folders of `folder`, each with
// its day of change as the app's lists write it, a click selecting one and a double click going
// into it. "Öffnen" (or Return) chooses the selected folder, or the one shown when none is; each
// opening ends in one `finished`.
Sheet {
    id: sheet

    property string title
    // The folder shown (a file URL).
    property url folder
    property QtObject theme: Theme
    property bool answered: false

    signal finished(bool chose, url folder)

    // The selected folder, else the one shown.
    function choice() {
        return list.currentIndex >= 0 ? folders.get(list.currentIndex, "fileUrl") : sheet.folder;
    }
    function answer(chose) {
        if (sheet.answered)
            return;
        sheet.answered = true;
        const chosen = chose ? sheet.choice() : "";
        sheet.close();
        sheet.finished(chose, chosen);
    }

    onAboutToShow: sheet.answered = false
    onAccepted: sheet.answer(true)
    onRejected: sheet.answer(false)
    onClosed: sheet.answer(false)
    onFolderChanged: list.currentIndex = -1

    contentItem: FocusScope {
        implicitWidth: 560
        implicitHeight: 440

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 20
            spacing: 12

            SheetText {
                objectName: "folderChooserTitle"
                Layout.fillWidth: true
                text: sheet.title
                font.bold: true
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 10

                MenuRoundButtonStyle {
                    objectName: "folderChooserUp"
                    size: 26
                    symbol: "arrow.up"
                    Accessible.name: qsTr("Übergeordneter Ordner")
                    enabled: String(folders.parentFolder) !== ""
                    onClicked: sheet.folder = folders.parentFolder
                }
                ShownPath {
                    objectName: "folderChooserPath"
                    Layout.fillWidth: true
                    path: decodeURIComponent(String(sheet.folder).replace(/^file:\/\//, ""))
                    font.pixelSize: 12
                    color: Palette.secondaryText
                }
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.fillHeight: true
                radius: 10
                color: Qt.rgba(1, 1, 1, 0.05)
                border.width: 1
                border.color: Palette.glassBorder

                ListView {
                    id: list

                    objectName: "folderChooserList"
                    anchors.fill: parent
                    anchors.margins: 4
                    clip: true
                    focus: true
                    currentIndex: -1
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {}
                    model: FolderListModel {
                        id: folders

                        folder: sheet.folder
                        showFiles: false
                        sortCaseSensitive: false
                    }
                    delegate: ItemDelegate {
                        id: row

                        required property int index
                        required property string fileName
                        required property url fileUrl
                        required property date fileModified

                        objectName: "folderChooserRow." + row.fileName
                        width: ListView.view.width
                        height: 44
                        leftPadding: 10
                        rightPadding: 10
                        highlighted: ListView.isCurrentItem
                        onClicked: list.currentIndex = row.index
                        onDoubleClicked: sheet.folder = row.fileUrl

                        background: Rectangle {
                            objectName: "folderChooserRowBackground"
                            radius: 8
                            color: row.highlighted ? Qt.alpha(sheet.theme.accent, 0.22)
                                   : row.hovered ? Qt.rgba(1, 1, 1, 0.06) : "transparent"
                        }
                        contentItem: RowLayout {
                            spacing: 10

                            Image {
                                Layout.preferredWidth: 24
                                Layout.preferredHeight: 24
                                source: "image://fileicon/folder"
                                sourceSize: Qt.size(24, 24)
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 1

                                Text {
                                    Layout.fillWidth: true
                                    text: row.fileName
                                    textFormat: Text.PlainText
                                    elide: Text.ElideMiddle
                                    font.pixelSize: 13
                                    color: Palette.text
                                }
                                Text {
                                    objectName: "folderChooserRowDate"
                                    text: LocaleDates.day(row.fileModified)
                                    textFormat: Text.PlainText
                                    font.pixelSize: 11
                                    color: Palette.secondaryText
                                }
                            }
                        }
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8

                Item {
                    Layout.fillWidth: true
                }
                QuietActionStyle {
                    objectName: "folderChooserCancel"
                    text: qsTr("Abbrechen")
                    onClicked: sheet.answer(false)
                }
                PrimaryActionStyle {
                    objectName: "folderChooserOpen"
                    compact: true
                    text: qsTr("Öffnen")
                    onClicked: sheet.answer(true)
                }
            }
        }
    }
}
