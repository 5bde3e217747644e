/*
 * Builds the address of an App Store lookup and interprets the JSON that comes back; sending the
 * request is left to the caller. parse() first has entries() convert the whole document into typed
 * records and then searches them for the bundle identifier. A malformed document ends in an Error,
 * while a well-formed one without a match is the ordinary answer NotListed.
 */
#include "engine/updates/AppStoreLookup.h"

#include "engine/updates/WebAddress.h"
#include "platform/Error.h"

#include <nlohmann/json.hpp>

namespace kestrane {

using nlohmann::json;

namespace {

// Marked as never returning, which lets optionalInteger() end in a call to it without a return
// value.
[[noreturn]] void unreadable(const char* key) {
    throw Error(std::string("Antwort des App Store nicht lesbar: „") + key + "“ hat den falschen Typ");
}

// A key that is missing or null is absent; one of another type makes the document unreadable.
std::optional<std::string> optionalString(const json& entry, const char* key) {
    const auto found = entry.find(key);
    if (found == entry.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) unreadable(key);
    return found->get<std::string>();
}

std::optional<std::int64_t> optionalInteger(const json& entry, const char* key) {
    const auto found = entry.find(key);
    if (found == entry.end() || found->is_null()) return std::nullopt;
    if (found->is_number_integer()) {
        // The JSON library stores non-negative integers as unsigned. A value such as
        // 9223372036854775808, one above the signed maximum, would not survive the conversion
        // below and is refused.
        if (found->is_number_unsigned() && found->get<std::uint64_t>() > INT64_MAX) unreadable(key);
        return found->get<std::int64_t>();
    }
    // Also reached by numbers written with a fraction: 42.0 is a floating-point value to the
    // library, not an integer.
    unreadable(key);
}

struct Entry {
    std::optional<std::string> bundleId, kind, version, trackViewUrl, minimumOsVersion;
    std::optional<std::int64_t> trackId;
};

// Converts every result before any is matched, so a wrongly typed field in an unrelated entry
// rejects the whole answer.
std::vector<Entry> entries(std::string_view body) {
    json document;
    try {
        document = json::parse(body);
    } catch (const json::parse_error& error) {
        throw Error("Antwort des App Store ist kein gültiges JSON (Byte " + std::to_string(error.byte) + ")");
    }
    if (!document.is_object()) throw Error("Antwort des App Store nicht lesbar: kein JSON-Objekt");
    const auto results = document.find("results");
    if (results == document.end() || !results->is_array())
        throw Error("Antwort des App Store nicht lesbar: „results“ fehlt");
    std::vector<Entry> read;
    for (const json& entry : *results) {
        if (!entry.is_object()) unreadable("results");
        read.push_back({optionalString(entry, "bundleId"), optionalString(entry, "kind"),
                        optionalString(entry, "version"), optionalString(entry, "trackViewUrl"),
                        optionalString(entry, "minimumOsVersion"), optionalInteger(entry, "trackId")});
    }
    return read;
}

} // namespace

std::string AppStoreRelease::storeURL(const std::string& storePageHost) const {
    return "macappstore://" + storePageHost + "/app/id" + std::to_string(trackID);
}

std::string AppStoreLookup::url(const std::string& bundleID, const std::string& country,
                                const AppStoreEndpoints& endpoints) {
    std::string base = endpoints.lookupBase;
    while (base.ends_with("/"))
        base.pop_back();
    return base + "/lookup?bundleId=" + WebAddress::queryEscaped(bundleID) +
           "&country=" + WebAddress::queryEscaped(country);
}

AppStoreLookup::Answer AppStoreLookup::parse(std::string_view body, const std::string& bundleID) {
    bool listed = false;
    for (const Entry& entry : entries(body)) {
        // An entry without a bundleId is skipped too, since an empty optional equals no string.
        if (entry.bundleId != bundleID) continue;
        // Noted before the kind is checked: an identifier found only under other kinds ends as
        // IOSOnly, not NotListed.
        listed = true;
        if (entry.kind != "mac-software") continue;
        // The first Mac entry settles the answer; if it lacks a version or a track number, later
        // entries are not consulted.
        if (!entry.version || !entry.trackId) return NotListed{};
        AppStoreRelease release{*entry.version, *entry.trackId, std::nullopt, entry.minimumOsVersion};
        // The page becomes the link the screen opens: a script or file address is never kept.
        if (entry.trackViewUrl) release.pageURL = WebAddress::web(*entry.trackViewUrl);
        return release;
    }
    if (listed) return IOSOnly{};
    return NotListed{};
}

} // namespace kestrane
