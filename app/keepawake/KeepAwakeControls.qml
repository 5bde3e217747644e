// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
// The module's own C++ types (the texts).
import Kestrane.KeepAwake
import QtQuick.Controls
import QtQuick.Layouts

// Starts, extends and ends a keep-awake session and switches the display hold: compact chips in
// the menu-bar card (inMenu), a status line with buttons and menus on the page. Every action goes
// to the controller; the view keeps only its pickers' values and the list of candidate apps.
Item {
    id: root

    required property KeepAwakeController controller
    property bool inMenu: false

    // "", "until" or "duration": the time picker that is open.
    property string picking: ""
    property int untilHour: 0
    property int untilMinute: 0
    property int hours: 1
    property int minutes: 30
    property bool frontmostOnly: false
    property var apps: []

    readonly property var quickChips: [60, 120, 240]
    readonly property var durations: [15, 30, 60, 120, 180, 240, 360, 480, 540, 720]
    readonly property var extensions: [30, 60, 120]
    readonly property bool active: controller.isActive

    implicitWidth: layout.implicitWidth
    implicitHeight: layout.implicitHeight

    function refreshApps() {
        const fresh = controller.runningAppList();
        let same = fresh.length === apps.length;
        for (let i = 0; same && i < fresh.length; ++i)
            same = fresh[i].bundleID === apps[i].bundleID && fresh[i].name === apps[i].name;
        if (!same)
            apps = fresh;
    }
    function openUntilPicker() {
        const preset = new Date(Date.now() + controller.settings.defaultDuration * 60000);
        untilHour = preset.getHours();
        untilMinute = preset.getMinutes();
        picking = "until";
    }
    function durationTitle(minutes) {
        return qsTr("Für %1 wach halten").arg(KeepAwakeText.duration(minutes));
    }

    Component.onCompleted: refreshApps()
    Connections {
        target: root.controller
        property bool wasActive: root.controller.isActive
        function onChanged() {
            if (wasActive !== root.controller.isActive) {
                wasActive = root.controller.isActive;
                root.refreshApps();
            }
        }
    }
    // Launches and quits of apps change the candidates while the controls show.
    Timer {
        interval: 5000
        repeat: true
        running: root.visible
        onTriggered: root.refreshApps()
    }

    FittedMenu {
        id: moreMenu
        objectName: "keepAwakeMoreMenu"

        Repeater {
            model: root.durations
            PlainMenuItem {
                required property int modelData
                text: qsTr("Für %1").arg(KeepAwakeText.duration(modelData))
                onTriggered: root.controller.startFor(modelData)
            }
        }
        PlainMenuItem {
            objectName: "keepAwakeOtherDuration"
            text: qsTr("Andere Dauer ...")
            onTriggered: root.picking = "duration"
        }
        MenuSeparator {}
        PlainMenuItem {
            objectName: "keepAwakeIndefinite"
            text: qsTr("Unbegrenzt")
            onTriggered: root.controller.startIndefinitely()
        }
        PlainMenuItem {
            objectName: "keepAwakeUntilTime"
            text: qsTr("Bis Uhrzeit ...")
            onTriggered: root.openUntilPicker()
        }
        FittedMenu {
            id: appsMenu
            objectName: "keepAwakeAppsMenu"
            title: qsTr("Solange App läuft")
            enabled: root.apps.length > 0

            Instantiator {
                model: root.apps
                delegate: PlainMenuItem {
                    required property var modelData
                    text: modelData.name
                    onTriggered: root.controller.startWhileApp(modelData.bundleID, modelData.name, root.frontmostOnly)
                }
                onObjectAdded: (index, object) => appsMenu.insertItem(index, object)
                onObjectRemoved: (index, object) => appsMenu.removeItem(object)
            }
            MenuSeparator {}
            PlainMenuItem {
                text: qsTr("Nur solange sie vorn ist")
                checkable: true
                checked: root.frontmostOnly
                onToggled: root.frontmostOnly = checked
            }
        }
    }

    FittedMenu {
        id: extendMenu
        Repeater {
            model: root.extensions
            PlainMenuItem {
                required property int modelData
                text: qsTr("Um %1").arg(KeepAwakeText.duration(modelData))
                onTriggered: root.controller.extendBy(modelData)
            }
        }
    }

    ColumnLayout {
        id: layout
        width: root.width
        spacing: root.inMenu ? Metrics.space10 : Metrics.space8

        // The page's status line.
        Text {
            objectName: "keepAwake.status"
            visible: !root.inMenu && root.active
            textFormat: Text.PlainText
            text: root.controller.status
            color: Palette.text
            font.pixelSize: Metrics.body
            Accessible.name: text
        }

        RowLayout {
            spacing: root.inMenu ? Metrics.space6 : Metrics.space8

            Repeater {
                model: root.inMenu && !root.active ? root.quickChips : []
                MenuChipStyle {
                    id: chip
                    required property int modelData
                    objectName: "keepAwakeChip" + modelData
                    text: KeepAwakeText.duration(modelData)
                    isSelected: modelData === root.controller.settings.defaultDuration
                    Accessible.name: root.durationTitle(modelData)
                    onClicked: root.controller.startFor(modelData)
                    PlainToolTip {
                        visible: chip.hovered
                        text: root.durationTitle(chip.modelData)
                    }
                }
            }
            PrimaryActionStyle {
                objectName: "keepAwake.startDefault"
                visible: !root.inMenu && !root.active
                compact: true
                text: root.durationTitle(root.controller.settings.defaultDuration)
                onClicked: root.controller.startFor(root.controller.settings.defaultDuration)
            }
            MenuChipStyle {
                objectName: "keepAwake.more"
                visible: !root.active
                text: qsTr("Weitere")
                trailingSymbol: "chevron.down"
                onClicked: moreMenu.popup(this, 0, height + 4)
            }
            MenuChipStyle {
                objectName: "keepAwake.extend"
                visible: root.active && root.controller.hasEnd
                text: qsTr("Verlängern")
                trailingSymbol: "plus"
                onClicked: extendMenu.popup(this, 0, height + 4)
            }
            MenuChipStyle {
                objectName: "keepAwake.end"
                visible: root.active
                text: qsTr("Wachhalten beenden")
                onClicked: root.controller.endByPerson()
            }
        }

        // The picker slot, while no session runs.
        ColumnLayout {
            objectName: "keepAwakeDurationPicker"
            visible: !root.active && root.picking === "duration"
            spacing: Metrics.space6
            RowLayout {
                spacing: Metrics.space10
                StepperField {
                    objectName: "keepAwakeHours"
                    from: 0
                    to: 23
                    value: root.hours
                    onValueModified: root.hours = value
                    textFromValue: value => KeepAwakeText.hours(value)
                    valueFromText: text => parseInt(text)
                }
                StepperField {
                    objectName: "keepAwakeMinutes"
                    from: 0
                    to: 55
                    stepSize: 5
                    value: root.minutes
                    onValueModified: root.minutes = value
                    textFromValue: value => KeepAwakeText.minutes(value)
                    valueFromText: text => parseInt(text)
                }
            }
            KeepAwakePickerButtons {
                inMenu: root.inMenu
                disabled: root.hours * 60 + root.minutes === 0
                onCancelled: root.picking = ""
                onStarted: {
                    root.controller.startFor(root.hours * 60 + root.minutes);
                    root.picking = "";
                }
            }
        }
        ColumnLayout {
            objectName: "keepAwakeUntilPicker"
            visible: !root.active && root.picking === "until"
            spacing: Metrics.space6
            RowLayout {
                spacing: Metrics.space6
                Text {
                    text: qsTr("Bis")
                    color: Palette.text
                    font.pixelSize: Metrics.body
                }
                StepperField {
                    objectName: "keepAwakeUntilHour"
                    from: 0
                    to: 23
                    value: root.untilHour
                    onValueModified: root.untilHour = value
                    textFromValue: value => String(value).padStart(2, "0")
                }
                Text {
                    text: ":"
                    color: Palette.text
                }
                StepperField {
                    objectName: "keepAwakeUntilMinute"
                    from: 0
                    to: 59
                    value: root.untilMinute
                    onValueModified: root.untilMinute = value
                    textFromValue: value => String(value).padStart(2, "0")
                }
            }
            KeepAwakePickerButtons {
                inMenu: root.inMenu
                onCancelled: root.picking = ""
                onStarted: {
                    root.controller.startUntil(root.untilHour, root.untilMinute);
                    root.picking = "";
                }
            }
        }

        RowLayout {
            spacing: Metrics.space8
            Layout.fillWidth: true
            TintedSymbol {
                visible: root.inMenu
                name: "display"
                size: 12
                color: Palette.secondaryText
            }
            Text {
                text: qsTr("Display wach halten")
                color: Palette.text
                font.pixelSize: root.inMenu ? Metrics.callout : Metrics.body
            }
            Item {
                Layout.fillWidth: true
                implicitWidth: 8
            }
            SwitchToggle {
                objectName: "keepAwake.display"
                Accessible.name: qsTr("Display wach halten")
                checked: root.active ? root.controller.sessionKeepsDisplayAwake
                                     : root.controller.settings.keepsDisplayAwake
                onToggled: {
                    if (root.controller.isActive)
                        root.controller.setKeepsDisplayAwake(checked);
                    else
                        root.controller.settings.keepsDisplayAwake = checked;
                }
            }
        }

        Text {
            objectName: "keepAwakeFailure"
            visible: root.controller.hasFailure
            text: root.controller.failure
            textFormat: Text.PlainText
            color: Palette.warning
            font.pixelSize: Metrics.caption
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Text {
            objectName: "keepAwakePointerNote"
            visible: root.controller.pointerNeedsAccess
            text: qsTr("\"Maus bewegen\" braucht die Freigabe für Bedienungshilfen und ist bis dahin aus.")
            textFormat: Text.PlainText
            color: Palette.secondaryText
            font.pixelSize: Metrics.caption
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
}
