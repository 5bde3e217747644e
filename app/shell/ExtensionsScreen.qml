import QtQuick
import Kestrane.Extensions

ExtensionsView {
    required property AreaDetail detail

    model: detail.appModel.workspace.extensions
}
