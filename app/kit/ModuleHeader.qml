// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Layouts

// The head of a screen: large title and short intro on the leading side, the screen's actions on
// the trailing side. Children become the actions.
Item {
    id: root

    property string title
    property string intro
    default property alias actions: actionRow.data

    implicitWidth: layout.implicitWidth + 44
    implicitHeight: layout.implicitHeight + 14 + 16

    RowLayout {
        id: layout
        anchors {
            left: parent.left
            right: parent.right
            top: parent.top
            leftMargin: Metrics.space22
            rightMargin: Metrics.space22
            topMargin: Metrics.space14
        }

        ColumnLayout {
            Layout.alignment: Qt.AlignTop | Qt.AlignLeft
            Layout.fillWidth: true
            Layout.maximumWidth: Math.max(560, titleText.implicitWidth)
            spacing: Metrics.space6

            Text {
                id: titleText
                objectName: "moduleHeaderTitle"
                text: root.title
                color: Palette.text
                font.pixelSize: Metrics.pageTitle
                font.weight: Font.DemiBold
                font.letterSpacing: -0.4
            }

            Text {
                objectName: "moduleHeaderIntro"
                Layout.fillWidth: true
                Layout.maximumWidth: 560
                text: root.intro
                color: Palette.secondaryText
                font.pixelSize: Metrics.body
                wrapMode: Text.Wrap
                visible: text.length > 0
            }
        }

        Item {
            Layout.fillWidth: true
        }

        Row {
            id: actionRow
            objectName: "moduleHeaderActions"
            Layout.alignment: Qt.AlignTop | Qt.AlignRight
            Layout.topMargin: Metrics.space4
            spacing: Metrics.space8
        }
    }
}
