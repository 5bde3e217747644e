// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
// The module's own C++ types (the texts).
import Kestrane.KeepAwake
import QtQuick.Controls
import QtQuick.Layouts

// The keep-awake page's rows: the controls under "Jetzt", every keep-awake setting under
// "Einstellungen". The pointer and battery rows write through the controller, so a running
// session follows them at once.
ColumnLayout {
    id: root

    required property KeepAwakeController controller
    property bool hasBattery: false
    readonly property KeepAwakeSettingsModel settings: controller.settings

    readonly property var durations: {
        const list = [15, 30, 60, 120, 180, 240, 360, 480, 540, 720];
        if (list.indexOf(settings.defaultDuration) < 0)
            list.push(settings.defaultDuration);
        return list;
    }
    readonly property var intervals: [5, 10, 30, 60]
    readonly property var idleDelays: [30, 60, 120, 300]
    readonly property var percents: [5, 10, 15, 20, 25, 30, 40, 50]

    spacing: Metrics.space10


    ListGroupTitle {
        title: qsTr("Jetzt")
        Layout.fillWidth: true
    }
    KeepAwakeControls {
        objectName: "keepAwakePageControls"
        controller: root.controller
        inMenu: false
        Layout.fillWidth: true
    }
    ListGroupTitle {
        title: qsTr("Einstellungen")
        Layout.fillWidth: true
    }

    KeepAwakePickerRow {
        objectName: "keepAwakeDefaultDuration"
        title: qsTr("Standarddauer")
        values: root.durations
        labelOf: value => KeepAwakeText.duration(value)
        current: root.settings.defaultDuration
        onPicked: value => root.settings.defaultDuration = value
    }
    KeepAwakeToggleRow {
        objectName: "keepAwakeShowsRemaining"
        title: qsTr("Restzeit in der Menüleiste zeigen")
        checked: root.settings.showsRemaining
        onToggled: value => root.settings.showsRemaining = value
    }
    KeepAwakeToggleRow {
        objectName: "keepAwakePlaysSounds"
        title: qsTr("Töne bei Start, Ende und Verlängern")
        checked: root.settings.playsSounds
        onToggled: value => root.settings.playsSounds = value
    }
    KeepAwakeToggleRow {
        objectName: "keepAwakeMovesPointer"
        title: qsTr("Maus bewegen, damit Apps dich als anwesend sehen")
        checked: root.settings.movesPointer
        // The controller decides: without the permission the switch stays off and the page explains.
        onToggled: value => {
            root.controller.setMovesPointer(value);
            checked = Qt.binding(() => root.settings.movesPointer);
        }
    }
    ColumnLayout {
        visible: root.settings.movesPointer
        Layout.leftMargin: Metrics.space22
        Layout.fillWidth: true
        spacing: Metrics.space10

        KeepAwakePickerRow {
            objectName: "keepAwakeNudgeInterval"
            title: qsTr("Bewegen alle")
            values: root.intervals
            labelOf: value => KeepAwakeText.seconds(value)
            current: root.settings.nudgeInterval
            onPicked: value => {
                root.settings.nudgeInterval = value;
                root.controller.pointerSettingChanged();
            }
        }
        KeepAwakePickerRow {
            objectName: "keepAwakeNudgeIdleDelay"
            title: qsTr("Nach Leerlauf von")
            values: root.idleDelays
            labelOf: value => KeepAwakeText.seconds(value)
            current: root.settings.nudgeIdleDelay
            onPicked: value => {
                root.settings.nudgeIdleDelay = value;
                root.controller.pointerSettingChanged();
            }
        }
        RowLayout {
            Layout.fillWidth: true
            KeepAwakeNote {
                objectName: "keepAwakePointerAccessNote"
                text: root.controller.pointerNeedsAccess
                      ? qsTr("macOS muss Kestrane unter Bedienungshilfen erlauben, die Maus zu bewegen.")
                      : qsTr("Der Zeiger rückt um einen Punkt und gleich zurück, nur während einer Sitzung und nur, wenn niemand Maus oder Tastatur benutzt.")
                Layout.fillWidth: true
            }
            AccentLinkButtonStyle {
                objectName: "keepAwakeRequestAccess"
                visible: root.controller.pointerNeedsAccess
                text: qsTr("Freigabe anfragen")
                onClicked: root.controller.requestPointerAccess()
            }
        }
    }

    KeepAwakeToggleRow {
        objectName: "keepAwakeBatteryLimit"
        visible: root.hasBattery
        title: qsTr("Beenden, wenn der Akku unter die Grenze fällt")
        checked: root.settings.batteryLimitOn
        onToggled: value => {
            root.settings.batteryLimitOn = value;
            root.controller.batteryLimitChanged();
        }
    }
    ColumnLayout {
        visible: root.hasBattery && root.settings.batteryLimitOn
        Layout.leftMargin: Metrics.space22
        Layout.fillWidth: true
        spacing: Metrics.space10

        KeepAwakePickerRow {
            objectName: "keepAwakeBatteryPercent"
            title: qsTr("Grenze")
            values: root.percents
            labelOf: value => KeepAwakeText.percent(value)
            current: root.settings.batteryPercent
            onPicked: value => {
                root.settings.batteryPercent = value;
                root.controller.batteryLimitChanged();
            }
        }
        KeepAwakeToggleRow {
            objectName: "keepAwakeIgnoresOnAdapter"
            title: qsTr("Am Netzteil nicht beachten")
            checked: root.settings.ignoresOnAdapter
            onToggled: value => {
                root.settings.ignoresOnAdapter = value;
                root.controller.batteryLimitChanged();
            }
        }
        KeepAwakeToggleRow {
            objectName: "keepAwakeEndsOnUnplug"
            title: qsTr("Beim Trennen vom Netzteil beenden")
            checked: root.settings.endsOnUnplug
            onToggled: value => {
                root.settings.endsOnUnplug = value;
                root.controller.batteryLimitChanged();
            }
        }
    }

    KeepAwakeNote {
        text: qsTr("Solange eine Sitzung läuft, schläft der Mac nicht von selbst ein. Zuklappen, das Apple-Menü und ein fast leerer Akku legen ihn weiterhin schlafen.")
        Layout.fillWidth: true
    }
}
