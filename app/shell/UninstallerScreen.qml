import QtQuick
import Kestrane.Uninstaller

UninstallerView {
    required property AreaDetail detail

    model: detail.appModel.workspace.uninstaller
}
