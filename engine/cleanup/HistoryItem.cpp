#include "engine/cleanup/HistoryItem.h"

#include "engine/cleanup/HistoryCodingError.h"
#include "engine/cleanup/HistoryId.h"
#include "shared/widgets/JsonText.h"

#include <nlohmann/json.hpp>

namespace kestrane {

namespace {

constexpr std::array<std::pair<HistoryItem::Outcome, std::string_view>, 6> rawValues{{
    {HistoryItem::Outcome::trashed, "trashed"},
    {HistoryItem::Outcome::deleted, "deleted"},
    {HistoryItem::Outcome::refused, "refused"},
    {HistoryItem::Outcome::failed, "failed"},
    {HistoryItem::Outcome::released, "released"},
    {HistoryItem::Outcome::notReleased, "notReleased"},
}};

} // namespace

const std::array<HistoryItem::Outcome, 6>& HistoryItem::allOutcomes() {
    static const std::array<Outcome, 6> all{Outcome::trashed, Outcome::deleted,  Outcome::refused,
                                            Outcome::failed,  Outcome::released, Outcome::notReleased};
    return all;
}

std::string_view toString(HistoryItem::Outcome outcome) {
    for (const auto& [value, raw] : rawValues)
        if (value == outcome) return raw;
    return {};
}

std::optional<HistoryItem::Outcome> historyOutcomeFromString(std::string_view rawValue) {
    for (const auto& [value, raw] : rawValues)
        if (raw == rawValue) return value;
    return std::nullopt;
}

std::optional<std::filesystem::path> HistoryItem::trashURL() const {
    if (!trashPath) return std::nullopt;
    return std::filesystem::path(*trashPath);
}

nlohmann::json HistoryItem::toJson() const {
    if (!outcome) throw HistoryCodingError(HistoryCodingError::Kind::encoding, "unknownOutcome");
    nlohmann::json json = nlohmann::json::object();
    json["id"] = id;
    json["originalPath"] = originalPath;
    json["size"] = size;
    json["outcome"] = toString(*outcome);
    if (trashPath) json["trashPath"] = *trashPath;
    if (fileID) json["fileID"] = {{"device", fileID->device}, {"inode", fileID->inode}};
    if (message) json["message"] = *message;
    if (restoredAt) json["restoredAt"] = JsonText::isoDate(*restoredAt);
    if (place) json["place"] = *place;
    return json;
}

void HistoryItem::appendJson(std::string& out) const {
    if (!outcome) throw HistoryCodingError(HistoryCodingError::Kind::encoding, "unknownOutcome");
    // Keys in ascending order, as the sorted tree writes them.
    out += '{';
    if (fileID) {
        out += R"("fileID":{"device":)";
        JsonText::appendInteger(out, fileID->device);
        out += R"(,"inode":)";
        JsonText::appendUnsigned(out, fileID->inode);
        out += "},";
    }
    out += R"("id":)";
    JsonText::appendString(out, id);
    if (message) {
        out += R"(,"message":)";
        JsonText::appendString(out, *message);
    }
    out += R"(,"originalPath":)";
    JsonText::appendString(out, originalPath);
    out += R"(,"outcome":")";
    out += toString(*outcome);
    out += '"';
    if (place) {
        out += R"(,"place":)";
        JsonText::appendString(out, *place);
    }
    if (restoredAt) {
        out += R"(,"restoredAt":)";
        JsonText::appendDate(out, *restoredAt);
    }
    out += R"(,"size":)";
    JsonText::appendInteger(out, size);
    if (trashPath) {
        out += R"(,"trashPath":)";
        JsonText::appendString(out, *trashPath);
    }
    out += '}';
}

HistoryItem HistoryItem::fromJson(const nlohmann::json& json, bool readsNewerFormat) {
    using J = JsonText;
    try {
        J::object(json, "item");
        HistoryItem item;
        item.id = HistoryId::decode(J::requiredField(json, "id"), "id");
        item.originalPath = J::text(J::requiredField(json, "originalPath"), "originalPath");
        item.size = J::int64(J::requiredField(json, "size"), "size");
        const std::string& outcome = J::text(J::requiredField(json, "outcome"), "outcome");
        item.outcome = historyOutcomeFromString(outcome);
        if (!item.outcome && !readsNewerFormat)
            throw HistoryCodingError(HistoryCodingError::Kind::decoding, "outcome: " + outcome);
        if (const auto* value = J::optionalField(json, "trashPath"))
            item.trashPath = J::text(*value, "trashPath");
        if (const auto* value = J::optionalField(json, "fileID")) {
            J::object(*value, "fileID");
            item.fileID = FileID{J::int64(J::requiredField(*value, "device"), "device"),
                                 J::uint64(J::requiredField(*value, "inode"), "inode")};
        }
        if (const auto* value = J::optionalField(json, "message")) item.message = J::text(*value, "message");
        if (const auto* value = J::optionalField(json, "restoredAt"))
            item.restoredAt = J::date(*value, "restoredAt");
        if (const auto* value = J::optionalField(json, "place")) item.place = J::text(*value, "place");
        return item;
    } catch (const JsonText::DecodeError& error) {
        throw HistoryCodingError(HistoryCodingError::Kind::decoding, error.what());
    }
}

} // namespace kestrane
