import QtQuick
import Kestrane.Storage

ZidivIredView {
    required property AreaDetail detail

    model: detail.appModel.workspace.zidivIred
}
