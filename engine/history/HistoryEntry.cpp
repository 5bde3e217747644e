/*
 * Builds an entry's JSON text directly at the end of the caller's string; the short overload
 * passes an empty function, so only the entry's own items fill the array.
 */
#include "engine/history/HistoryEntry.h"

#include "engine/history/HistoryCodingError.h"
#include "shared/suitefiles/JsonText.h"

namespace kestrane {

void HistoryEntry::appendJson(std::string& out) const {
    appendJson(out, {});
}

void HistoryEntry::appendJson(std::string& out,
                              const std::function<void(std::string&, bool afterItems)>& moreItems) const {
    // Checked before the first append, so a missing area leaves `out` unchanged.
    if (!area) throw HistoryCodingError("unknownArea");
    // Keys in ascending order, as the sorted tree writes them.
    out += R"({"area":")";
    out += toString(*area);
    out += R"(","date":)";
    JsonText::appendDate(out, date);
    out += R"(,"id":)";
    JsonText::appendString(out, id);
    out += R"(,"items":[)";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ',';
        items.appendJson(i, out);
    }
    if (moreItems) moreItems(out, !items.empty());
    out += ']';
    // Without a subject the key is left out entirely, not written as null.
    if (subject) {
        out += R"(,"subject":)";
        JsonText::appendString(out, *subject);
    }
    out += '}';
}

} // namespace kestrane
