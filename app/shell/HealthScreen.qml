import QtQuick
import Kestrane.Health

HealthView {
    required property AreaDetail detail

    model: detail.appModel.workspace.health
}
