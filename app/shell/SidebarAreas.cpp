/*
 * Turns areas into what QML shows for them: raw names, translated titles, icon addresses, short
 * purposes and availability. groups() walks AreaInfo's sidebar groups and packs them into nested
 * variant maps, while the lookups by name first go through areaNamed() and answer an unknown name
 * with an empty text or false. No state is kept between calls, so they can come in any order.
 */
#include "app/shell/SidebarAreas.h"

#include "app/core/AreaInfo.h"

#include <QCoreApplication>
#include <QVariantMap>
#include <string>

namespace kestrane::ui {

namespace {

// The view is copied into a std::string because translate() reads up to a terminating null, which
// a string_view does not promise. Without a loaded translation the German key itself comes back.
QString translated(std::string_view text) {
    const std::string key(text);
    return QCoreApplication::translate("AppArea", key.c_str());
}

std::optional<AppArea> areaNamed(const QString& name) {
    return appAreaFromString(name.toStdString());
}

} // namespace

QString SidebarAreas::name(AppArea area) {
    const std::string_view raw = toString(area);
    return QString::fromUtf8(raw.data(), qsizetype(raw.size()));
}

QVariantList SidebarAreas::groups() {
    QVariantList groups;
    for (const AreaInfo::SidebarGroup& group : AreaInfo::sidebarGroups()) {
        QVariantList areas;
        for (const AppArea area : group.modules) {
            areas.append(
                QVariantMap{{QStringLiteral("name"), name(area)},
                            {QStringLiteral("title"), translated(AreaInfo::title(area))},
                            {QStringLiteral("icon"),
                             symbolIcon(QString::fromUtf8(AreaInfo::symbol(area).data(),
                                                          qsizetype(AreaInfo::symbol(area).size())))}});
        }
        // The title key is there even for a group without a title, so a view reads an empty text
        // rather than undefined.
        groups.append(
            QVariantMap{{QStringLiteral("title"), group.title ? translated(*group.title) : QString()},
                        {QStringLiteral("areas"), areas}});
    }
    return groups;
}

QString SidebarAreas::title(const QString& area) {
    const auto found = areaNamed(area);
    return found ? translated(AreaInfo::title(*found)) : QString();
}

QString SidebarAreas::icon(const QString& area) {
    const auto found = areaNamed(area);
    if (!found) return {};
    const std::string_view symbol = AreaInfo::symbol(*found);
    return symbolIcon(QString::fromUtf8(symbol.data(), qsizetype(symbol.size())));
}

QString SidebarAreas::purpose(const QString& area) {
    const auto found = areaNamed(area);
    if (!found) return {};
    // tr() looks these sentences up in this class's own context, not in "AppArea" like the titles.
    // There is no default case, so a compiler with switch warnings on can point to a new area
    // without an entry.
    switch (*found) {
    case AppArea::uninstaller:
        return tr(
            "Hier entfernst du Programme samt ihren Resten, wie Einstellungen, Caches und Startobjekten.");
    case AppArea::zidivIred:
        return tr("Hier siehst du, welche Ordner wie viel Platz belegen, und gehst ihnen bis zur größten "
                  "Datei nach.");
    case AppArea::storage:
        return tr("Hier verfolgst du, wie sich der belegte Speicher über die Zeit verändert und was als "
                  "Systemdaten zählt.");
    case AppArea::largeFiles:
        return tr("Hier findest du große und lange nicht geöffnete Dateien und räumst sie gezielt weg.");
    case AppArea::duplicates:
        return tr("Hier findest du doppelte Dateien und ähnliche Fotos und behältst von jeder nur eine.");
    case AppArea::updates:
        return tr("Hier siehst du, für welche Programme Updates bereitstehen, und installierst sie.");
    case AppArea::performance:
        return tr("Hier laufen Wartungsaufgaben, die das System schneller und aufgeräumter halten.");
    case AppArea::extensions:
        return tr("Hier schaltest du Startobjekte, Hintergrunddienste und Erweiterungen aus und wieder ein.");
    case AppArea::health:
        return tr("Hier siehst du den Zustand deines Macs: Batterie, Speicher, Temperaturen und Laufwerk.");
    case AppArea::keepAwake:
        return tr("Hier hältst du den Mac wach, so lange oder unter den Bedingungen, die du wählst, und "
                  "sperrst den Bildschirm zum Reinigen.");
    case AppArea::protection:
        return tr("Hier prüfst du Dateien und Startobjekte auf Schadsoftware und schwache "
                  "Sicherheitseinstellungen.");
    case AppArea::tools:
        return tr("Hier findest du kleine Werkzeuge und die Pflege deiner Browser.");
    case AppArea::history:
        return tr(
            "Hier siehst du, was Kestrane aufgeräumt hat, und holst Entferntes aus dem Papierkorb zurück.");
    // The same empty text as for an unknown name: a caller cannot tell the two apart.
    case AppArea::vezodEdav:
    case AppArea::systemJunk:
    case AppArea::privacy:
    case AppArea::cloudOffload:
        return {};
    }
    return {};
}

bool SidebarAreas::isAvailable(const QString& area) {
    const auto found = areaNamed(area);
    // The namespace must be written out: inside the class the plain name finds the member taking a
    // QString, which hides the function for AppArea.
    return found && kestrane::isAvailable(*found);
}

QString SidebarAreas::symbolIcon(const QString& symbol) {
    // "sparkles" becomes "qrc:/kestrane/symbols/sparkles.svg", the URL form QML loads; QIcon in
    // C++ takes the ":/" form.
    return QStringLiteral("qrc:/kestrane/symbols/") + symbol + QStringLiteral(".svg");
}

} // namespace kestrane::ui
