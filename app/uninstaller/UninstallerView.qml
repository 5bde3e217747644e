// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrane.Uninstaller

// The uninstaller: the installed apps with their totals on the left, the chosen app with its
// leftovers on the right; the header's switch shows the leftovers of apps that are gone instead.
// Names, reasons and paths come from disk and are shown as plain text.
Item {
    id: view
    objectName: "uninstallerView"

    required property UninstallerModel model
    readonly property ConfirmationPrompt prompt: ownPrompt
    property string filter: ""
    // Bumped on every change the rows read, so the bindings that call the model ask again.
    property int revision: 0
    // Bumped when the job starts or ends, for what depends on it alone (the main button).
    property int busyRevision: 0

    Connections {
        target: view.model
        function onAppsChanged() { view.revision++; }
        function onTotalsChanged() { view.revision++; }
        function onSelectionChanged() { view.revision++; }
        function onLeftoversChanged() { view.revision++; }
        function onBusyChanged() { view.busyRevision++; }
    }

    Component.onCompleted: {
        view.model.attachQuitFlow(ownQuitFlow, ownPrompt);
        if (!view.model.hasLoaded && !view.model.isRunning)
            view.model.load();
    }

    // Shared by every confirmation of the screen (uninstall, reset, orphan removal); the quit step
    // runs before an uninstall or reset.
    ConfirmationPrompt {
        id: ownPrompt
    }
    QuitFlow {
        id: ownQuitFlow
    }
    ConfirmationSheet {
        objectName: "confirmationPopup"
        prompt: ownPrompt
    }
    PlaceNotice {
        id: revealNotice
        objectName: "revealNotice"
    }
    QuitSheet {
        objectName: "quitPopup"
        flow: ownQuitFlow
    }

    ModuleHeader {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        title: qsTr("Deinstallation")
        intro: qsTr("Programme vollständig entfernen, samt Einstellungen, Caches und Containern.")

        // Shows the app browser or the orphan list; the count once a usable search has run.
        SegmentedPicker {
            objectName: "modeSwitch"
            segments: [{ "name": "showApps", "title": qsTr("Programme") }, { "name": "showOrphans", "title": view.model.hasSearchedOrphans && !view.model.orphansUnavailable ? qsTr("Verwaiste Reste (%1)").arg(view.model.orphanGroupCount) : qsTr("Verwaiste Reste") }]
            current: view.model.showOrphans ? 1 : 0
            onPicked: index => view.model.showOrphans = index === 1
        }
        // A reload keeps the list on screen; only this button waits for it.
        ToolButton {
            id: reloadButton
            objectName: "reloadButton"
            implicitWidth: 28
            implicitHeight: 28
            padding: Metrics.space6
            hoverEnabled: true
            opacity: enabled ? 1 : 0.4
            enabled: !view.model.isBusy && !view.model.isSearchingOrphans && !ownPrompt.isPreparing
            ToolTip.visible: hovered
            ToolTip.text: qsTr("Neu laden")
            Accessible.name: qsTr("Neu laden")
            contentItem: TintedSymbol {
                name: "arrow.clockwise"
                size: 16
                color: reloadButton.hovered ? Palette.text : Palette.secondaryText
            }
            background: Item {
                FocusRing {
                    control: reloadButton
                    cornerRadius: Metrics.radius6
                }
            }
            onClicked: view.model.reload()
        }
    }

    ColumnLayout {
        id: notices
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        // The notices keep their own 22-point inset, as on every other screen.
        spacing: Metrics.space8

        PromptNotice {
            Layout.fillWidth: true
            prompt: ownPrompt
        }
        CleanupResultBanner {
            objectName: "resultBanner"
            Layout.fillWidth: true
            visible: view.model.hasResult
            Layout.preferredHeight: visible ? implicitHeight : 0
            content: view.model.resultContent
            onDismissed: view.model.dismissResult()
        }
    }

    OrphanPane {
        anchors.top: notices.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.topMargin: Metrics.space8
        visible: view.model.showOrphans
        model: view.model
        prompt: ownPrompt
    }

    RowLayout {
        anchors.top: notices.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: Metrics.space16
        visible: !view.model.showOrphans
        spacing: Metrics.space16

        // The app browser: the search above the list.
        Glass {
            Layout.preferredWidth: 300
            Layout.fillHeight: true

            SearchField {
                id: appSearch
                objectName: "appSearch"
                anchors.top: parent.top
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: Metrics.space10
                anchors.rightMargin: Metrics.space10
                anchors.topMargin: Metrics.space8
                prompt: qsTr("Programm suchen")
                boundText: view.filter
                onEdited: text => view.filter = text
            }

            Column {
                anchors.centerIn: parent
                spacing: Metrics.space8
                visible: !view.model.hasLoaded

                Spinner {
                    objectName: "appListProgress"
                    anchors.horizontalCenter: parent.horizontalCenter
                    running: parent.visible
                }
                Text {
                    text: qsTr("Suche Programme ...")
                    color: Palette.secondaryText
                    font.pixelSize: Metrics.callout
                }
            }

            Text {
                objectName: "noMatch"
                anchors.centerIn: parent
                width: parent.width - 32
                visible: view.model.hasLoaded && view.filter !== "" && appList.count === 0
                text: qsTr("Kein Programm passt zu \"%1\".").arg(view.filter)
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: Palette.secondaryText
                font.pixelSize: Metrics.callout
            }

            ListView {
                id: appList
                objectName: "appList"
                anchors.top: appSearch.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: Metrics.space6
                anchors.topMargin: Metrics.space8
                clip: true
                visible: view.model.hasLoaded
                model: view.revision >= 0 ? view.model.appRows(view.filter) : []
                spacing: Metrics.space2

                delegate: Rectangle {
                    id: appRow
                    required property var modelData
                    objectName: "appRow_" + modelData.name
                    width: appList.width
                    // Name, version or bundle id, and the successor hint when there is one.
                    height: Math.max(44, appRowContent.implicitHeight + 10)
                    radius: Metrics.radius7
                    color: modelData.selected ? Qt.rgba(0.72, 0.66, 1, 0.22) : rowHover.hovered ? Qt.rgba(1, 1, 1, 0.05) : "transparent"

                    HoverHandler {
                        id: rowHover
                    }
                    TapHandler {
                        onTapped: view.model.selectApp(appRow.modelData.index, false)
                    }
                    TapHandler {
                        acceptedButtons: Qt.RightButton
                        onTapped: appMenu.popup()
                    }
                    FittedMenu {
                        id: appMenu

                        MenuItem {
                            text: qsTr("Zurücksetzen ...")
                            enabled: !view.model.isActing
                            onTriggered: view.model.selectApp(appRow.modelData.index, true)
                        }
                        IgnoreButton {
                            visible: view.model.canIgnore
                            height: visible ? implicitHeight : 0
                            enabled: !view.model.isActing
                            perform: () => view.model.ignoreApp(appRow.modelData.index)
                        }
                    }

                    RowLayout {
                        id: appRowContent
                        anchors.fill: parent
                        anchors.leftMargin: Metrics.space8
                        anchors.rightMargin: Metrics.space8
                        spacing: Metrics.space8

                        AppSymbol {
                            objectName: "appIcon_" + appRow.modelData.name
                            iconPath: appRow.modelData.iconPath
                            size: 28
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: Metrics.space1
                            Text {
                                Layout.fillWidth: true
                                text: appRow.modelData.name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                color: Palette.text
                                font.pixelSize: Metrics.body
                            }
                            Text {
                                objectName: "appSubtitle"
                                Layout.fillWidth: true
                                text: appRow.modelData.subtitle
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                color: Palette.secondaryText
                                font.pixelSize: Metrics.caption
                            }
                            Text {
                                Layout.fillWidth: true
                                visible: appRow.modelData.hint !== ""
                                text: appRow.modelData.hint
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                color: Palette.warning
                                font.pixelSize: Metrics.caption
                            }
                        }
                        Text {
                            objectName: "appSize"
                            text: appRow.modelData.sizeText
                            textFormat: Text.PlainText
                            color: Palette.secondaryText
                            font.pixelSize: Metrics.callout
                        }
                    }
                }
            }
        }

        // The detail pane.
        Glass {
            Layout.fillWidth: true
            Layout.fillHeight: true

            // Filling the pane gives the hint the pane's width to wrap in.
            EmptyStateView {
                objectName: "detailEmpty"
                anchors.fill: parent
                visible: !view.model.hasSelection
                symbol: "app.dashed"
                text: qsTr("Wähle links ein Programm, um seine Reste zu sehen.")
            }

            ColumnLayout {
                id: detail
                objectName: "appDetail"
                anchors.fill: parent
                anchors.margins: Metrics.space16
                spacing: Metrics.space12
                visible: view.model.hasSelection

                readonly property var app: view.revision >= 0 ? view.model.selectedAppRow : ({})

                RowLayout {
                    spacing: Metrics.space12
                    AppSymbol {
                        objectName: "detailIcon"
                        iconPath: detail.app.iconPath || ""
                        size: 48
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: Metrics.space2
                        Text {
                            objectName: "detailName"
                            Layout.fillWidth: true
                            text: detail.app.name || ""
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            color: Palette.text
                            font.pixelSize: Metrics.title2
                            font.bold: true
                        }
                        Text {
                            text: detail.app.bundleID || ""
                            textFormat: Text.PlainText
                            color: Palette.secondaryText
                            font.pixelSize: Metrics.callout
                        }
                    }
                }
                Text {
                    objectName: "sizeLine"
                    text: detail.app.sizeLine || ""
                    textFormat: Text.PlainText
                    color: Palette.secondaryText
                    font.pixelSize: Metrics.callout
                }
                Text {
                    Layout.fillWidth: true
                    visible: text !== ""
                    text: detail.app.detail || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Palette.warning
                    font.pixelSize: Metrics.callout
                }
                // The active mode is the filled segment.
                SegmentedPicker {
                    objectName: "modePicker"
                    segments: [{ "name": "mode_uninstall", "title": qsTr("Deinstallieren") }, { "name": "mode_reset", "title": qsTr("Zurücksetzen") }]
                    current: view.model.removesApp ? 0 : 1
                    onPicked: index => view.model.removesApp = index === 0
                }
                Text {
                    Layout.fillWidth: true
                    text: view.model.removesApp ? qsTr("Deinstallieren entfernt das Programm mit den gewählten Resten.") : qsTr("Zurücksetzen behält das Programm und entfernt seine gewählten Einstellungen und Daten; es startet danach wie neu.")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Palette.secondaryText
                    font.pixelSize: Metrics.callout
                }
                Spinner {
                    visible: view.model.isFindingLeftovers
                    running: visible
                }
                SelectionControl {
                    list: "leftovers"
                    visible: leftoverList.count > 0
                    selectionState: view.model.leftoverSelectionState
                    canSelectAll: view.model.canSelectAllLeftovers
                    onSelectAll: view.model.selectAllLeftovers()
                    onDeselectAll: view.model.deselectAll()
                }
                // What the app leaves behind scrolls between the mode and the buttons, so at any
                // window height every row can be reached whole.
                Flickable {
                    id: detailScroll
                    objectName: "detailScroll"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    contentWidth: width
                    contentHeight: scrolled.implicitHeight
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {
                        policy: detailScroll.contentHeight > detailScroll.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                    }

                    ColumnLayout {
                        id: scrolled
                        width: detailScroll.width - 14
                        spacing: Metrics.space12

                        // The app itself: its toggle is the mode switch, as the mode buttons above.
                        RowLayout {
                            objectName: "appItselfRow"
                            Layout.fillWidth: true
                            spacing: Metrics.space8

                            CheckToggle {
                                objectName: "appItselfToggle"
                                checked: view.model.removesApp
                                Accessible.name: detail.app.displayPath || ""
                                onToggled: view.model.removesApp = checked
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: Metrics.space1
                                ShownPath {
                                    Layout.fillWidth: true
                                    path: detail.app.displayPath || ""
                                    maximumLineCount: 1
                                    color: Palette.text
                                    font.pixelSize: Metrics.callout
                                }
                                Text {
                                    Layout.fillWidth: true
                                    text: view.model.removesApp ? qsTr("Das Programm selbst") : qsTr("Bleibt installiert: Kestrane setzt das Programm nur zurück")
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    color: Palette.secondaryText
                                    font.pixelSize: Metrics.caption
                                }
                            }
                            Text {
                                text: detail.app.sizeText || ""
                                textFormat: Text.PlainText
                                color: Palette.secondaryText
                                font.pixelSize: Metrics.callout
                            }
                        }
                        // Every row laid out at full height; the pane scrolls, not the list.
                        ListView {
                            id: leftoverList
                            objectName: "leftoverList"
                            Layout.fillWidth: true
                            Layout.preferredHeight: contentHeight
                            interactive: false
                            model: view.revision >= 0 ? view.model.leftoverRows() : []
                            spacing: Metrics.space4

                            delegate: RowLayout {
                                id: leftoverRow
                                required property var modelData
                                required property int index
                                objectName: "leftoverRow_" + index
                                width: leftoverList.width
                                spacing: Metrics.space8

                                CheckToggle {
                                    objectName: "leftoverToggle"
                                    checked: leftoverRow.modelData.chosen
                                    enabled: leftoverRow.modelData.enabled
                                    Accessible.name: leftoverRow.modelData.title
                                    onToggled: view.model.chooseLeftover(leftoverRow.modelData.id, checked)
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: Metrics.space1
                                    Text {
                                        Layout.fillWidth: true
                                        text: leftoverRow.modelData.title
                                        textFormat: Text.PlainText
                                        elide: Text.ElideMiddle
                                        maximumLineCount: 1
                                        color: Palette.text
                                        font.pixelSize: Metrics.callout
                                    }
                                    Text {
                                        objectName: "leftoverReason"
                                        Layout.fillWidth: true
                                        text: leftoverRow.modelData.reason
                                        textFormat: Text.PlainText
                                        wrapMode: Text.Wrap
                                        color: leftoverRow.modelData.attention ? Palette.warning : Palette.secondaryText
                                        font.pixelSize: Metrics.caption
                                    }
                                }
                                RevealInFinderButton {
                                    visible: leftoverRow.modelData.experimental
                                    url: leftoverRow.modelData.url
                                }
                                Text {
                                    text: leftoverRow.modelData.sizeText
                                    textFormat: Text.PlainText
                                    color: Palette.secondaryText
                                    font.pixelSize: Metrics.callout
                                }
                            }
                        }
                        HomeFolderSearch {
                            Layout.fillWidth: true
                            model: view.model
                            appName: detail.app.name || ""
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            visible: vendorText.text !== ""
                            Text {
                                id: vendorText
                                Layout.fillWidth: true
                                text: view.revision >= 0 ? view.model.vendorNote : ""
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                color: Palette.warning
                                font.pixelSize: Metrics.callout
                            }
                            AccentLinkButtonStyle {
                                objectName: "revealUninstaller"
                                visible: !!detail.app.uninstaller
                                id: revealUninstaller
                                text: qsTr("Deinstallierer im Finder zeigen")
                                onClicked: {
                                    if (!FileReveal.reveal(detail.app.uninstaller))
                                        revealNotice.show(revealUninstaller, detail.app.uninstallerRevealNotice);
                                }
                            }
                        }
                        Text {
                            Layout.fillWidth: true
                            visible: text !== ""
                            objectName: "detailMessage"
                            text: view.revision >= 0 ? view.model.message : ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: Palette.warning
                            font.pixelSize: Metrics.callout
                        }
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    QuietActionStyle {
                        id: revealApp
                        objectName: "revealApp"
                        text: qsTr("Im Finder zeigen")
                        onClicked: {
                            if (!FileReveal.reveal(detail.app.url))
                                revealNotice.show(revealApp, detail.app.revealNotice);
                        }
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    PrimaryActionStyle {
                        objectName: "uninstallButton"
                        compact: true
                        text: (view.model.removesApp ? qsTr("Deinstallieren (%1)") : qsTr("Zurücksetzen (%1)")).arg(view.model.chosenSizeText)
                        enabled: view.revision >= 0 && view.busyRevision >= 0 && view.model.canStart(ownPrompt.isPreparing)
                        onClicked: ownQuitFlow.start()
                    }
                }
            }
        }
    }
}
