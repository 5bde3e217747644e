// The kit comes first: QtQuick has a Palette type of its own that would hide the kit's.
import Kestrane.Kit
import Kestrane.Health
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQml.Models

// The "Zustand" page: the battery, the SSD with the disk speed test, temperatures and fans, and the
// processes that slow the machine down, each in a group of one list. Showing the page starts the
// first readings and the diagnosis while they are due; the temperatures are read again while the
// window is visible. Everything on it is read-only.
Item {
    id: page

    // A HealthModel.
    required property HealthModel model
    // Seconds between two temperature readings.
    property real thermalInterval: 2

    objectName: "healthView"

    Component.onCompleted: page.model.pageShown()
    Component.onDestruction: page.model.pageClosed()

    WindowVisiblePolling {
        objectName: "thermalPolling"
        interval: page.thermalInterval
        onCheck: {
            if (page.model.hasLoaded)
                page.model.readThermals();
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ModuleHeader {
            Layout.fillWidth: true
            title: qsTr("Zustand")
            intro: qsTr("Akku, SSD, Temperaturen und Lüfter dieses Macs, nur gelesen. Der Geschwindigkeitstest schreibt eine Testdatei und löscht sie gleich wieder.")

            ScanButton {
                objectName: "speedTestButton"
                title: qsTr("Geschwindigkeit messen")
                isScanning: page.model.isRunning
                isActing: page.model.isActing
                onScanRequested: page.model.measureSpeed()
                onCancelRequested: page.model.cancel()
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Spinner {
                objectName: "healthLoading"
                anchors.centerIn: parent
                visible: !page.model.hasLoaded
                running: visible
                size: 28
            }
            ModuleList {
                id: list

                objectName: "healthList"
                anchors.fill: parent
                visible: page.model.hasLoaded
                bottomMargin: Metrics.space16
                model: ObjectModel {
                    Column {
                        objectName: "batterySection"
                        width: list.width - list.leftMargin - list.rightMargin

                        ListGroupTitle {
                            width: parent.width
                            title: qsTr("Akku")
                        }
                        HealthNote {
                            width: parent.width
                            visible: !page.model.hasBattery
                            text: qsTr("Dieser Mac hat keinen Akku.")
                        }
                        Repeater {
                            model: page.model.batteryRows

                            HealthRow {
                                required property var modelData
                                width: parent.width
                                title: modelData.title
                                value: modelData.value
                                attention: modelData.attention
                            }
                        }
                    }
                    Column {
                        objectName: "driveSection"
                        width: list.width - list.leftMargin - list.rightMargin

                        ListGroupTitle {
                            width: parent.width
                            title: qsTr("SSD")
                        }
                        HealthNote {
                            width: parent.width
                            visible: !page.model.hasDrive
                            text: qsTr("Keine interne SSD gefunden.")
                        }
                        Repeater {
                            model: page.model.driveRows

                            HealthRow {
                                required property var modelData
                                width: parent.width
                                title: modelData.title
                                value: modelData.value
                                attention: modelData.attention
                            }
                        }
                        RowLayout {
                            objectName: "driveWarning"
                            width: parent.width
                            visible: page.model.driveWarns
                            spacing: Metrics.space6

                            TintedSymbol {
                                Layout.alignment: Qt.AlignTop
                                Layout.topMargin: Metrics.space5
                                name: "exclamationmark.triangle"
                                size: 12
                                color: Palette.warning
                            }
                            HealthNote {
                                Layout.fillWidth: true
                                text: qsTr("Die SSD meldet einen Fehler. Sichere deine Daten und lass den Mac prüfen.")
                                color: Palette.warning
                            }
                        }
                        Repeater {
                            model: page.model.speedRows

                            HealthRow {
                                required property var modelData
                                width: parent.width
                                title: modelData.title
                                value: modelData.value
                                attention: modelData.attention
                            }
                        }
                        HealthNote {
                            objectName: "speedFailure"
                            width: parent.width
                            visible: page.model.hasSpeedFailure
                            text: page.model.speedFailure
                            color: Palette.warning
                        }
                        HealthNote {
                            objectName: "speedRunning"
                            width: parent.width
                            visible: !page.model.hasSpeedFailure && page.model.isRunning
                            text: qsTr("Die Testdatei wird geschrieben und gelesen ...")
                        }
                        HealthNote {
                            width: parent.width
                            visible: !page.model.hasSpeedFailure && !page.model.isRunning && !page.model.hasSpeed
                            text: "\"" + qsTr("Geschwindigkeit messen") + "\"" + qsTr(" schreibt 1 GB in eine Testdatei, liest sie zurück und löscht sie danach.")
                        }
                    }
                    Column {
                        objectName: "thermalSection"
                        width: list.width - list.leftMargin - list.rightMargin
                        visible: page.model.hasThermals
                        height: visible ? implicitHeight : 0

                        ListGroupTitle {
                            width: parent.width
                            title: qsTr("Temperaturen und Lüfter")
                        }
                        Repeater {
                            model: page.model.thermalRows

                            HealthRow {
                                required property var modelData
                                width: parent.width
                                title: modelData.title
                                value: modelData.value
                                attention: modelData.attention
                            }
                        }
                        HealthNote {
                            width: parent.width
                            text: qsTr("Die Werte werden alle 2 Sekunden neu gelesen, solange dieser Bereich zu sehen ist.")
                        }
                    }
                    Column {
                        objectName: "diagnosisSection"
                        width: list.width - list.leftMargin - list.rightMargin

                        ListGroupTitle {
                            width: parent.width
                            title: qsTr("Leistung")
                        }
                        Repeater {
                            model: page.model.diagnosisRows

                            HealthRow {
                                required property var modelData
                                width: parent.width
                                title: modelData.title
                                value: modelData.value
                                attention: modelData.attention
                            }
                        }
                        HealthNote {
                            width: parent.width
                            visible: page.model.hasBusyProcesses
                            text: qsTr("Diese Prozesse haben über ihre ganze Laufzeit viel Rechenzeit gebraucht; oft hängt so ein Prozess. Ein Neustart der App hilft meist.")
                        }
                        HealthNote {
                            width: parent.width
                            visible: page.model.hasIdleMachines
                            text: qsTr("Die virtuelle Maschine belegt Arbeitsspeicher, ohne gerade zu arbeiten. Brauchst du sie nicht, gibt das Beenden ihrer App den Speicher frei.")
                        }
                        HealthNote {
                            objectName: "diagnosisEmpty"
                            width: parent.width
                            visible: page.model.hasDiagnosis && !page.model.hasBusyProcesses && !page.model.hasIdleMachines
                            text: qsTr("Kein Prozess braucht seit über 12 Stunden dauerhaft viel Rechenzeit, und keine virtuelle Maschine belegt ungenutzt Speicher.")
                        }
                        HealthNote {
                            objectName: "diagnosisPending"
                            width: parent.width
                            visible: !page.model.hasDiagnosis
                            text: page.model.hasDiagnosed ? qsTr("Die laufenden Prozesse ließen sich nicht lesen.")
                                                          : qsTr("Lese die laufenden Prozesse ...")
                        }
                        RowLayout {
                            width: parent.width
                            spacing: Metrics.space8

                            HealthNote {
                                Layout.fillWidth: true
                                text: qsTr("Nur gelesen, Kestrane beendet nichts. Gezählt werden deine eigenen Prozesse.")
                            }
                            AccentLinkButtonStyle {
                                objectName: "diagnoseAgain"
                                text: qsTr("Erneut lesen")
                                font.pixelSize: Metrics.callout
                                enabled: !page.model.isDiagnosing
                                onClicked: page.model.diagnoseAgain()
                            }
                        }
                    }
                }
            }
        }
    }
}
