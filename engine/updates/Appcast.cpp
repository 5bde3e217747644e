/*
 * Turns an appcast document into items and selects the newest one that suits a given system
 * version. parse() checks the encoding, lets pugixml build a tree and has walk() replay that tree
 * as start, text and end events to a Collector, which assembles the items. latest() then filters
 * those items with isEligible() and compares their versions. Unreadable documents surface as an
 * AppcastError carrying a line number and a German reason.
 */
#include "engine/updates/Appcast.h"

#include "engine/foundation/UnicodeText.h"
#include "engine/foundation/VersionComparator.h"
#include "engine/updates/AppcastError.h"
#include "engine/updates/WebAddress.h"

#include <algorithm>
#include <pugixml.hpp>
#include <unicode/utf8.h>

namespace kestrane {

namespace {

// Blank text becomes absent, so callers need to test only for presence.
std::optional<std::string> clean(std::string_view text) {
    std::string trimmed = UnicodeText::trimmed(text);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

long long lineAt(std::string_view body, std::size_t offset) {
    offset = std::min(offset, body.size());
    return 1 + std::count(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(offset), '\n');
}

std::string reasonFor(pugi::xml_parse_status status) {
    switch (status) {
    case pugi::status_out_of_memory:
        return "zu wenig Speicher";
    case pugi::status_unrecognized_tag:
        return "unbekanntes Tag";
    case pugi::status_bad_pi:
        return "fehlerhafte Verarbeitungsanweisung";
    case pugi::status_bad_comment:
        return "fehlerhafter Kommentar";
    case pugi::status_bad_cdata:
        return "fehlerhafter CDATA-Abschnitt";
    case pugi::status_bad_doctype:
        return "fehlerhafte Dokumenttypdeklaration";
    case pugi::status_bad_pcdata:
        return "fehlerhafter Text";
    case pugi::status_bad_start_element:
        return "fehlerhaftes Start-Tag";
    case pugi::status_bad_attribute:
        return "fehlerhaftes Attribut";
    case pugi::status_bad_end_element:
        return "fehlerhaftes End-Tag";
    case pugi::status_end_element_mismatch:
        return "End-Tag fehlt oder passt nicht zum Start-Tag";
    case pugi::status_no_document_element:
    case pugi::status_append_invalid_root:
        return "kein Wurzelelement";
    default:
        return "unbekannter Fehler";
    }
}

// Whether the body is UTF-8 by its own account: no UTF-16 or UTF-32 byte order and no
// declaration of Latin-1 (the other encodings the reader converts itself).
bool declaresUtf8(std::string_view body) {
    // Either byte can open a UTF-16 byte order mark and neither occurs in UTF-8. A UTF-8 mark
    // starts with 0xEF and passes.
    if (body.size() >= 2 &&
        (static_cast<unsigned char>(body[0]) == 0xFE || static_cast<unsigned char>(body[0]) == 0xFF))
        return false;
    // A zero byte among the first four points to UTF-16 or UTF-32, as in '<' 0 '?' 0. Without any
    // zero byte find() returns npos, which is far above 4.
    if (body.find('\0') < 4) return false;
    if (!body.starts_with("<?xml")) return true;
    // Lower-cased so that "ISO-8859-1" is recognised in any spelling. If "?>" is missing, the
    // whole body is searched.
    const std::string declaration = UnicodeText::lower(body.substr(0, body.find("?>")));
    return declaration.find("iso-8859-1") == std::string::npos &&
           declaration.find("latin1") == std::string::npos;
}

// The offset of the first byte that is not part of valid UTF-8, if any.
std::optional<std::size_t> firstInvalidUtf8(std::string_view body) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(body.data());
    const auto length = static_cast<int64_t>(body.size());
    int64_t index = 0;
    while (index < length) {
        // U8_NEXT moves the index past the sequence it reads, so the start is saved first to
        // report where a bad sequence begins.
        const int64_t start = index;
        UChar32 c = 0;
        U8_NEXT(bytes, index, length, c);
        if (c < 0) return static_cast<std::size_t>(start);
    }
    return std::nullopt;
}

// The handler of one parse: it receives the document's events in order and fills the items.
class Collector {
public:
    explicit Collector(std::optional<std::string> feed) : feed_(std::move(feed)) {}

    void start(const pugi::xml_node& element) {
        const std::string name = element.name();
        path_.push_back(name);
        // Clearing here and in end() keeps only the text since the last tag:
        // "<title>A<b>B</b>C</title>" gives the title "C".
        text_.clear();
        if (name == "item") {
            current_ = AppcastItem{};
        } else if (name == "enclosure" && parentIsItem() && current_) {
            const pugi::xml_attribute url = element.attribute("url");
            // With several enclosures in one item the last one decides the download address and
            // the system, while the version attributes below only fill gaps.
            current_->downloadURL = url ? link(url.value()) : std::nullopt;
            if (!current_->version) current_->version = attribute(element, "sparkle:version");
            if (!current_->shortVersion)
                current_->shortVersion = attribute(element, "sparkle:shortVersionString");
            current_->os = attribute(element, "sparkle:os");
        }
    }

    void characters(std::string_view data) { text_ += data; }

    void end() {
        const std::string name = path_.back();
        // Must run before the path is shortened, since parentIsItem() expects the closing element
        // to be last in it.
        finish(name);
        path_.pop_back();
        text_.clear();
    }

    // Callable only on an expiring collector, because it moves the items out.
    std::vector<AppcastItem> items() && { return std::move(items_); }

private:
    // Restricts fields to direct children of an item. An enclosure inside item/sparkle:deltas has
    // another parent and so cannot replace the main download.
    bool parentIsItem() const { return path_.size() >= 2 && path_[path_.size() - 2] == "item"; }

    std::optional<std::string> link(std::string_view text) const { return WebAddress::resolved(text, feed_); }

    static std::optional<std::string> attribute(const pugi::xml_node& element, const char* name) {
        const pugi::xml_attribute found = element.attribute(name);
        return found ? clean(found.value()) : std::nullopt;
    }

    void finish(const std::string& name) {
        // Outside an item nothing is recorded, which keeps the channel's own title out of the
        // results.
        if (!current_) return;
        if (name == "item") {
            items_.push_back(std::move(*current_));
            current_.reset();
            return;
        }
        if (!parentIsItem()) return;
        const std::optional<std::string> value = clean(text_);
        AppcastItem& item = *current_;
        if (name == "title") {
            item.title = value;
        } else if (name == "sparkle:version") {
            // A non-empty element overrides the enclosure's attribute in either order: it
            // overwrites an earlier attribute, and a later attribute finds the field taken.
            if (value) item.version = value;
        } else if (name == "sparkle:shortVersionString") {
            if (value) item.shortVersion = value;
        } else if (name == "sparkle:minimumSystemVersion") {
            item.minimumSystemVersion = value;
        } else if (name == "sparkle:maximumSystemVersion") {
            item.maximumSystemVersion = value;
        } else if (name == "sparkle:channel") {
            item.channel = value;
        } else if (name == "sparkle:releaseNotesLink" || name == "sparkle:fullReleaseNotesLink") {
            // The first link that resolves wins, whichever of the two elements it comes from.
            if (!item.releaseNotesURL && value) item.releaseNotesURL = link(*value);
        }
    }

    std::vector<AppcastItem> items_;
    // Holds a value only between the start and the end of an item.
    std::optional<AppcastItem> current_;
    std::vector<std::string> path_;
    std::string text_;
    std::optional<std::string> feed_;
};

// Hands the document's nodes to the collector in document order, without recursion (a hostile
// feed may nest deeply).
void walk(const pugi::xml_document& document, Collector& collector) {
    pugi::xml_node node = document.first_child();
    while (node) {
        const pugi::xml_node_type type = node.type();
        if (type == pugi::node_element) {
            collector.start(node);
            // An element with children stays open; its end() follows in the climbing loop below,
            // once its last child is done. A childless element is closed at once.
            if (node.first_child()) {
                node = node.first_child();
                continue;
            }
            collector.end();
        } else if (type == pugi::node_pcdata || type == pugi::node_cdata) {
            collector.characters(node.value());
        }
        // Climbs until a node has a following sibling, closing each parent on the way. For
        // "<item><title>A</title></item>" the text A leads up to title, which is closed, then to
        // item, which is closed, and the walk stops at the document node. Each start() is thus
        // paired with one end().
        while (node && !node.next_sibling()) {
            node = node.parent();
            if (!node || node.type() == pugi::node_document) return;
            collector.end();
        }
        node = node.next_sibling();
    }
}

} // namespace

const std::set<std::string>& Appcast::stableChannels() {
    static const std::set<std::string> channels{"stable"};
    return channels;
}

std::vector<AppcastItem> Appcast::parse(std::string_view body, const std::optional<std::string>& feed) {
    // Checked on the raw body before parsing, so the reported line refers to the bytes as
    // received.
    if (declaresUtf8(body))
        if (const std::optional<std::size_t> invalid = firstInvalidUtf8(body))
            throw AppcastError(lineAt(body, *invalid), "ungültige UTF-8-Zeichenfolge");
    pugi::xml_document document;
    // The default options leave the DTD unread and expand only the predefined entities and
    // character references.
    const pugi::xml_parse_result result =
        document.load_buffer(body.data(), body.size(), pugi::parse_default, pugi::encoding_auto);
    if (!result)
        throw AppcastError(lineAt(body, static_cast<std::size_t>(result.offset)), reasonFor(result.status));
    Collector collector(feed);
    walk(document, collector);
    return std::move(collector).items();
}

bool Appcast::isEligible(const AppcastItem& item, const std::string& systemVersion) {
    using Order = VersionComparator::Order;
    // Without either version there is nothing for latest() to compare.
    if (!item.version && !item.shortVersion) return false;
    // An item that names no channel is accepted like a stable one.
    if (item.channel && !stableChannels().contains(UnicodeText::lower(*item.channel))) return false;
    if (item.version && VersionComparator::isPrerelease(*item.version)) return false;
    if (item.shortVersion && VersionComparator::isPrerelease(*item.shortVersion)) return false;
    if (item.os && UnicodeText::lower(*item.os) != "macos") return false;
    // Both limits are inclusive. A minimum of "14.0" on system "13.5" compares as descending and
    // excludes the item; an equal version passes.
    if (item.minimumSystemVersion &&
        VersionComparator::compare(*item.minimumSystemVersion, systemVersion) == Order::descending)
        return false;
    if (item.maximumSystemVersion &&
        VersionComparator::compare(*item.maximumSystemVersion, systemVersion) == Order::ascending)
        return false;
    return true;
}

std::optional<AppcastItem> Appcast::latest(const std::vector<AppcastItem>& items,
                                           const std::string& systemVersion) {
    const auto key = [](const AppcastItem& item) {
        // The build version takes precedence over the short one. The empty string is not reached
        // here, because only items that passed isEligible() are compared.
        return item.version.value_or(item.shortVersion.value_or(""));
    };
    std::optional<AppcastItem> candidate;
    for (const AppcastItem& item : items) {
        if (!isEligible(item, systemVersion)) continue;
        // The feed need not be sorted. Only a strictly newer item replaces the candidate, so among
        // equal versions the one listed first stays.
        if (!candidate ||
            VersionComparator::compare(key(*candidate), key(item)) == VersionComparator::Order::ascending)
            candidate = item;
    }
    return candidate;
}

} // namespace kestrane
