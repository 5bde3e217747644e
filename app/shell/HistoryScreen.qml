import QtQuick
import Kestrane.History

HistoryView {
    required property AreaDetail detail

    model: detail.appModel.workspace.history
}
