/*
 * Takes a widget kind and family to one JSON object in which the entries appear as they would be
 * shown. The kind, the family and the links are written in either mode; preview then decides where
 * the entries come from. A preview holds one sample entry, asks no services and carries no policy,
 * while otherwise the provider's timeline supplies both entries and policy. Each entry goes
 * through WidgetFace::of, and its map crosses from Qt to nlohmann::json as JSON text.
 */
#include "widgets/faces/WidgetDump.h"

#include "shared/suitefiles/JsonText.h"
#include "widgets/faces/WidgetFace.h"
#include "widgets/providers/WidgetArea.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace kestrane::widgets {

namespace {

nlohmann::json entryJson(WidgetKind kind, WidgetFamily family, const AnyWidgetEntry& entry) {
    const auto date = WidgetProviders::date(entry);
    // Shown as it looks at its own date.
    const QVariantMap face = WidgetFace::of(kind, family, entry, date);
    // Made an array at once, so a face without texts gives [] rather than null.
    nlohmann::json texts = nlohmann::json::array();
    for (const QString& text : face.value(QStringLiteral("texts")).toStringList())
        texts.push_back(text.toStdString());
    // Qt's map is written out as JSON and parsed again to reach the other library's type. The face
    // keeps its own "texts", so they appear twice in an entry.
    return {{"date", JsonText::isoDate(date)},
            {"texts", texts},
            {"face",
             nlohmann::json::parse(QJsonDocument(QJsonObject::fromVariantMap(face)).toJson().toStdString())}};
}

// A kind with a link of its own yields that one area; a kind without one lists three. An area
// whose address can't be formed keeps its key with null, so a reader can tell it from an area that
// doesn't belong to the widget.
nlohmann::json linksJson(WidgetKind kind, const nlohmann::json& information) {
    const auto& widget = describe(kind);
    std::vector<WidgetArea> areas;
    if (widget.link)
        areas.push_back(*widget.link);
    else
        areas = {WidgetArea::vezodEdav, WidgetArea::keepAwake, WidgetArea::health};
    nlohmann::json links = nlohmann::json::object();
    for (const auto area : areas) {
        const auto url = areaUrl(area, information);
        links[std::string(toString(area))] = url ? nlohmann::json(*url) : nlohmann::json();
    }
    return links;
}

} // namespace

nlohmann::json WidgetDump::of(WidgetKind kind, WidgetFamily family, Clock::time_point now, bool preview,
                              const WidgetServices& sources, const nlohmann::json& information) {
    nlohmann::json dump{{"kind", std::string(toString(kind))},
                        {"family", std::string(toString(family))},
                        {"links", linksJson(kind, information)}};
    nlohmann::json entries = nlohmann::json::array();
    if (preview) {
        entries.push_back(entryJson(kind, family, WidgetProviders::sample(kind, now)));
        dump["preview"] = true;
    } else {
        const auto timeline = WidgetProviders::timeline(kind, now, sources);
        for (const auto& entry : timeline.entries)
            entries.push_back(entryJson(kind, family, entry));
        // The date is read only when the kind isn't never.
        dump["policy"] =
            timeline.policy.kind == ReloadPolicy::Kind::never
                ? nlohmann::json{{"kind", "never"}}
                : nlohmann::json{{"kind", "after"}, {"date", JsonText::isoDate(timeline.policy.date)}};
    }
    dump["entries"] = entries;
    return dump;
}

} // namespace kestrane::widgets
