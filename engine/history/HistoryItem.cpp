/*
 * Turns one item into a JSON object and maps outcomes to their stored names and back. The member
 * appendJson() borrows the item's fields and hands them to the static one, which passes the bound
 * from jsonBound() and a callback to writeJson() on to JsonText. writeJson() fills raw memory
 * without checking for room, so the two must change together: a new key has to fit in
 * `fixedBound`, and a new text needs its own stringBound() in the sum.
 */
#include "engine/history/HistoryItem.h"

#include "engine/history/HistoryCodingError.h"
#include "shared/suitefiles/JsonText.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace kestrane {

namespace {

// writeJson() puts these names in the file; after a rename, historyOutcomeFromString() would no
// longer match the name in items written earlier.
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
    // Reached only by a value without a row in the table, such as an outcome added to the enum
    // alone.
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
    // Thrown before anything is appended, so `out` is left as it was.
    if (!outcome) throw HistoryCodingError("unknownOutcome");
    const auto view = [](const std::optional<std::string>& text) {
        return text ? std::optional<std::string_view>(*text) : std::nullopt;
    };
    appendJson(out, Fields{id, originalPath, size, *outcome, view(trashPath), fileID ? &*fileID : nullptr,
                           view(message), restoredAt, view(place)});
}

namespace {

// A key or other fixed text, copied with its length known when compiled.
template <std::size_t N> char* put(char* out, const char (&text)[N]) {
    // N counts the closing zero of the literal, which must not be copied: `"id":` has N = 6 and
    // gives 5 bytes.
    std::memcpy(out, text, N - 1);
    return out + (N - 1);
}

template <class Number> char* putNumber(char* out, Number value) {
    // 24 characters hold any 64-bit integer, the longest being -9223372036854775808 with 20, so
    // the error code is not looked at.
    return std::to_chars(out, out + 24, value).ptr;
}

// The longest fixed text of an item: every key, the longest outcome, a date and three numbers.
constexpr std::size_t fixedBound = 320;

} // namespace

void HistoryItem::appendJson(std::string& out, const Fields& fields) {
    JsonText::appendWritten<2048>(out, jsonBound(fields),
                                  [&fields](char* at) { return writeJson(at, fields); });
}

std::size_t HistoryItem::jsonBound(const Fields& fields) {
    // An absent text adds nothing, as its key is already counted in `fixedBound`.
    const auto length = [](const std::optional<std::string_view>& text) {
        return text ? JsonText::stringBound(text->size()) : 0;
    };
    return fixedBound + JsonText::stringBound(fields.id.size()) +
           JsonText::stringBound(fields.originalPath.size()) + length(fields.trashPath) +
           length(fields.message) + length(fields.place);
}

char* HistoryItem::writeJson(char* out, const Fields& fields) {
    // Keys in ascending order, as the sorted tree writes them.
    *out++ = '{';
    // This key sorts before "id", which is always there, so it brings its comma behind it; the
    // later optional fields bring theirs in front.
    if (fields.fileID) {
        out = put(out, R"("fileID":{"device":)");
        out = putNumber(out, fields.fileID->device);
        out = put(out, R"(,"inode":)");
        out = putNumber(out, fields.fileID->inode);
        out = put(out, "},");
    }
    out = put(out, R"("id":)");
    out = JsonText::writeString(out, fields.id);
    if (fields.message) {
        out = put(out, R"(,"message":)");
        out = JsonText::writeString(out, *fields.message);
    }
    out = put(out, R"(,"originalPath":)");
    out = JsonText::writeString(out, fields.originalPath);
    out = put(out, R"(,"outcome":")");
    // The outcome names hold nothing to escape, so they are copied plainly between quotes written
    // here.
    const std::string_view outcome = toString(fields.outcome);
    out = std::copy(outcome.begin(), outcome.end(), out);
    *out++ = '"';
    if (fields.place) {
        out = put(out, R"(,"place":)");
        out = JsonText::writeString(out, *fields.place);
    }
    if (fields.restoredAt) {
        out = put(out, R"(,"restoredAt":")");
        const std::string date = JsonText::isoDate(*fields.restoredAt);
        out = std::copy(date.begin(), date.end(), out);
        *out++ = '"';
    }
    out = put(out, R"(,"size":)");
    out = putNumber(out, fields.size);
    if (fields.trashPath) {
        out = put(out, R"(,"trashPath":)");
        out = JsonText::writeString(out, *fields.trashPath);
    }
    *out++ = '}';
    return out;
}

} // namespace kestrane
