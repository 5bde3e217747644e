/*
 * Turns the text printed by Docker, Homebrew, simctl and tart commands into a CommandPreview with
 * bytes, an item count where one is known, and a German sentence. The preview parsers first reduce
 * the output to single lines or to the JSON between its outermost brackets, then pick out fields
 * with helpers that tolerate missing or mistyped values. Sums go through saturatingAdd, so a huge
 * figure stops at the largest value instead of wrapping. simctlIdle and simctlRuntime return a
 * closure instead: it keeps a selection made earlier and parses the output once it is called.
 */
#include "engine/developer/CommandPreviewParsers.h"

#include "engine/foundation/ByteCount.h"
#include "engine/foundation/SaturatingSum.h"
#include "engine/foundation/UnicodeText.h"
#include "platform/TextSplit.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <utility>

namespace kestrane {

namespace {

using json = nlohmann::json;
using Clock = std::chrono::system_clock;
// The ceiling that count and tartOCIList clamp to, matching the signed type used for byte sums.
constexpr std::int64_t maxBytes = std::numeric_limits<std::int64_t>::max();

// A size in the JSON as a count: missing, not a number or below zero counts 0, fractions are cut
// off, and what does not fit counts as the largest value.
std::int64_t count(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) return 0;
    // The order of the tests matters: nlohmann stores a parsed non-negative integer as unsigned
    // but also answers true to is_number_integer for it. The signed branch below is therefore left
    // with negatives such as -5, which become 0.
    if (found->is_number_unsigned()) {
        const auto value = found->get<std::uint64_t>();
        return value > static_cast<std::uint64_t>(maxBytes) ? maxBytes : static_cast<std::int64_t>(value);
    }
    if (found->is_number_integer()) return std::max<std::int64_t>(0, found->get<std::int64_t>());
    if (found->is_number_float()) {
        const double value = std::trunc(found->get<double>());
        // Written as a negation so that NaN, for which every ordering comparison is false, also
        // ends in 0.
        if (!(value > 0)) return 0;
        // 9.2e18 lies just below the largest 64-bit value of about 9.223e18. Converting a double
        // outside the integer's range is undefined, so the clamp starts slightly early.
        return value >= 9.2e18 ? maxBytes : static_cast<std::int64_t>(value);
    }
    return 0;
}

// Returns a pointer into `object`, not a copy, so it is valid only while that JSON value lives
// unchanged. Null means the key is missing or holds something other than a string.
const std::string* string(const json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

std::optional<json> parsed(std::string_view text) {
    // With exceptions off, the library reports malformed text as a discarded value; turning that
    // into nullopt gives callers a single failure check.
    json value = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

// The text from the first `open` through the last `close`, parsed.
std::optional<json> enclosed(std::string_view text, char open, char close) {
    // Oversized text is refused rather than shortened, because JSON cut off in the middle would
    // not parse anyway.
    if (text.size() > CommandPreviewParsers::outputLimit) return std::nullopt;
    // Skips notices printed around the JSON: `note {"a":1} done` leaves `{"a":1}`. Two objects in
    // a row are taken as one stretch and fail to parse.
    const auto first = text.find(open);
    const auto last = text.rfind(close);
    // With the closing bracket ahead of the opening one, as in "} {", the length passed to substr
    // would wrap around.
    if (first == std::string_view::npos || last == std::string_view::npos || last < first)
        return std::nullopt;
    return parsed(text.substr(first, last - first + 1));
}

// Line-based output stays useful when shortened, so the excess is dropped here instead of refusing
// the whole text. The views do not own their characters; `output` has to outlive them.
std::vector<std::string_view> lines(std::string_view output) {
    return UnicodeText::lines(output.substr(0, CommandPreviewParsers::outputLimit));
}

// Strips spaces and tabs only. Blank input returns early, which keeps npos out of the length
// calculation.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string simulators(std::int64_t number) {
    return number == 1 ? "1 Simulator" : std::to_string(number) + " Simulatoren";
}

// Builds a successful preview: the last field, which has no value here, stays empty. Zero bytes
// with zero items is a valid result meaning there is nothing to remove, unlike
// CommandPreview::failed.
CommandPreview measured(std::int64_t bytes, std::int64_t items, std::string summary,
                        bool upperBound = false) {
    return {bytes, upperBound, items, std::move(summary), std::nullopt};
}

// Every device of every runtime, when "devices" maps runtimes to lists of device objects.
std::optional<std::vector<json>> devices(std::string_view output) {
    const auto object = CommandPreviewParsers::jsonObject(output);
    if (!object) return std::nullopt;
    const auto found = object->find("devices");
    if (found == object->end() || !found->is_object()) return std::nullopt;
    std::vector<json> all;
    for (const auto& [runtime, list] : found->items()) {
        // One malformed list or device makes the whole output unreadable, so a partial sum is not
        // presented as complete. An empty "devices" object is readable and gives an empty vector.
        if (!list.is_array()) return std::nullopt;
        for (const json& device : list) {
            if (!device.is_object()) return std::nullopt;
            // Copied, because the parsed document is destroyed when this function returns.
            all.push_back(device);
        }
    }
    return all;
}

// Requires exactly `length` ASCII digits, so signs, blanks and the end of the text all fail. `ok`
// is only ever set to false here, which lets a caller pass one flag through several calls and test
// it once at the end.
int digits(std::string_view text, std::size_t at, std::size_t length, bool& ok) {
    int value = 0;
    for (std::size_t index = at; index < at + length; ++index) {
        if (index >= text.size() || text[index] < '0' || text[index] > '9') {
            ok = false;
            return 0;
        }
        value = value * 10 + (text[index] - '0');
    }
    return value;
}

// "YYYY-MM-DDTHH:MM:SS" followed by "Z" or an offset "+HH:MM" / "-HH:MM".
std::optional<Clock::time_point> internetDate(std::string_view text) {
    // Must stay ahead of the indexing below: both lengths guarantee that text[19] exists, and 25
    // also covers text[22]. Fractional seconds change the length and are rejected.
    if (text.size() != 20 && text.size() != 25) return std::nullopt;
    bool ok = text[4] == '-' && text[7] == '-' && text[10] == 'T' && text[13] == ':' && text[16] == ':';
    const int year = digits(text, 0, 4, ok);
    const int month = digits(text, 5, 2, ok);
    const int day = digits(text, 8, 2, ok);
    const int hour = digits(text, 11, 2, ok);
    const int minute = digits(text, 14, 2, ok);
    const int second = digits(text, 17, 2, ok);
    int offsetMinutes = 0;
    if (text.size() == 20) {
        ok = ok && text[19] == 'Z';
    } else {
        ok = ok && (text[19] == '+' || text[19] == '-') && text[22] == ':';
        const int offsetHours = digits(text, 20, 2, ok);
        const int offsetRest = digits(text, 23, 2, ok);
        ok = ok && offsetHours < 24 && offsetRest < 60;
        offsetMinutes = (offsetHours * 60 + offsetRest) * (text[19] == '-' ? -1 : 1);
    }
    // Building the date from failed fields is harmless: it only stores the numbers, and they are
    // checked together with `ok` on the next statement.
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(unsigned(month)),
                                           std::chrono::day(unsigned(day))};
    // date.ok() rejects days that do not exist, such as 30 February. Second 60 is let through for
    // leap seconds and rolls over into the next minute.
    if (!ok || !date.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    // The offset is subtracted to reach UTC: 12:00:00+02:00 has offsetMinutes 120, so 0 - 120
    // minutes are added to 12 hours, giving 10:00 UTC.
    return Clock::time_point(std::chrono::sys_days(date)) + std::chrono::hours(hour) +
           std::chrono::minutes(minute - offsetMinutes) + std::chrono::seconds(second);
}

} // namespace

std::optional<std::int64_t> CommandPreviewParsers::decimalBytes(std::string_view text) {
    // "B" has to stay last, since the other suffixes end in it too. "12.5MiB" matches only "B",
    // leaving "12.5MI", which fails the full-length number check below; that is how binary units
    // are turned away.
    static constexpr std::array<std::pair<std::string_view, double>, 5> units{{
        {"TB", 1e12},
        {"GB", 1e9},
        {"MB", 1e6},
        {"KB", 1e3},
        {"B", 1},
    }};
    text = trimmed(text);
    // Cuts the remark off before the suffix test, which needs the unit at the very end: "12.5MB
    // (10%)" becomes "12.5MB".
    if (const auto bracket = text.find('('); bracket != std::string_view::npos)
        text = trimmed(text.substr(0, bracket));
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const auto& [suffix, factor] : units) {
        if (!upper.ends_with(suffix)) continue;
        std::string number;
        // Commas are dropped as thousands separators, so "1,024KB" reads as 1024 times 1000, or
        // 1,024,000 bytes.
        for (const char c : std::string_view(upper).substr(0, upper.size() - suffix.size()))
            if (c != ',') number += c;
        const std::string_view digits = trimmed(number);
        // A plus sign is a number's own part in the C locale; from_chars does not take it.
        const std::string_view unsigned_ = digits.starts_with('+') ? digits.substr(1) : digits;
        double value = 0;
        const auto [end, error] =
            std::from_chars(unsigned_.data(), unsigned_.data() + unsigned_.size(), value);
        // The number must use up all remaining characters; from_chars alone would accept a valid
        // start and ignore what follows.
        if (unsigned_.empty() || error != std::errc() || end != unsigned_.data() + unsigned_.size())
            return std::nullopt;
        // from_chars also understands infinity, NaN and a minus sign. signbit catches "-0" as
        // well, which a comparison with zero would miss.
        if (!std::isfinite(value) || std::signbit(value)) return std::nullopt;
        const double bytes = std::round(value * factor);
        // As a double this literal is rounded up to 2^63, one more than the integer can hold, so
        // the comparison has to be strict for the cast to be defined.
        if (!(bytes < 9223372036854775807.0)) return std::nullopt;
        return static_cast<std::int64_t>(bytes);
    }
    return std::nullopt;
}

std::optional<json> CommandPreviewParsers::jsonObject(std::string_view text) {
    auto value = enclosed(text, '{', '}');
    if (!value || !value->is_object()) return std::nullopt;
    return value;
}

CommandPreview CommandPreviewParsers::dockerSystemDF(std::string_view output) {
    std::map<std::string, std::int64_t, std::less<>> byType;
    // One line describes one kind of data in a few hundred bytes; a longer one is no such line.
    constexpr std::size_t lineLimit = 64 * 1024;
    for (const std::string_view line : lines(output)) {
        // Notices and warnings between the JSON lines do not start with a brace and are skipped
        // without failing the preview.
        if (!line.starts_with('{') || line.size() > lineLimit) continue;
        const auto object = parsed(line);
        if (!object || !object->is_object()) continue;
        const std::string* type = string(*object, "Type");
        const std::string* reclaimable = string(*object, "Reclaimable");
        if (!type || !reclaimable) continue;
        // A type reported twice keeps its last readable size instead of being added up. A line
        // with an unreadable size leaves no entry, so if no line is readable the map stays empty
        // and the preview fails.
        if (const auto bytes = decimalBytes(*reclaimable)) byType.insert_or_assign(*type, *bytes);
    }
    if (byType.empty()) return CommandPreview::failed("Die Ausgabe von docker system df war nicht lesbar.");
    const auto value = [&](std::string_view type) {
        const auto found = byType.find(type);
        return found == byType.end() ? std::int64_t{0} : found->second;
    };
    // Only these two kinds enter the total, and a kind that was not reported counts 0. Images
    // appear in the sentence alone.
    const std::int64_t bytes = saturatingAdd(value("Containers"), value("Build Cache"));
    return {bytes, true, std::nullopt,
            "Gestoppte Container und Build-Cache: bis zu " + formattedBytes(bytes) +
                ", dazu Images ohne Namen. Ungenutzte Images mit Namen (" + formattedBytes(value("Images")) +
                ") und Volumes bleiben erhalten.",
            std::nullopt};
}

CommandPreview CommandPreviewParsers::brewCleanupDryRun(std::string_view output) {
    std::int64_t items = 0;
    std::int64_t total = 0;
    std::optional<std::int64_t> stated;
    for (const std::string_view line : lines(output)) {
        if (line.starts_with("Would remove:")) {
            // Counted before the size is looked for, so an entry without a size in parentheses
            // still shows up in the number of items.
            ++items;
            const auto open = line.rfind('(');
            if (!line.ends_with(')') || open == std::string_view::npos) continue;
            // "(1.2MB)" or "(42 files, 3.4MB)": the size is the last piece.
            const std::string_view inside = line.substr(open + 1, line.size() - open - 2);
            // For "(42 files, 3.4MB)" the last piece is " 3.4MB"; decimalBytes trims the blank and
            // gives 3,400,000. An unreadable piece adds 0.
            const auto pieces = TextSplit::pieces(inside, ',', TextSplit::Empty::dropped);
            const std::string_view last = pieces.empty() ? std::string_view() : pieces.back();
            total = saturatingAdd(total, decimalBytes(last).value_or(0));
        } else if (line.find("would free approximately") != std::string_view::npos) {
            constexpr std::string_view before = "approximately ";
            const auto from = line.find(before);
            const auto to = line.find(" of disk space");
            // The end marker must not come before the amount starts, or the unsigned length would
            // wrap.
            if (from != std::string_view::npos && to != std::string_view::npos && to >= from + before.size())
                stated = decimalBytes(line.substr(from + before.size(), to - from - before.size()));
        }
    }
    if (items == 0) return measured(0, 0, "Homebrew hat nichts aufzuräumen.");
    // The amount stated by brew takes precedence; the sum of the single lines is used when none
    // was stated or it could not be read.
    const std::int64_t bytes = stated.value_or(total);
    const std::string versions =
        items == 1 ? "1 alte Version oder Download" : std::to_string(items) + " alte Versionen und Downloads";
    return measured(bytes, items, versions + ", zusammen etwa " + formattedBytes(bytes) + ".");
}

CommandPreview CommandPreviewParsers::simctlUnavailable(std::string_view output) {
    const auto all = devices(output);
    if (!all) return CommandPreview::failed("Die Simulatorliste war nicht lesbar.");
    std::int64_t kept = 0;
    std::int64_t bytes = 0;
    for (const json& device : *all) {
        const auto available = device.find("isAvailable");
        // Only an explicit isAvailable of false counts as orphaned; a missing or non-boolean value
        // leaves the device out.
        if (available == device.end() || !available->is_boolean() || available->get<bool>()) continue;
        ++kept;
        bytes = saturatingAdd(bytes, count(device, "dataPathSize"));
    }
    if (kept == 0) return measured(0, 0, "Es gibt keine verwaisten Simulatoren.");
    return measured(bytes, kept,
                    simulators(kept) + " ohne installierte Laufzeit, zusammen " + formattedBytes(bytes) +
                        ".");
}

CommandAction::ParsePreview CommandPreviewParsers::simctlIdle(std::vector<std::string> udids, int days,
                                                              Clock::time_point now) {
    // The cutoff is fixed when the closure is made, not when the output arrives, and the
    // identifiers are moved in, so the closure does not depend on the caller's data.
    return [udids = std::move(udids), cutoff = now - std::chrono::days(days)](const std::string& output) {
        const auto all = devices(output);
        if (!all) return CommandPreview::failed("Die Simulatorliste war nicht lesbar.");
        std::int64_t present = 0;
        std::int64_t bytes = 0;
        for (const json& device : *all) {
            const std::string* udid = string(device, "udid");
            if (!udid || std::find(udids.begin(), udids.end(), *udid) == udids.end()) continue;
            const std::string* state = string(device, "state");
            const std::string* lastUsed = string(device, "lastUsedAt");
            const auto used = lastUsed ? internetDate(*lastUsed) : std::nullopt;
            // A single device in use ends the whole preview, not just its own share. The cutoff
            // itself counts as recent: with 30 days and a `now` of 30 June 12:00 UTC, use at
            // exactly 31 May 12:00 UTC fails.
            if ((state && *state == "Booted") || (used && *used >= cutoff)) {
                const std::string* name = string(device, "name");
                return CommandPreview::failed((name ? *name : std::string("Ein Simulator")) +
                                              " wurde inzwischen genutzt. Öffne die Wartung erneut, damit "
                                              "er nicht gelöscht wird.");
            }
            ++present;
            bytes = saturatingAdd(bytes,
                                  saturatingAdd(count(device, "dataPathSize"), count(device, "logPathSize")));
        }
        if (present == 0) return measured(0, 0, "Diese Simulatoren gibt es nicht mehr.");
        return measured(bytes, present, simulators(present) + ", zusammen " + formattedBytes(bytes) + ".");
    };
}

CommandAction::ParsePreview CommandPreviewParsers::simctlRuntime(std::string uuid) {
    return [uuid = std::move(uuid)](const std::string& output) {
        const auto object = jsonObject(output);
        if (!object) return CommandPreview::failed("Die Liste der Simulator-Laufzeiten war nicht lesbar.");
        // The object is keyed by runtime identifier. A missing key is a measured zero, not a
        // failure, since a removed runtime leaves nothing to free.
        const auto entry = object->find(uuid);
        if (entry == object->end() || !entry->is_object())
            return measured(0, 0, "Diese Laufzeit ist nicht mehr installiert.");
        const auto deletable = entry->find("deletable");
        // Blocks only on an explicit false; a missing "deletable" field lets the measurement go
        // on.
        if (deletable != entry->end() && deletable->is_boolean() && !deletable->get<bool>())
            return CommandPreview::failed(
                "macOS lässt diese Laufzeit nicht löschen; sie gehört zu Xcode selbst.");
        const std::int64_t bytes = count(*entry, "sizeBytes");
        return measured(bytes, 1, "Gibt etwa " + formattedBytes(bytes) + " frei.");
    };
}

CommandPreview CommandPreviewParsers::tartOCIList(std::string_view output) {
    const auto list = enclosed(output, '[', ']');
    if (!list || !list->is_array()) return CommandPreview::failed("Die Ausgabe von tart war nicht lesbar.");
    // Both vectors hold pointers into `list`, which therefore has to stay alive and unchanged
    // until the sum is done.
    std::vector<const json*> byDigest;
    std::vector<const json*> all;
    for (const json& entry : *list) {
        if (!entry.is_object()) return CommandPreview::failed("Die Ausgabe von tart war nicht lesbar.");
        all.push_back(&entry);
        // Tart lists a cached template under its tag and under its digest; the digest entry is the
        // stored copy, so counting both would count it twice.
        if (const std::string* name = string(entry, "Name");
            name && name->find("@sha256:") != std::string::npos)
            byDigest.push_back(&entry);
    }
    if (all.empty()) return measured(0, 0, "Der Cache von tart ist leer.");
    // Once any entry carries a digest, entries without one are ignored. A 25 GB template listed by
    // tag and by digest thus counts as 25,000,000,000 bytes and one item.
    const auto& entries = byDigest.empty() ? all : byDigest;
    std::int64_t bytes = 0;
    for (const json* entry : entries) {
        const std::int64_t gigabytes = count(*entry, "Size");
        // Checked before multiplying, because signed overflow is undefined: up to 9,223,372,036
        // gigabytes fit, and larger figures become the maximum.
        const std::int64_t size = gigabytes > maxBytes / 1'000'000'000 ? maxBytes : gigabytes * 1'000'000'000;
        bytes = saturatingAdd(bytes, size);
    }
    const auto number = static_cast<std::int64_t>(entries.size());
    const std::string templates = number == 1 ? "1 Vorlage" : std::to_string(number) + " Vorlagen";
    return measured(bytes, number, templates + " im Cache, zusammen etwa " + formattedBytes(bytes) + ".",
                    /*upperBound=*/true);
}

std::string CommandPreviewParsers::explainFailure(std::string_view output) {
    // Searched in the whole output, since the telling message need not be on the first line, which
    // is all the general text below shows.
    for (const std::string_view sign : {"Cannot connect to the Docker daemon", "docker daemon is not running",
                                        "failed to connect to the docker API"})
        if (output.find(sign) != std::string_view::npos)
            return "Docker läuft nicht. Starte Docker, um den Gewinn zu messen.";
    const auto all = lines(output);
    if (all.empty()) return "Die Vorschau ist fehlgeschlagen.";
    // A tool may print one endless line; the page shows a readable start of it.
    constexpr std::size_t shown = 1000;
    std::string_view line = all.front();
    if (line.size() <= shown) return "Die Vorschau ist fehlgeschlagen: " + std::string(line);
    std::size_t cut = shown;
    // line[cut] is the first byte left out. While it is a UTF-8 continuation byte, the cut would
    // split a character, so it moves back: a three-byte character at 998 to 1000 moves the cut to
    // 998 and is dropped whole.
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
        --cut;
    return "Die Vorschau ist fehlgeschlagen: " + std::string(line.substr(0, cut)) + "…";
}

} // namespace kestrane
