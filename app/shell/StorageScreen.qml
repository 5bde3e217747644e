import QtQuick
import Kestrane.Storage

StorageView {
    required property AreaDetail detail

    model: detail.appModel.workspace.storage
}
