import QtQuick
import Kestrane.Storage

LargeFilesView {
    required property AreaDetail detail

    model: detail.appModel.workspace.largeFiles
}
