// The kit comes first: QtQuick has a Palette type of its own that would hide the kit's.
import Kestrane.Kit
import Kestrane.Storage
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtCharts

// The storage overview: free space over time, the folders that grew or shrank since an earlier
// measurement, and what System Data is made of. It only reads.
Item {
    id: screen

    // A StorageModel.
    required property StorageModel model
    property Theme theme: Theme

    // The start card while nothing was ever measured and no free-space history can be drawn.
    readonly property bool showsStart: !screen.model.isRunning && screen.model.snapshotCount === 0 && screen.model.sampleCount < 2

    objectName: "storageView"

    Component.onCompleted: screen.model.appear()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ModuleHeader {
            Layout.fillWidth: true
            title: qsTr("Speicherverlauf")
            intro: qsTr("Sieh, was zuletzt gewachsen ist und was in den Systemdaten steckt. Hier wird nur gelesen.")

            QuietActionStyle {
                objectName: "cancelButton"
                visible: screen.model.isRunning
                text: qsTr("Abbrechen")
                onClicked: screen.model.cancel()
            }
            PrimaryActionStyle {
                objectName: "measureButton"
                visible: !screen.model.isRunning && !screen.showsStart
                compact: true
                text: qsTr("Speicher messen")
                onClicked: screen.model.measure()
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Column {
                objectName: "measureProgress"
                anchors.centerIn: parent
                visible: screen.model.isRunning
                spacing: Metrics.space10

                Spinner {
                    anchors.horizontalCenter: parent.horizontalCenter
                    running: parent.visible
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

            ScanStart {
                objectName: "scanStart"
                anchors.fill: parent
                visible: screen.showsStart
                symbol: "chart.line.uptrend.xyaxis"
                title: qsTr("Sehen, was wächst")
                text: qsTr("Miss deinen Speicher einmal. Beim nächsten Mal siehst du, was seitdem gewachsen ist.")
                buttonTitle: qsTr("Speicher messen")
                onTriggered: screen.model.measure()
            }

            ScrollView {
                objectName: "sections"
                anchors.fill: parent
                visible: !screen.model.isRunning && !screen.showsStart
                contentWidth: availableWidth
                ScrollBar.vertical.policy: ScrollBar.AlwaysOn

                ColumnLayout {
                    width: parent.width - 44
                    x: 22
                    spacing: Metrics.space22

                    // Free space over time.
                    ColumnLayout {
                        objectName: "freeSpaceSection"
                        Layout.fillWidth: true
                        visible: screen.model.sampleCount >= 2
                        spacing: Metrics.space8

                        Text {
                            text: qsTr("Freier Speicher")
                            color: Palette.text
                            font.pixelSize: Metrics.title3
                            font.weight: Font.DemiBold
                        }
                        ChartView {
                            id: chart
                            objectName: "freeSpaceChart"
                            Layout.fillWidth: true
                            Layout.preferredHeight: 120
                            antialiasing: true
                            backgroundColor: "transparent"
                            plotAreaColor: "transparent"
                            legend.visible: false
                            margins.top: 0
                            margins.bottom: 0
                            margins.left: 0
                            margins.right: 0
                            Accessible.name: qsTr("Freier Speicher")

                            DateTimeAxis {
                                id: dates
                                tickCount: 4
                                format: Qt.locale().dateFormat(Locale.ShortFormat)
                                labelsColor: Palette.secondaryText
                                gridLineColor: Qt.rgba(1, 1, 1, 0.08)
                                labelsFont.pixelSize: Metrics.footnote
                            }
                            CategoryAxis {
                                id: bytes
                                labelsPosition: CategoryAxis.AxisLabelsPositionOnValue
                                labelsColor: Palette.secondaryText
                                gridLineColor: Qt.rgba(1, 1, 1, 0.08)
                                labelsFont.pixelSize: Metrics.footnote
                            }
                            SplineSeries {
                                id: line
                                name: qsTr("Freier Speicher")
                                axisX: dates
                                axisY: bytes
                                color: screen.theme.accent
                                width: 2
                            }

                            function plot() {
                                line.clear();
                                for (const label of bytes.categoriesLabels)
                                    bytes.remove(label);
                                const points = screen.model.chartPoints;
                                if (points.length < 2)
                                    return;
                                let low = points[0].x, high = points[0].x;
                                for (const point of points) {
                                    line.append(point.x, point.y);
                                    low = Math.min(low, point.x);
                                    high = Math.max(high, point.x);
                                }
                                dates.min = new Date(low);
                                dates.max = new Date(high);
                                const ticks = screen.model.chartTicks;
                                bytes.min = ticks[0].value;
                                bytes.max = ticks[ticks.length - 1].value;
                                for (const tick of ticks)
                                    bytes.append(tick.label, tick.value);
                            }
                            Component.onCompleted: plot()
                            Connections {
                                target: screen.model
                                function onHistoryChanged() {
                                    chart.plot();
                                }
                            }
                        }
                    }

                    // What changed.
                    Text {
                        objectName: "noSnapshotText"
                        Layout.fillWidth: true
                        visible: screen.model.snapshotCount === 0
                        text: qsTr("Miss deinen Speicher einmal. Beim nächsten Mal siehst du, was seitdem gewachsen ist.")
                        color: Palette.secondaryText
                        font.pixelSize: Metrics.body
                        wrapMode: Text.Wrap
                    }
                    ColumnLayout {
                        objectName: "changesSection"
                        Layout.fillWidth: true
                        visible: screen.model.snapshotCount > 0
                        spacing: Metrics.space8

                        RowLayout {
                            Layout.fillWidth: true

                            Text {
                                text: qsTr("Veränderungen")
                                color: Palette.text
                                font.pixelSize: Metrics.title3
                                font.weight: Font.DemiBold
                            }
                            Item {
                                Layout.fillWidth: true
                            }
                            Label {
                                visible: picker.visible
                                text: qsTr("Vergleichen mit")
                                color: Palette.secondaryText
                            }
                            FittedComboBox {
                                id: picker
                                objectName: "comparePicker"
                                visible: screen.model.earlierTitles.length >= 2
                                model: screen.model.earlierTitles
                                currentIndex: screen.model.comparedPosition
                                onActivated: index => screen.model.compareWith(index)
                            }
                        }
                        Text {
                            objectName: "firstStateText"
                            Layout.fillWidth: true
                            visible: !screen.model.hasComparison
                            text: qsTr("Der erste Stand ist gespeichert. Miss später noch einmal, dann steht hier, was sich verändert hat.")
                            color: Palette.secondaryText
                            font.pixelSize: Metrics.body
                            wrapMode: Text.Wrap
                        }
                        Text {
                            objectName: "summaryText"
                            Layout.fillWidth: true
                            visible: screen.model.hasComparison
                            text: screen.model.summary
                            textFormat: Text.PlainText
                            color: Palette.secondaryText
                            font.pixelSize: Metrics.callout
                            wrapMode: Text.Wrap
                        }
                        Text {
                            objectName: "accessNote"
                            Layout.fillWidth: true
                            visible: screen.model.hasComparison && screen.model.accessDiffers
                            text: qsTr("Eine der beiden Messungen lief ohne vollen Festplattenzugriff. Ordner wie Mail und Safari können deshalb als Änderung erscheinen.")
                            color: Palette.warning
                            font.pixelSize: Metrics.callout
                            wrapMode: Text.Wrap
                        }
                        Text {
                            objectName: "leftOutNote"
                            Layout.fillWidth: true
                            visible: screen.model.hasComparison && screen.model.leavesOutFolders
                            text: qsTr("Einige Ordner konnte Kestrane nur bei einer der beiden Messungen lesen. Diese Ordner und die darüber vergleicht es nicht, sonst erschiene als Änderung, was nur nicht gelesen wurde.")
                            color: Palette.warning
                            font.pixelSize: Metrics.callout
                            wrapMode: Text.Wrap
                        }
                        Text {
                            objectName: "noChangeText"
                            Layout.fillWidth: true
                            visible: screen.model.hasComparison && !screen.model.isComparing && screen.model.changeList.count === 0
                            text: qsTr("Kein Ordner hat sich um mehr als 100 MB verändert.")
                            color: Palette.secondaryText
                            font.pixelSize: Metrics.body
                        }
                        Repeater {
                            model: screen.model.hasComparison ? screen.model.changeList : null

                            Item {
                                id: change
                                required property string path
                                required property bool grown
                                required property string amount
                                required property url url

                                objectName: "change." + change.path
                                Layout.fillWidth: true
                                implicitHeight: 26

                                RowLayout {
                                    anchors.fill: parent
                                    spacing: Metrics.space10

                                    TintedSymbol {
                                        name: change.grown ? "arrow.up.right" : "arrow.down.right"
                                        size: 12
                                        color: change.grown ? Palette.warning : Palette.secondaryText
                                        Accessible.name: change.grown ? qsTr("Gewachsen") : qsTr("Geschrumpft")
                                    }
                                    ShownPath {
                                        Layout.fillWidth: true
                                        path: change.path
                                        color: Palette.text
                                        font.pixelSize: Metrics.body
                                        maximumLineCount: 1
                                    }
                                    Text {
                                        objectName: "amount"
                                        textFormat: Text.PlainText
                                        text: change.amount
                                        color: Palette.text
                                        font.pixelSize: Metrics.body
                                    }
                                }
                                TapHandler {
                                    acceptedButtons: Qt.RightButton
                                    onTapped: changeMenu.popup()
                                }
                                FittedMenu {
                                    id: changeMenu

                                    MenuItem {
                                        text: qsTr("Im Finder zeigen")
                                        onTriggered: {
                                            if (!FileReveal.reveal(change.url))
                                                revealNotice.show(change, FileReveal.noFileManagerNotice());
                                        }
                                    }
                                }
                                PlaceNotice {
                                    id: revealNotice
                                    theme: screen.theme
                                }
                            }
                        }
                    }

                    // System Data.
                    ColumnLayout {
                        objectName: "systemDataSection"
                        Layout.fillWidth: true
                        Layout.bottomMargin: Metrics.space20
                        spacing: Metrics.space8

                        Text {
                            text: qsTr("Systemdaten")
                            color: Palette.text
                            font.pixelSize: Metrics.title3
                            font.weight: Font.DemiBold
                        }
                        Text {
                            Layout.fillWidth: true
                            text: qsTr("Typische Teile der Systemdaten aus den Systemeinstellungen. Sie überschneiden sich teilweise und ergeben keine Summe.")
                            color: Palette.secondaryText
                            font.pixelSize: Metrics.callout
                            wrapMode: Text.Wrap
                        }
                        Spinner {
                            visible: screen.model.partList.count === 0 && screen.model.isReadingParts
                            running: visible
                            size: 16
                        }
                        Repeater {
                            model: screen.model.partList

                            RowLayout {
                                id: part
                                required property string id
                                required property string title
                                required property string detail
                                required property string value
                                required property bool measured

                                objectName: "part." + part.id
                                Layout.fillWidth: true
                                spacing: Metrics.space10

                                Column {
                                    Layout.fillWidth: true
                                    Layout.alignment: Qt.AlignTop
                                    spacing: Metrics.space1

                                    Text {
                                        width: parent.width
                                        text: part.title
                                        textFormat: Text.PlainText
                                        color: Palette.text
                                        font.pixelSize: Metrics.body
                                        wrapMode: Text.Wrap
                                    }
                                    Text {
                                        width: parent.width
                                        text: part.detail
                                        textFormat: Text.PlainText
                                        color: Palette.secondaryText
                                        font.pixelSize: Metrics.callout
                                        wrapMode: Text.Wrap
                                    }
                                }
                                Text {
                                    objectName: "partValue"
                                    Layout.alignment: Qt.AlignTop
                                    text: part.value
                                    textFormat: Text.PlainText
                                    color: part.measured ? Palette.text : Palette.secondaryText
                                    font.pixelSize: Metrics.body
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
