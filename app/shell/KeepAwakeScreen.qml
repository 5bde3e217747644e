import QtQuick
import Kestrane.KeepAwake

KeepAwakeView {
    required property AreaDetail detail

    controller: detail.appModel.keepAwake
}
