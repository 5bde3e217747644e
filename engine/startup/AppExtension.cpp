/*
 * Reads the extension registry's text listing into records and carries those records to and from
 * JSON and into a hash. The parser goes line by line: a header line opens an entry, the indented
 * lines after it fill a map of attributes, and the next header or the end of the listing turns
 * both into a record. The election has one text form, which the JSON conversions and the hash
 * share. Equality compares every field, so the hash must be fed from the same fields and no
 * others.
 */
#include "engine/startup/AppExtension.h"

#include "engine/foundation/HashMix.h"
#include "engine/foundation/UnicodeText.h"
#include "platform/TextSplit.h"
#include "shared/suitefiles/JsonText.h"

#include <map>
#include <nlohmann/json.hpp>
#include <utility>

namespace kestrane {

namespace {

using UnicodeText::trimmedBlanks;

// What the header line tells about an entry, held until its attribute lines have been read.
struct Pending {
    AppExtension::Election election = AppExtension::Election::unset;
    std::string identifier;
    std::string version;
};

// The header line of one entry: its mark, then "identifier(version)".
Pending header(std::string_view line) {
    // Needs a line that is not empty, since it takes the first character unchecked; parse() skips
    // blank lines before calling. "+    com.example.ext(1.2)" gives use, "com.example.ext" and
    // "1.2".
    Pending pending;
    const char mark = line.front();
    pending.election = mark == '+'   ? AppExtension::Election::use
                       : mark == '-' ? AppExtension::Election::ignore
                                     : AppExtension::Election::unset;
    // The marks "=", "!" and "?" are cut off like the other two but leave the election unset. Any
    // other first character belongs to the text and stays.
    std::string_view text = std::string_view("+-=!?").find(mark) != std::string_view::npos
                                ? trimmedBlanks(line.substr(1))
                                : trimmedBlanks(line);
    // Searches from the end, so earlier parentheses stay in the identifier: in "a(b)(1.2)" the
    // last "(" is at 4 of 9 characters, which leaves "a(b)" and the 9 - 4 - 2 = 3 characters
    // "1.2".
    const std::size_t open = text.rfind('(');
    if (open != std::string_view::npos && text.ends_with(")")) {
        pending.identifier = std::string(text.substr(0, open));
        pending.version = std::string(text.substr(open + 1, text.size() - open - 2));
    } else {
        pending.identifier = std::string(text);
    }
    return pending;
}

} // namespace

bool AppExtension::isApple() const {
    return bundleID.starts_with("com.apple.") || path.starts_with("/System/");
}

std::string AppExtension::pointTitle() const {
    static const std::map<std::string, std::string, std::less<>> titles{
        {"com.apple.FinderSync", "Finder-Erweiterung"},
        {"com.apple.share-services", "Teilen"},
        {"com.apple.widgetkit-extension", "Widget"},
        {"com.apple.widget-extension", "Widget"},
        {"com.apple.quicklook.preview", "Quick Look"},
        {"com.apple.quicklook.thumbnail", "Quick Look"},
        {"com.apple.Safari.web-extension", "Safari-Erweiterung"},
        {"com.apple.Safari.extension", "Safari-Erweiterung"},
        {"com.apple.Safari.content-blocker", "Safari-Erweiterung"},
        {"com.apple.fileprovider-nonui", "Dateianbieter"},
        {"com.apple.services", "Aktion"},
        {"com.apple.intents-service", "Kurzbefehle"},
        {"com.apple.appintents-extension", "Kurzbefehle"},
        {"com.apple.networkextension.packet-tunnel", "Netzwerk"},
        {"com.apple.networkextension.app-proxy", "Netzwerk"},
    };
    const auto found = titles.find(point);
    return found != titles.end() ? found->second : point;
}

std::vector<AppExtension> AppExtension::parse(std::string_view listing) {
    std::vector<AppExtension> records;
    std::optional<Pending> pending;
    std::map<std::string, std::string> attributes;
    // Ends the current entry. Without a "Path" it yields no record, and attributes that came
    // before any header are dropped. Both states are cleared either way, so nothing leaks into the
    // next entry.
    const auto complete = [&] {
        const auto path = attributes.find("Path");
        if (pending && path != attributes.end()) {
            const auto point = attributes.find("SDK");
            const auto name = attributes.find("Display Name");
            const auto parent = attributes.find("Parent Name");
            records.push_back(AppExtension{
                .bundleID = pending->identifier,
                .version = pending->version,
                .path = path->second,
                .point = point != attributes.end() ? point->second : std::string(),
                .displayName = name != attributes.end() ? name->second : pending->identifier,
                .parentName = parent != attributes.end() ? std::optional(parent->second) : std::nullopt,
                .election = pending->election,
            });
        }
        pending.reset();
        attributes.clear();
    };

    for (const std::string_view line : TextSplit::pieces(listing, '\n')) {
        // Tested on the raw line, because only the indentation tells an attribute from a header: a
        // tab or at least eight spaces. A header with fewer leading spaces still counts as one.
        if (line.starts_with("\t") || line.starts_with("        ")) {
            constexpr std::string_view separator = " = ";
            const std::string_view trimmed = trimmedBlanks(line);
            // Splits at the first separator, so a value may contain another: "Display Name = A =
            // B" gives "A = B".
            const std::size_t at = trimmed.find(separator);
            if (at == std::string_view::npos) continue;
            // A key repeated within one entry keeps its last value.
            attributes[std::string(trimmed.substr(0, at))] =
                std::string(trimmed.substr(at + separator.size()));
            continue;
        }
        const std::string_view trimmed = trimmedBlanks(line);
        // Skipped lines do not end the entry, so attributes after a blank line still belong to the
        // header above it.
        if (trimmed.empty() || trimmed.starts_with("(")) continue;
        // Must run before pending is overwritten, since it builds the previous entry's record from
        // it.
        complete();
        // Gets the untrimmed line, so that only a mark in the very first column counts.
        pending = header(line);
    }
    // No header follows the last entry, so it is completed here.
    complete();
    return records;
}

// These words are also the stored JSON form: changing one makes from_json() reject records written
// before.
std::string_view AppExtension::text(Election election) {
    switch (election) {
    case Election::use:
        return "use";
    case Election::ignore:
        return "ignore";
    case Election::unset:
        break;
    }
    return "unset";
}

std::optional<AppExtension::Election> AppExtension::electionNamed(std::string_view text) {
    // Searches through text() itself, so both directions agree. A new election must be added to
    // this list, or its text could be written but not read back. The comparison is exact: "Use"
    // names nothing.
    for (const Election election : {Election::use, Election::ignore, Election::unset})
        if (AppExtension::text(election) == text) return election;
    return std::nullopt;
}

void to_json(nlohmann::json& json, const AppExtension& extension) {
    json = nlohmann::json{{"bundleID", extension.bundleID},
                          {"version", extension.version},
                          {"path", extension.path},
                          {"point", extension.point},
                          {"displayName", extension.displayName},
                          {"election", AppExtension::text(extension.election)}};
    if (extension.parentName) json["parentName"] = *extension.parentName;
}

void from_json(const nlohmann::json& json, AppExtension& extension) {
    using JsonText::Wire::string;
    const std::string election = string(json, "election");
    const auto named = AppExtension::electionNamed(election);
    if (!named)
        throw nlohmann::json::other_error::create(501, "unknown app extension election: " + election, &json);
    // Built aside and moved over at the end, so a missing key or wrong type leaves the caller's
    // record untouched.
    AppExtension read{.bundleID = string(json, "bundleID"),
                      .version = string(json, "version"),
                      .path = string(json, "path"),
                      .point = string(json, "point"),
                      .displayName = string(json, "displayName"),
                      .parentName = std::nullopt,
                      .election = *named};
    if (json.contains("parentName")) read.parentName = string(json, "parentName");
    extension = std::move(read);
}

} // namespace kestrane

std::size_t
std::hash<kestrane::AppExtension>::operator()(const kestrane::AppExtension& extension) const noexcept {
    kestrane::HashMix mix;
    const std::hash<std::string_view> text;
    mix.add(text(extension.bundleID));
    mix.add(text(extension.version));
    mix.add(text(extension.path));
    mix.add(text(extension.point));
    mix.add(text(extension.displayName));
    // Mixed in before the name, so that an absent parent and an empty one, which compare unequal,
    // feed different input.
    mix.add(extension.parentName.has_value());
    if (extension.parentName) mix.add(text(*extension.parentName));
    mix.add(text(kestrane::AppExtension::text(extension.election)));
    return mix.value();
}
