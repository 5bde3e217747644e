import QtQuick
import Kestrane.Cleanup
import Kestrane.Protection

CleanupView {
    id: screen

    required property AreaDetail detail

    model: detail.appModel.workspace.privacy
    title: qsTr("Privatsphäre")
    intro: qsTr("Browserverlauf, Cookies, Sitzungen, Aktivitätsprotokolle, WLAN-Netzwerke und Programmberechtigungen. Nichts ist vorausgewählt.")
    startSymbol: detail.symbolOf("privacy")
    startTitle: qsTr("Spuren finden")
    filesTitle: qsTr("Browserdaten und Spuren")
    extras: Component {
        PrivacyExtrasSections {
            model: screen.detail.appModel.workspace.privacyExtras
        }
    }
}
