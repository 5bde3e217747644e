/*
 * Translates an item's outcome to and from its stored name and writes an item as one JSON object.
 * A single table serves both directions of the translation. The member appendJson lends views of
 * the item's own strings to the static overload, which does all the writing, so a caller holding
 * only loose fields, such as ItemWriter, produces the same text without building an item. Optional
 * values that are absent leave out their key.
 */
#include "engine/cleanup/HistoryItem.h"

#include "engine/cleanup/HistoryCodingError.h"
#include "shared/suitefiles/JsonText.h"

namespace kestrane {

namespace {

// These names are what ends up in the written history, so changing one makes text written earlier
// unreadable to historyOutcomeFromString. A new outcome needs a row here and a place in
// allOutcomes, and both arrays have a fixed size.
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
    // Reached only for a value without a row in the table; appendJson would then write an empty
    // outcome.
    return {};
}

std::optional<HistoryItem::Outcome> historyOutcomeFromString(std::string_view rawValue) {
    // The match is exact, including case: "notReleased" is found, "notreleased" gives nothing.
    for (const auto& [value, raw] : rawValues)
        if (raw == rawValue) return value;
    return std::nullopt;
}

std::optional<std::filesystem::path> HistoryItem::trashURL() const {
    if (!trashPath) return std::nullopt;
    return std::filesystem::path(*trashPath);
}

void HistoryItem::appendJson(std::string& out) const {
    // Thrown before anything is appended, so `out` is unchanged on this failure.
    if (!outcome) throw HistoryCodingError("unknownOutcome");
    const auto view = [](const std::optional<std::string>& text) {
        return text ? std::optional<std::string_view>(*text) : std::nullopt;
    };
    // The views and the fileID pointer borrow from this item and are used only during the call.
    appendJson(out, Fields{id, originalPath, size, *outcome, view(trashPath), fileID ? &*fileID : nullptr,
                           view(message), restoredAt, view(place)});
}

void HistoryItem::appendJson(std::string& out, const Fields& fields) {
    // Keys in ascending order, as the sorted tree writes them.
    out += '{';
    // fileID is the one key that can come before id, so it brings its own trailing comma. The keys
    // after id start with a comma, which works because id is always written. An item without
    // optional values gets id, originalPath, outcome and size, in that order.
    if (fields.fileID) {
        out += R"("fileID":{"device":)";
        JsonText::appendInteger(out, fields.fileID->device);
        out += R"(,"inode":)";
        JsonText::appendUnsigned(out, fields.fileID->inode);
        out += "},";
    }
    out += R"("id":)";
    JsonText::appendString(out, fields.id);
    if (fields.message) {
        out += R"(,"message":)";
        JsonText::appendString(out, *fields.message);
    }
    out += R"(,"originalPath":)";
    JsonText::appendString(out, fields.originalPath);
    out += R"(,"outcome":")";
    // Goes in without escaping, which holds as long as the table's names contain no quotes,
    // backslashes or control characters.
    out += toString(fields.outcome);
    out += '"';
    if (fields.place) {
        out += R"(,"place":)";
        JsonText::appendString(out, *fields.place);
    }
    if (fields.restoredAt) {
        out += R"(,"restoredAt":)";
        JsonText::appendDate(out, *fields.restoredAt);
    }
    out += R"(,"size":)";
    JsonText::appendInteger(out, fields.size);
    if (fields.trashPath) {
        out += R"(,"trashPath":)";
        JsonText::appendString(out, *fields.trashPath);
    }
    out += '}';
}

} // namespace kestrane
