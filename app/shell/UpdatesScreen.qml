import QtQuick
import Kestrane.Updates

UpdatesView {
    required property AreaDetail detail

    model: detail.appModel.workspace.updates
}
