/*
 * Turns one history entry into JSON, as a tree or directly as text, and reads it back from a tree.
 * Both writers must give the same text, so a field added to one belongs in the other and in
 * fromJson. Items convert themselves, and problems found here surface as HistoryCodingError.
 */
#include "engine/cleanup/HistoryEntry.h"

#include "engine/cleanup/HistoryCodingError.h"
#include "engine/cleanup/HistoryId.h"
#include "shared/widgets/JsonText.h"

#include <nlohmann/json.hpp>

namespace kestrane {

nlohmann::json HistoryEntry::toJson() const {
    if (!area) throw HistoryCodingError(HistoryCodingError::Kind::encoding, "unknownArea");
    nlohmann::json json = nlohmann::json::object();
    json["id"] = id;
    json["date"] = JsonText::isoDate(date);
    json["area"] = toString(*area);
    if (subject) json["subject"] = *subject;
    nlohmann::json list = nlohmann::json::array();
    for (const auto& item : items)
        list.push_back(item.toJson());
    json["items"] = std::move(list);
    return json;
}

void HistoryEntry::appendJson(std::string& out) const {
    // Checked before the first append, so an unknown area leaves `out` as it was.
    if (!area) throw HistoryCodingError(HistoryCodingError::Kind::encoding, "unknownArea");
    // Keys in ascending order, as the sorted tree writes them.
    out += R"({"area":")";
    out += toString(*area);
    out += R"(","date":)";
    // The literals around this call hold no quotes for the date, so appendDate has to write them
    // itself; the area's quotes are in the literals, and its name goes in unescaped.
    JsonText::appendDate(out, date);
    out += R"(,"id":)";
    JsonText::appendString(out, id);
    out += R"(,"items":[)";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ',';
        items[i].appendJson(out);
    }
    out += ']';
    // An absent subject leaves out the key instead of writing null, and "subject" sorts after
    // "items", so it comes last.
    if (subject) {
        out += R"(,"subject":)";
        JsonText::appendString(out, *subject);
    }
    out += '}';
}

HistoryEntry HistoryEntry::fromJson(const nlohmann::json& json, bool readsNewerFormat) {
    using J = JsonText;
    try {
        J::object(json, "entry");
        HistoryEntry entry;
        entry.id = HistoryId::decode(J::requiredField(json, "id"), "id");
        entry.date = J::date(J::requiredField(json, "date"), "date");
        const std::string& area = J::text(J::requiredField(json, "area"), "area");
        entry.area = appAreaFromString(area);
        // An entry read with `readsNewerFormat` may keep an absent area, and both writers then
        // refuse it.
        if (!entry.area && !readsNewerFormat)
            throw HistoryCodingError(HistoryCodingError::Kind::decoding, "area: " + area);
        if (const auto* value = J::optionalField(json, "subject")) entry.subject = J::text(*value, "subject");
        const auto& items = J::requiredField(json, "items");
        if (!items.is_array())
            throw HistoryCodingError(HistoryCodingError::Kind::decoding, "items: keine Liste");
        entry.items.reserve(items.size());
        for (const auto& item : items)
            entry.items.push_back(HistoryItem::fromJson(item, readsNewerFormat));
        return entry;
    } catch (const JsonText::DecodeError& error) {
        // Only JsonText's errors are translated; a HistoryCodingError thrown above passes through
        // with its own detail.
        throw HistoryCodingError(HistoryCodingError::Kind::decoding, error.what());
    }
}

} // namespace kestrane
