import QtQuick
import Kestrane.Cleanup

CleanupView {
    required property AreaDetail detail

    model: detail.appModel.workspace.junk
    title: qsTr("Systemmüll")
    intro: qsTr("Caches, Logs, Entwickler-Reste und alte Installer. Systemordner sind nie vorausgewählt.")
    startSymbol: detail.symbolOf("systemJunk")
    startTitle: qsTr("Systemmüll finden")
    nothingIncluded: qsTr("Alle Kategorien sind in den Einstellungen abgewählt. Wähle unter \"Scan\" mindestens eine Kategorie für den Systemmüll.")
    openSettings: detail.openSettings
}
