// The kit comes first: QtQuick has a Palette type of its own that would hide the kit's.
import Kestrane.Kit
import Kestrane.Protection
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The privacy screen's two extra sections below its found traces: the Wi-Fi networks this computer
// remembers, and the apps that hold privacy permissions, to tick and revoke. Everything shown is the
// model's; the revoke confirmation opens through the host screen's prompt.
Column {
    id: sections

    // A PrivacyExtrasModel.
    required property PrivacyExtrasModel model
    // The host screen's ConfirmationPrompt; handed in by the screen once it has loaded this.
    property ConfirmationPrompt prompt: null
    property Theme theme: Theme

    objectName: "privacyExtras"
    spacing: Metrics.space8
    bottomPadding: Metrics.space16

    // Opens a pane of the system settings, or says where the user clicked why it cannot.
    function openSettings(pane, button) {
        if (!sections.model.openSettings(pane))
            settingsNotice.show(button, sections.model.settingsNotice(pane));
    }

    // A collapsible group of networks, closed at first; security decides the group, not the row.
    component NetworkGroup: Column {
        id: group

        property string title
        property var networks: []
        property bool expanded: false

        width: sections.width
        spacing: Metrics.space2

        Item {
            objectName: "networkGroupLabel"
            width: group.width
            height: groupLabel.implicitHeight + 8

            TapHandler {
                onTapped: group.expanded = !group.expanded
            }
            RowLayout {
                id: groupLabel

                anchors.fill: parent
                anchors.topMargin: Metrics.space4
                anchors.bottomMargin: Metrics.space4
                spacing: Metrics.space10

                AbstractButton {
                    id: disclosure

                    objectName: "disclosure"
                    implicitWidth: 16
                    implicitHeight: 16
                    Accessible.name: group.expanded ? qsTr("Zuklappen") : qsTr("Aufklappen")
                    onClicked: group.expanded = !group.expanded

                    contentItem: TintedSymbol {
                        name: "chevron.forward"
                        size: 12
                        color: Palette.secondaryText
                        rotation: group.expanded ? 90 : 0
                    }
                    background: Item {
                        FocusRing {
                            control: disclosure
                            cornerRadius: Metrics.radius4
                        }
                    }
                }
                Text {
                    text: group.title
                    textFormat: Text.PlainText
                    color: Palette.text
                    font.pixelSize: Metrics.body
                    font.weight: Font.DemiBold
                }
                Item {
                    Layout.fillWidth: true
                }
                Text {
                    objectName: "networkCount"
                    textFormat: Text.PlainText
                    text: group.networks.length === 1 ? qsTr("1 Netzwerk") : qsTr("%1 Netzwerke").arg(group.networks.length)
                    color: Palette.secondaryText
                    font.pixelSize: Metrics.callout
                }
            }
        }
        Repeater {
            model: group.expanded ? group.networks : []

            RowLayout {
                id: networkRow

                required property var modelData

                objectName: "networkRow." + modelData.id
                x: 26
                width: group.width - 26
                spacing: Metrics.space10

                Text {
                    objectName: "networkName"
                    Layout.fillWidth: true
                    text: networkRow.modelData.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Palette.text
                    font.pixelSize: Metrics.body
                }
                Text {
                    id: date

                    objectName: "networkDate"
                    visible: networkRow.modelData.date !== ""
                    textFormat: Text.PlainText
                    text: networkRow.modelData.date
                    color: Palette.secondaryText
                    font.pixelSize: Metrics.callout

                    HoverHandler {
                        id: dateHover
                    }
                    PlainToolTip {
                        visible: dateHover.hovered
                        text: qsTr("Der Tag, an dem zuletzt eine Verbindung zu diesem Netzwerk bestand")
                        delay: 400
                    }
                }
            }
        }
    }

    // A text line that assistive tools read too.
    component Line: Text {
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    component Callout: Line {
        color: Palette.secondaryText
        font.pixelSize: Metrics.callout
    }

    // Remembered networks.
    ListGroupTitle {
        objectName: "wifiTitle"
        width: sections.width
        title: qsTr("WLAN-Netzwerke")
    }
    Callout {
        width: sections.width
        text: qsTr("Dein Mac merkt sich jedes Netzwerk, mit dem er einmal verbunden war, und verbindet sich wieder von selbst, auch mit offenen Hotspots. Seit macOS 14 entfernt man bekannte Netzwerke nur noch in den Systemeinstellungen.")
    }
    Line {
        objectName: "noNetworks"
        visible: sections.model.networkCount === 0
        text: qsTr("Keine gemerkten WLAN-Netzwerke gefunden.")
        color: Palette.secondaryText
        font.pixelSize: Metrics.body
    }
    NetworkGroup {
        objectName: "secureNetworks"
        visible: networks.length > 0
        title: qsTr("Sichere Netzwerke")
        networks: sections.model.secureNetworks
    }
    NetworkGroup {
        objectName: "openNetworks"
        visible: networks.length > 0
        title: qsTr("Offene Netzwerke")
        networks: sections.model.openNetworks
    }
    AccentLinkButtonStyle {
        id: wifiSettings

        objectName: "wifiSettingsButton"
        text: qsTr("Zu den WLAN-Einstellungen")
        font.pixelSize: Metrics.callout
        onClicked: sections.openSettings("wifi", wifiSettings)
    }

    // Permissions.
    ListGroupTitle {
        objectName: "permissionsTitle"
        width: sections.width
        title: qsTr("Programmberechtigungen")
    }
    RowLayout {
        width: sections.width
        spacing: Metrics.space12

        Callout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            text: qsTr("Programme bitten um Zugriff auf Kamera, Mikrofon, Dateien und andere Teile des Macs. Hier siehst du, wer was darf, und kannst Berechtigungen wieder entziehen.")
        }
        QuietActionStyle {
            objectName: "revokeButton"
            Layout.alignment: Qt.AlignTop
            text: qsTr("Entziehen (%1)").arg(sections.model.selected.length)
            enabled: sections.model.selected.length > 0 && !sections.model.isBusy
            onClicked: sections.model.askToRevoke(sections.prompt)
        }
    }
    RowLayout {
        objectName: "fullDiskAccessRow"
        visible: sections.model.needsFullDiskAccess
        width: sections.width
        spacing: Metrics.space12

        Line {
            Layout.fillWidth: true
            text: qsTr("Ohne vollen Festplattenzugriff sind die Berechtigungen nicht lesbar.")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: sections.theme.attention
            font.pixelSize: Metrics.body
        }
        QuietActionStyle {
            id: grantAccess

            objectName: "grantAccessButton"
            text: qsTr("Zugriff gewähren")
            onClicked: sections.openSettings("fullDiskAccess", grantAccess)
        }
    }
    RowLayout {
        objectName: "missingDatabaseRow"
        visible: sections.model.userDatabaseMissing
        width: sections.width
        spacing: Metrics.space12

        Callout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            text: qsTr("Berechtigungen wie Kamera, Mikrofon, Kontakte, Erinnerungen und Ordnerzugriffe legt macOS auf diesem Mac an einem geschützten Ort ab, den kein anderes Programm lesen darf. Kestrane zeigt deshalb nur die Berechtigungen des Systems; die übrigen siehst und entziehst du in den Systemeinstellungen.")
        }
        AccentLinkButtonStyle {
            id: privacySettings

            objectName: "privacySettingsButton"
            Layout.alignment: Qt.AlignTop
            text: qsTr("Zu den Datenschutz-Einstellungen")
            font.pixelSize: Metrics.callout
            onClicked: sections.openSettings("privacy", privacySettings)
        }
    }
    Repeater {
        model: sections.model.failures

        Line {
            required property string modelData

            objectName: "readFailure"
            width: sections.width
            text: modelData
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: sections.theme.attention
            font.pixelSize: Metrics.caption
        }
    }
    Line {
        objectName: "revokeSummary"
        visible: text !== ""
        width: sections.width
        text: sections.model.revokeSummary
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Palette.text
        font.pixelSize: Metrics.callout
    }
    RowLayout {
        objectName: "remainedRow"
        visible: sections.model.remainedNotice !== ""
        width: sections.width
        spacing: Metrics.space12

        Line {
            objectName: "remainedNotice"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            text: sections.model.remainedNotice
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: sections.theme.attention
            font.pixelSize: Metrics.body
        }
        AccentLinkButtonStyle {
            id: remainedSettings

            Layout.alignment: Qt.AlignTop
            text: qsTr("Zu den Datenschutz-Einstellungen")
            font.pixelSize: Metrics.callout
            onClicked: sections.openSettings("privacy", remainedSettings)
        }
    }
    Repeater {
        model: sections.model.failedRevokes

        Line {
            required property string modelData

            objectName: "revokeFailure"
            width: sections.width
            text: modelData
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            color: sections.theme.attention
            font.pixelSize: Metrics.caption
        }
    }
    Line {
        objectName: "noPermissions"
        visible: sections.model.permissionCount === 0 && sections.model.isComplete
        text: qsTr("Kein Programm hat eine der aufgeführten Berechtigungen.")
        color: Palette.secondaryText
        font.pixelSize: Metrics.body
    }
    SelectionControl {
        visible: sections.model.permissionCount > 0
        list: "permissions"
        selectionState: sections.model.selectionState
        canSelectAll: sections.model.canSelectAll
        onSelectAll: sections.model.selectAll()
        onDeselectAll: sections.model.deselectAll()
    }
    Repeater {
        model: sections.model.permissionGroups

        PermissionGroupRow {
            required property var modelData

            width: sections.width
            group: modelData
            model: sections.model
        }
    }

    PlaceNotice {
        id: settingsNotice

        objectName: "settingsPaneNotice"
        theme: sections.theme
    }
}
