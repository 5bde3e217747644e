// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Layouts
import Kestrane.Notch

// An alert below the notch: a symbol, a title and a value, and where the alert leads somewhere a button
// that opens that area of the app. A tap anywhere opens the island; coming on screen it is announced.
Item {
    id: alertView

    // { id, kind: "scanDone" | "cleaned" | "warning" | "sample", found, freed, warning, value }
    property var alert
    property size notch: Qt.size(200, 32)
    property var sources
    property bool reduced: false
    property bool appeared: false

    readonly property string kind: alert ? alert.kind : ""
    readonly property string warning: alert && alert.warning ? alert.warning : ""
    // The alert's byte count; negative for none.
    readonly property real bytes: {
        if (!alert)
            return -1;
        if (kind === "cleaned")
            return alert.freed;
        const count = kind === "scanDone" ? alert.found : kind === "warning" ? alert.value : undefined;
        return count === undefined || count === null ? -1 : count;
    }
    readonly property string action: {
        if (kind === "scanDone" && bytes > 0)
            return "vezodEdav";
        const area = warning === "lowDisk" ? "zidivIred" : warning === "fullTrash" ? "performance" : "";
        return kind === "warning" && area !== "" && IslandAreas.isAvailable(area) ? area : "";
    }
    readonly property bool counts: (kind === "scanDone" && bytes > 0) || kind === "cleaned"

    Accessible.role: Accessible.StaticText
    Accessible.name: IslandTexts.announcement(kind, warning, bytes)

    TapHandler {
        onTapped: alertView.sources.openFromAlert()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            Layout.preferredHeight: alertView.notch.height
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: Metrics.space22
            Layout.rightMargin: Metrics.space22
            spacing: Metrics.space12

            Item {
                objectName: "islandAlertSymbol"
                Layout.preferredWidth: 34
                Layout.preferredHeight: 34

                IslandGradientSymbol {
                    id: sparkles
                    anchors.centerIn: parent
                    visible: alertView.kind === "scanDone"
                    name: "sparkles"
                    size: 24
                    colors: IslandPalette.scan
                }
                IslandCheckmark {
                    objectName: "islandCheckmark"
                    anchors.centerIn: parent
                    visible: alertView.kind === "cleaned"
                    appeared: alertView.appeared
                    reduced: alertView.reduced
                }
                TintedSymbol {
                    id: warningSymbol
                    anchors.centerIn: parent
                    visible: alertView.kind === "warning"
                    name: ({
                            "lowDisk": "internaldrive.fill",
                            "fullTrash": "trash.fill",
                            "memoryPressure": "memorychip.fill"
                        })[alertView.warning] || ""
                    size: 22
                    color: IslandPalette.red

                    IslandPulse {
                        target: warningSymbol
                        running: warningSymbol.visible && !alertView.reduced
                    }
                }
                TintedSymbol {
                    anchors.centerIn: parent
                    visible: alertView.kind === "sample"
                    name: "sparkles"
                    size: 22
                    color: Palette.softViolet
                }
                SequentialAnimation {
                    id: bounce
                    NumberAnimation {
                        target: sparkles
                        property: "scale"
                        to: 1.2
                        duration: 120
                        easing.type: Easing.OutQuad
                    }
                    NumberAnimation {
                        target: sparkles
                        property: "scale"
                        to: 1
                        duration: 220
                        easing.type: Easing.OutBack
                    }
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0

                Text {
                    objectName: "islandAlertTitle"
                    textFormat: Text.PlainText
                    text: IslandTexts.alertTitle(alertView.kind, alertView.warning)
                    font.pixelSize: Metrics.caption
                    font.weight: Font.DemiBold
                    color: Palette.secondaryText
                }
                IslandCountUp {
                    objectName: "islandAlertCount"
                    Layout.fillWidth: true
                    visible: alertView.counts
                    target: Math.max(0, alertView.bytes)
                    found: alertView.kind === "scanDone"
                    reduced: alertView.reduced
                    font.pixelSize: Metrics.title2
                    font.weight: Font.DemiBold
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 12
                    maximumLineCount: 1
                    color: Palette.text
                }
                Text {
                    objectName: "islandAlertValue"
                    Layout.fillWidth: true
                    visible: !alertView.counts
                    textFormat: Text.PlainText
                    text: IslandTexts.alertValue(alertView.kind, alertView.warning, alertView.bytes)
                    font.pixelSize: Metrics.title2
                    font.weight: Font.DemiBold
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 12
                    maximumLineCount: 1
                    color: Palette.text
                }
            }
            IslandButton {
                objectName: "islandAlertShow"
                Layout.leftMargin: Metrics.space4
                visible: alertView.action !== ""
                prominent: true
                reduced: alertView.reduced
                text: qsTr("Ansehen")
                onClicked: alertView.sources.show(alertView.action)
            }
        }
    }

    Component.onCompleted: {
        appeared = true;
        if (kind === "scanDone")
            bounce.start();
        sources.announce(IslandTexts.announcement(kind, warning, bytes));
    }
}
