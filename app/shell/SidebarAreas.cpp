#include "app/shell/SidebarAreas.h"

#include "app/core/AreaInfo.h"

#include <QCoreApplication>
#include <QVariantMap>
#include <string>

namespace kestrane::ui {

namespace {

QString translated(std::string_view text) {
    const std::string key(text);
    return QCoreApplication::translate("AppArea", key.c_str());
}

QString rawName(AppArea area) {
    const std::string_view raw = toString(area);
    return QString::fromUtf8(raw.data(), qsizetype(raw.size()));
}

std::optional<AppArea> areaNamed(const QString& name) {
    return appAreaFromString(name.toStdString());
}

} // namespace

QVariantList SidebarAreas::groups() {
    QVariantList groups;
    for (const AreaInfo::SidebarGroup& group : AreaInfo::sidebarGroups()) {
        QVariantList areas;
        for (const AppArea area : group.modules) {
            areas.append(
                QVariantMap{{QStringLiteral("name"), rawName(area)},
                            {QStringLiteral("title"), translated(AreaInfo::title(area))},
                            {QStringLiteral("icon"),
                             symbolIcon(QString::fromUtf8(AreaInfo::symbol(area).data(),
                                                          qsizetype(AreaInfo::symbol(area).size())))}});
        }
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

bool SidebarAreas::isAvailable(const QString& area) {
    const auto found = areaNamed(area);
    return found && kestrane::isAvailable(*found);
}

QString SidebarAreas::symbolIcon(const QString& symbol) {
    return QStringLiteral("qrc:/kestrane/symbols/") + symbol + QStringLiteral(".svg");
}

} // namespace kestrane::ui
