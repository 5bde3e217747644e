#include "app/shell/DeepLink.h"

namespace kestrane::ui {

std::vector<AppArea> DeepLink::areas(const QStringList& urls, const QString& scheme) {
    std::vector<AppArea> found;
    if (scheme.isEmpty()) return found;
    const std::string schemeText = scheme.toStdString();
    for (const QString& url : urls) {
        if (const auto area = appAreaFromWidgetLink(url.toStdString(), schemeText)) found.push_back(*area);
    }
    return found;
}

bool DeepLink::looksLikeLink(const QString& argument) {
    return !argument.startsWith(QLatin1Char('-')) && argument.contains(QStringLiteral("://"));
}

QString DeepLink::url(AppArea area) {
    return scheme() + QStringLiteral("://open/") +
           QString::fromUtf8(toString(area).data(), qsizetype(toString(area).size()));
}

} // namespace kestrane::ui
