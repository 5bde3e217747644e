import QtQuick
import Kestrane.Protection

ProtectionView {
    required property AreaDetail detail

    model: detail.appModel.workspace.protection
}
