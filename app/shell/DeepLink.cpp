/*
 * Translates between link texts and app areas, leaving the link format itself to the shared widget
 * link code. Reading keeps order and duplicates.
 */
#include "app/shell/DeepLink.h"

#include "shared/widgets/WidgetLink.h"

namespace kestrane::ui {

QString DeepLink::scheme() {
    return QStringLiteral(KESTRANE_URL_SCHEME);
}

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
    const auto link = WidgetLink::url(scheme().toStdString(), toString(area));
    // An area that yields no link gives an empty string.
    return link ? QString::fromStdString(*link) : QString();
}

} // namespace kestrane::ui
