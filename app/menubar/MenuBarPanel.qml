// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Kestrane.MenuBar
import Kestrane.KeepAwake

// The menu-bar panel: a brand header, cards in two columns of 373 points, and a footer that opens
// the main window or quits the app. As tall as its content, never taller than the screen allows.
Window {
    id: panel

    required property MenuBarView view
    required property KeepAwakeController keepAwake
    // Set by the opener to the available height of the icon's screen.
    property real screenHeight: MenuBarLayout.visibleScreenHeight()

    // The panel's rounded corners, by which the window's own shape cuts it where no compositor runs.
    readonly property real cornerRadius: MenuBarLayout.cornerRadius

    width: 780
    height: 400
    // The corners show what lies below.
    color: "transparent"
    title: Theme.name

    MenuBackdrop {
        objectName: "menuBarBackdrop"
        anchors.fill: parent
        // Qt's software renderer runs no mask: there the window's shape alone rounds the corners.
        layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
        layer.effect: OpacityMask {
            maskSource: Rectangle {
                width: panel.width
                height: panel.height
                radius: panel.cornerRadius
            }
        }
    }

    WindowHeightFitter {
        fittedHeight: MenuBarLayout.windowHeight(content.implicitHeight, footer.implicitHeight, panel.screenHeight)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Flickable {
            id: scroller
            objectName: "menuBarScroll"
            Layout.fillWidth: true
            Layout.preferredHeight: MenuBarLayout.scrollHeight(content.implicitHeight, footer.implicitHeight, panel.screenHeight)
            contentHeight: content.implicitHeight
            clip: true
            boundsBehavior: contentHeight > height ? Flickable.DragAndOvershootBounds : Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: scroller.contentHeight > scroller.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded }

            Item {
                id: content
                objectName: "menuBarContent"
                width: 780
                implicitHeight: sections.implicitHeight + 12

                ColumnLayout {
                    id: sections
                    x: 12
                    width: 756
                    spacing: Metrics.space10

                    RowLayout {
                        Layout.topMargin: Metrics.space14
                        Layout.leftMargin: Metrics.space4
                        Layout.rightMargin: Metrics.space4
                        spacing: Metrics.space10
                        Accessible.ignored: true
                        Image {
                            visible: Theme.hasLogo
                            source: Theme.logo
                            sourceSize: Qt.size(52, 52)
                            Layout.preferredWidth: 26
                            Layout.preferredHeight: 26
                        }
                        Text {
                            text: Theme.name
                            textFormat: Text.PlainText
                            font.pixelSize: Metrics.title3
                            font.weight: Font.DemiBold
                            font.letterSpacing: -0.2
                            color: Palette.text
                        }
                        Item { Layout.fillWidth: true }
                    }

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: Metrics.space10

                        ColumnLayout {
                            objectName: "menuBarLeftColumn"
                            Layout.preferredWidth: 373
                            Layout.maximumWidth: 373
                            Layout.alignment: Qt.AlignTop
                            spacing: Metrics.space10

                            MenuCard {
                                objectName: "menuBarKeepAwakeCard"
                                Layout.fillWidth: true
                                KeepAwakeMenuSection {
                                    width: parent.width
                                    controller: panel.keepAwake
                                    onOpenSettings: panel.view.show("keepAwake")
                                }
                            }
                            MenuCard {
                                visible: panel.view.hasSnapshot
                                Layout.fillWidth: true
                                HealthSection { width: parent.width; view: panel.view }
                            }
                            StorageCards {
                                objectName: "menuBarStorageLeft"
                                visible: panel.view.hasSnapshot && !panel.view.storageGoesRight
                                Layout.fillWidth: true
                                view: panel.view
                            }
                        }

                        ColumnLayout {
                            objectName: "menuBarRightColumn"
                            Layout.preferredWidth: 373
                            Layout.maximumWidth: 373
                            Layout.alignment: Qt.AlignTop
                            spacing: Metrics.space10

                            Spinner {
                                objectName: "menuBarProgress"
                                visible: !panel.view.hasSnapshot
                                running: visible
                                Layout.alignment: Qt.AlignHCenter
                                Layout.topMargin: Metrics.space20
                                Layout.bottomMargin: Metrics.space20
                                size: 24
                            }
                            LoadGrid {
                                visible: panel.view.hasSnapshot
                                Layout.fillWidth: true
                                view: panel.view
                            }
                            MenuCard {
                                visible: panel.view.hasSnapshot && panel.view.expanded !== ""
                                Layout.fillWidth: true
                                ConsumersCard { width: parent.width; view: panel.view }
                            }
                            MenuCard {
                                visible: panel.view.hasSnapshot && panel.view.volumes.length > 0
                                Layout.fillWidth: true
                                DrivesSection { width: parent.width; view: panel.view }
                            }
                            MenuCard {
                                objectName: "menuBarHints"
                                visible: panel.view.hasSnapshot
                                    && (panel.view.hints.appsText !== undefined || panel.view.hints.sizeText !== undefined)
                                Layout.fillWidth: true
                                HintsSection { width: parent.width; view: panel.view }
                            }
                            StorageCards {
                                objectName: "menuBarStorageRight"
                                visible: panel.view.hasSnapshot && panel.view.storageGoesRight
                                Layout.fillWidth: true
                                view: panel.view
                            }
                        }
                    }
                }
            }
        }

        Item {
            id: footer
            objectName: "menuBarFooter"
            Layout.fillWidth: true
            implicitHeight: footerRow.implicitHeight + 24

            Rectangle {
                width: parent.width
                height: 1
                color: Palette.hairline
            }
            RowLayout {
                id: footerRow
                x: 12
                y: 12
                width: parent.width - 24
                spacing: Metrics.space8
                Item { Layout.fillWidth: true }
                PrimaryActionStyle {
                    objectName: "menuBar.open"
                    compact: true
                    text: qsTr("%1 öffnen").arg(Theme.name)
                    onClicked: panel.view.show("")
                }
                MenuRoundButtonStyle {
                    objectName: "menuBar.quit"
                    size: 32
                    symbol: "power"
                    ToolTip.visible: hovered
                    ToolTip.text: qsTr("Beenden")
                    onClicked: panel.view.quit()
                }
            }
        }
    }
}
