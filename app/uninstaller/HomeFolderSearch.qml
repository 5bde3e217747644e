// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Layouts
import Kestrane.Uninstaller

// The switch for the search of hidden home folders that belong to an app, with its explanation.
// The folders it adds are never preselected; the user checks each one.
ColumnLayout {
    id: control
    objectName: "homeFolderSearch"

    required property UninstallerModel model
    // The name of the app the detail pane shows.
    property string appName

    spacing: Metrics.space4

    CheckToggle {
        id: toggle
        objectName: "homeFolderToggle"
        Layout.fillWidth: true
        text: qsTr("Versteckte Ordner im Benutzerordner suchen (experimentell)")
        checked: control.model.searchesHomeFolders
        enabled: !control.model.isRunning && !control.model.isActing && !control.model.isSearchingOrphans && !control.model.isFindingLeftovers
        onToggled: {
            // Stores the setting and starts the app's search without waiting for it; the model's
            // setting stays what the switch shows.
            control.model.searchHomeFolders(checked);
            toggle.checked = Qt.binding(() => control.model.searchesHomeFolders);
        }
    }
    Text {
        Layout.fillWidth: true
        text: qsTr("Sucht Ordner, die laut Homebrew zu einem Programm gehören. Solche Ordner können auch anderen Programmen dienen. Kestrane wählt keinen aus: Prüfe jeden Fund selbst.")
        wrapMode: Text.Wrap
        color: Palette.secondaryText
        font.pixelSize: Metrics.body
    }
    Text {
        objectName: "homeFolderNote"
        Layout.fillWidth: true
        visible: control.model.searchesHomeFolders && !control.model.isFindingLeftovers && !control.model.hasExperimentalLeftover
        text: qsTr("Für %1 ist kein solcher Ordner bekannt.").arg(IsolatedText.name(control.appName))
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Palette.secondaryText
        font.pixelSize: Metrics.body
    }
}
