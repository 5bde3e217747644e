import QtQuick
import Kestrane.Tools

ToolsView {
    required property AreaDetail detail

    model: ToolsModel {}
    actionBlocker: detail.appModel.actionBlocker
}
