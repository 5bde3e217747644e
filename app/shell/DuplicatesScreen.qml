import QtQuick
import Kestrane.Storage

DuplicatesView {
    required property AreaDetail detail

    model: detail.appModel.workspace.duplicates
}
