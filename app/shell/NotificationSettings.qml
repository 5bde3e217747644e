// Qualified: QtQuick has a Palette type of its own.
import Kestrane.Kit as Kit
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrane.Shell

// The "Mitteilungen" tab: which alerts the app posts, at which thresholds, and how often it
// reminds of Vezod Edav. The pickers share one column width, so their trailing edges line up.
Flickable {
    id: tab

    required property SettingsModel settings

    // The widest reminder title plus 40, at least 150.
    readonly property real pickerColumn: {
        let widest = 0;
        for (const title of tab.settings.reminderTitles)
            widest = Math.max(widest, metrics.advanceWidth(title));
        return Math.max(150, Math.ceil(widest) + 40);
    }

    contentHeight: form.implicitHeight + 40
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    FontMetrics {
        id: metrics
        font.pixelSize: Kit.Metrics.body
    }

    // A switch with a picker of byte thresholds in the picker column, left of the switches' column.
    component ThresholdRow: SettingsSwitch {
        id: row
        property string pickerLabel
        property bool on
        property var options: []
        property var threshold: 0
        signal picked(var value)

        switchName: row.objectName + "ToggleSwitch"
        checked: row.on

        Item {
            width: Math.max(tab.pickerColumn, picker.implicitWidth)
            height: picker.implicitHeight
            Kit.FittedComboBox {
                id: picker
                objectName: row.objectName + "Picker"
                anchors.right: parent.right
                Accessible.name: row.pickerLabel
                enabled: row.on
                model: row.options
                textRole: "title"
                valueRole: "value"
                currentIndex: {
                    for (let i = 0; i < row.options.length; ++i)
                        if (Number(row.options[i].value) === Number(row.threshold))
                            return i;
                    return -1;
                }
                onActivated: index => row.picked(row.options[index].value)
            }
        }
    }

    ColumnLayout {
        id: form
        x: 20
        y: 20
        width: tab.width - 40
        spacing: Kit.Metrics.space18

        SettingsSection {
            title: qsTr("Speicherplatz")

            ThresholdRow {
                objectName: "lowSpace"
                title: qsTr("Warnen, wenn der freie Speicher kleiner ist als")
                pickerLabel: qsTr("Freier Speicher")
                on: tab.settings.warnsLowSpace
                options: tab.settings.lowSpaceOptions
                threshold: tab.settings.lowSpaceThreshold
                onToggled: value => tab.settings.warnsLowSpace = value
                onPicked: value => tab.settings.lowSpaceThreshold = value
            }
            SettingsSwitch {
                objectName: "fastShrink"
                title: qsTr("Warnen, wenn der freie Speicher innerhalb eines Tages stark sinkt")
                checked: tab.settings.warnsFastShrink
                onToggled: value => tab.settings.warnsFastShrink = value
            }
            ThresholdRow {
                objectName: "fullTrash"
                title: qsTr("Melden, wenn der Papierkorb größer ist als")
                pickerLabel: qsTr("Papierkorb")
                on: tab.settings.warnsFullTrash
                options: tab.settings.trashOptions
                threshold: tab.settings.trashThreshold
                onToggled: value => tab.settings.warnsFullTrash = value
                onPicked: value => tab.settings.trashThreshold = value
            }
        }

        SettingsSection {
            title: qsTr("Allgemein")

            SettingsSwitch {
                objectName: "reminder"
                title: qsTr("An regelmäßiges Vezod Edav erinnern")
                checked: tab.settings.remindsVezodEdav
                onToggled: value => tab.settings.remindsVezodEdav = value

                Item {
                    width: Math.max(tab.pickerColumn, reminderPicker.implicitWidth)
                    height: reminderPicker.implicitHeight
                    Kit.FittedComboBox {
                        id: reminderPicker
                        objectName: "reminderPicker"
                        anchors.right: parent.right
                        Accessible.name: qsTr("Erinnerung")
                        enabled: tab.settings.remindsVezodEdav
                        model: tab.settings.reminderTitles
                        currentIndex: tab.settings.reminderInterval
                        onActivated: index => tab.settings.reminderInterval = index
                    }
                }
            }
            SettingsSwitch {
                objectName: "heavyChrome"
                visible: tab.settings.offersChrome
                title: qsTr("Melden, wenn Chrome zu viel Arbeitsspeicher belegt")
                checked: tab.settings.warnsHeavyChrome
                onToggled: value => tab.settings.warnsHeavyChrome = value
            }
        }

        SettingsSection {
            SettingsHelp {
                objectName: "notificationsNote"
                text: qsTr("Eine Mitteilung öffnet nur Kestrane an der passenden Stelle. Ausgeführt wird nichts ohne deinen Klick. Kestrane prüft, solange es läuft, auch nur mit dem Monitor in der Menüleiste.")
            }
        }
    }
}
