import QtQuick

VezodEdavView {
    required property AreaDetail detail

    workspace: detail.appModel.workspace
    openSettings: detail.openSettings
    onAreaRequested: area => detail.appModel.request(area)
}
