#include "engine/cleanup/HistoryItem.h"

#include "engine/cleanup/HistoryCodingError.h"
#include "shared/widgets/JsonText.h"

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

void HistoryItem::appendJson(std::string& out) const {
    if (!outcome) throw HistoryCodingError("unknownOutcome");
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

} // namespace kestrane
