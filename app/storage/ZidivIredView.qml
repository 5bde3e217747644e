// The kit comes first: QtQuick has a Palette type of its own that would hide the kit's.
import Kestrane.Kit
import Kestrane.Storage
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Zidiv Ired: how much space the folders below a root take, a breadcrumb trail to walk back up,
// and one item at a time moved to the Trash after a confirmation.
Item {
    id: screen

    // A ZidivIredModel.
    required property ZidivIredModel model
    property Theme theme: Theme

    readonly property string leftOutNote: qsTr("Diesen Ordner verwaltet eine andere App, Fotos oder ein Cloud-Dienst. Kestrane öffnet ihn nicht, sonst müsste macOS dich um Zugriff fragen.")
    readonly property string otherVolumeNote: qsTr("Hier ist ein anderes Volume eingebunden. Zidiv Ired misst nur das Volume des gewählten Ordners; wähle das Volume selbst, um es zu messen.")
    readonly property string lowerBoundNote: qsTr("Kestrane konnte nicht alle Ordner darin lesen. Dieser Ordner belegt mindestens so viel.")
    readonly property string unreadableNote: qsTr("Kestrane konnte diesen Ordner nicht lesen, etwa weil seine Zugriffsrechte es nicht erlauben. Seine Größe ist unbekannt.")
    readonly property string content: screen.model.isRunning ? "scanning" : screen.model.hasLeftOutRoot ? "leftOut" : screen.model.showsStart ? "start" : "browse"

    objectName: "zidivIredView"

    function chooseFolder() {
        folderDialog.open();
    }

    ConfirmationPrompt {
        id: ownPrompt
    }
    ConfirmationSheet {
        objectName: "confirmationPopup"
        prompt: ownPrompt
    }
    FolderChooser {
        id: folderDialog
        objectName: "folderDialog"
        // The window the screen is in, also when the screen got it after it was made: the desktop's
        // chooser stands over it, and the kit's own opens only inside a window.
        parentWindow: screen.Window.window
        currentFolder: screen.model.home
        onAccepted: screen.model.scanFolder(selectedFolder)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ModuleHeader {
            Layout.fillWidth: true
            title: qsTr("Zidiv Ired")
            intro: qsTr("Sieh nach, welche Ordner wie viel Platz belegen, und räume gezielt auf.")

            QuietActionStyle {
                objectName: "cancelButton"
                visible: screen.model.isRunning
                text: qsTr("Abbrechen")
                onClicked: screen.model.cancel()
            }
            QuietActionStyle {
                objectName: "chooseButton"
                visible: !screen.model.isRunning && !screen.model.showsStart
                enabled: !screen.model.isActing
                text: qsTr("Ordner wählen ...")
                onClicked: screen.chooseFolder()
            }
            PrimaryActionStyle {
                objectName: "scanHomeButton"
                visible: !screen.model.isRunning && !screen.model.showsStart
                enabled: !screen.model.isActing
                compact: true
                text: qsTr("Benutzerordner scannen")
                onClicked: screen.model.scanHome()
            }
        }
        PromptNotice {
            Layout.fillWidth: true
            prompt: ownPrompt
            theme: screen.theme
        }
        CleanupResultBanner {
            objectName: "resultBanner"
            Layout.fillWidth: true
            visible: screen.model.hasResult
            Layout.preferredHeight: visible ? implicitHeight : 0
            theme: screen.theme
            content: screen.model.resultContent
            onDismissed: screen.model.dismissResult()
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Loader {
                anchors.fill: parent
                active: screen.content !== "browse"
                sourceComponent: screen.content === "scanning" ? scanningContent : screen.content === "leftOut" ? leftOutContent : startContent
            }
            Component {
                id: scanningContent

                Item {
                    Column {
                        objectName: "scanProgress"
                        anchors.centerIn: parent
                        spacing: Metrics.space10

                        Spinner {
                            anchors.horizontalCenter: parent.horizontalCenter
                            running: true
                            size: 40
                        }
                        Text {
                            objectName: "progressText"
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: screen.model.progressText
                            textFormat: Text.PlainText
                            color: Palette.secondaryText
                            font.pixelSize: Metrics.body
                        }
                    }
                }
            }
            Component {
                id: leftOutContent

                EmptyStateView {
                    objectName: "leftOutState"
                    symbol: "eye.slash"
                    text: screen.leftOutNote
                }
            }
            Component {
                id: startContent

                ScanStart {
                    objectName: "scanStart"
                    symbol: "chart.pie"
                    title: qsTr("Sehen, was Platz belegt")
                    text: qsTr("Misst, wie viel Platz jeder Ordner in deinem Benutzerordner belegt. Beim Messen wird nichts verändert.")
                    buttonTitle: qsTr("Benutzerordner scannen")
                    isDisabled: screen.model.isActing
                    secondaryTitle: qsTr("Ordner wählen ...")
                    onTriggered: screen.model.scanHome()
                    onSecondaryTriggered: screen.chooseFolder()
                }
            }

            ColumnLayout {
                anchors.fill: parent
                spacing: 0
                visible: screen.content === "browse"

                Flickable {
                    objectName: "breadcrumbs"
                    Layout.fillWidth: true
                    Layout.preferredHeight: crumbRow.implicitHeight
                    Layout.bottomMargin: Metrics.space8
                    contentWidth: crumbRow.implicitWidth + 44
                    flickableDirection: Flickable.HorizontalFlick
                    clip: true

                    Row {
                        id: crumbRow
                        x: 22
                        spacing: Metrics.space4

                        Repeater {
                            model: screen.model.crumbs

                            Row {
                                id: crumb
                                required property int index
                                required property string modelData
                                spacing: Metrics.space4

                                TintedSymbol {
                                    anchors.verticalCenter: parent.verticalCenter
                                    visible: crumb.index > 0
                                    name: "chevron.forward"
                                    size: 10
                                    color: Qt.rgba(1, 1, 1, 0.35)
                                }
                                AccentLinkButtonStyle {
                                    objectName: "crumb." + crumb.index
                                    text: crumb.modelData
                                    font.pixelSize: Metrics.body
                                    onClicked: screen.model.goTo(crumb.index)
                                }
                            }
                        }
                    }
                }
                Text {
                    objectName: "unreadableNote"
                    Layout.fillWidth: true
                    Layout.leftMargin: Metrics.space22
                    Layout.rightMargin: Metrics.space22
                    Layout.bottomMargin: Metrics.space8
                    visible: screen.model.unreadableNote !== ""
                    text: screen.model.unreadableNote
                    textFormat: Text.PlainText
                    color: Palette.secondaryText
                    font.pixelSize: Metrics.callout
                    wrapMode: Text.Wrap
                }
                ListView {
                    id: list
                    objectName: "entryList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.leftMargin: Metrics.space14
                    Layout.rightMargin: Metrics.space14
                    clip: true
                    model: screen.model.entryList
                    ScrollBar.vertical: ScrollBar {}
                    // Another folder starts at the top.
                    Connections {
                        target: screen.model
                        function onPathChanged() {
                            list.positionViewAtBeginning();
                        }
                    }

                    delegate: Item {
                        id: row

                        required property int index
                        required property url url
                        required property string name
                        required property string sizeText
                        required property bool isClone
                        required property bool isHardLink
                        required property bool isLeftOut
                        required property bool isLowerBound
                        required property bool isOtherVolume
                        required property bool isUnreadable
                        required property bool canOpen
                        required property real fraction
                        required property string icon

                        readonly property string sizeLabel: row.isOtherVolume ? qsTr("Anderes Volume") : row.isLeftOut ? qsTr("Nicht gemessen") : row.isUnreadable ? qsTr("Nicht lesbar") : row.isLowerBound ? "≥ " + row.sizeText : row.sizeText
                        readonly property string sizeNote: row.isOtherVolume ? screen.otherVolumeNote : row.isLeftOut ? screen.leftOutNote : row.isUnreadable ? screen.unreadableNote : row.isLowerBound ? screen.lowerBoundNote : ""
                        readonly property bool quiet: row.isOtherVolume || row.isLeftOut || row.isUnreadable

                        objectName: "entry." + row.name
                        width: ListView.view.width
                        height: 44

                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: Metrics.space8
                            anchors.rightMargin: Metrics.space8
                            spacing: Metrics.space10

                            Image {
                                Layout.preferredWidth: 20
                                Layout.preferredHeight: 20
                                source: row.icon
                                sourceSize: Qt.size(40, 40)
                                fillMode: Image.PreserveAspectFit
                                // Theme icons can only be looked up on the GUI thread.
                                asynchronous: false
                            }
                            Column {
                                Layout.preferredWidth: 260
                                spacing: Metrics.space1

                                Text {
                                    width: 260
                                    text: row.name
                                    textFormat: Text.PlainText
                                    color: Palette.text
                                    font.pixelSize: Metrics.body
                                    elide: Text.ElideMiddle
                                    maximumLineCount: 1
                                }
                                Loader {
                                    active: row.isClone || row.isHardLink
                                    sourceComponent: row.isClone ? cloneHint : hardLinkHint
                                }
                            }
                            ProportionBar {
                                objectName: "bar"
                                Layout.fillWidth: true
                                fraction: row.fraction
                                minimumWidth: 2
                            }
                            Text {
                                objectName: "sizeLabel"
                                Layout.preferredWidth: 90
                                horizontalAlignment: Text.AlignRight
                                text: row.sizeLabel
                                textFormat: Text.PlainText
                                color: row.quiet ? Palette.secondaryText : Palette.text
                                font.pixelSize: Metrics.callout

                                HoverHandler {
                                    id: sizeHover
                                }
                                PlainToolTip {
                                    visible: sizeHover.hovered && row.sizeNote !== ""
                                    text: row.sizeNote
                                }
                            }
                            TintedSymbol {
                                name: "chevron.forward"
                                size: 10
                                color: Palette.secondaryText
                                opacity: row.canOpen ? 1 : 0
                            }
                        }

                        TapHandler {
                            onDoubleTapped: screen.model.openRow(row.index)
                        }
                        TapHandler {
                            acceptedButtons: Qt.RightButton
                            onTapped: rowMenu.popup()
                        }
                        FittedMenu {
                            id: rowMenu

                            MenuItem {
                                objectName: "openItem"
                                visible: row.canOpen
                                height: visible ? implicitHeight : 0
                                text: qsTr("Öffnen")
                                onTriggered: screen.model.openRow(row.index)
                            }
                            MenuItem {
                                objectName: "revealItem"
                                text: qsTr("Im Finder zeigen")
                                onTriggered: {
                                    if (!FileReveal.reveal(row.url))
                                        revealNotice.show(row, FileReveal.noFileManagerNotice());
                                }
                            }
                            MenuSeparator {}
                            MenuItem {
                                objectName: "trashItem"
                                text: qsTr("In den Papierkorb ...")
                                // Asked whenever the menu opens: the policy and the job may have changed.
                                enabled: rowMenu.opened && screen.model.canTrash(row.index)
                                onTriggered: screen.model.askToTrash(row.index, ownPrompt)
                            }
                        }
                        PlaceNotice {
                            id: revealNotice
                            theme: screen.theme
                        }
                    }
                }
            }
        }
    }

    Component {
        id: cloneHint

        CloneHint {}
    }
    Component {
        id: hardLinkHint

        HardLinkHint {}
    }
}
