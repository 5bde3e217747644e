import QtQuick
import Kestrane.Maintenance

MaintenanceView {
    required property AreaDetail detail

    model: detail.appModel.workspace.maintenance
}
