import QtQuick
import Kestrane.Storage

CloudOffloadView {
    required property AreaDetail detail

    model: detail.appModel.workspace.cloudOffload
}
