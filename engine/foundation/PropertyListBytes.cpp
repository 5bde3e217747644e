#include "engine/foundation/PropertyListBytes.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <plist/plist.h>
#include <unicode/unistr.h>
#include <utility>
#include <vector>

namespace kestrane {

namespace {

// The last 32 bytes of a binary list: widths of offsets and references, the number of objects,
// the top object and where the offset table starts.
constexpr std::size_t trailerSize = 32;
constexpr std::size_t headerSize = 8;

std::uint64_t bigEndian(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// UTF-16 after its mark as UTF-8; a lone surrogate becomes U+FFFD, as the system's strings keep
// such a file readable.
std::optional<std::string> utf8OfUtf16(std::string_view units, bool bigEndianOrder) {
    if (units.size() % 2 != 0 || units.size() / 2 > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
    std::u16string text(units.size() / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto first = static_cast<unsigned char>(units[2 * i]);
        const auto second = static_cast<unsigned char>(units[2 * i + 1]);
        text[i] = static_cast<char16_t>(bigEndianOrder ? (first << 8) | second : (second << 8) | first);
    }
    std::string out;
    icu::UnicodeString(text.data(), static_cast<std::int32_t>(text.size())).toUTF8String(out);
    return out;
}

// Walks a binary list's object graph without recursion. Every object is looked at once: its
// nesting height and the number of values it becomes once shared containers are copied are kept.
class BinaryWalk {
public:
    explicit BinaryWalk(std::string_view bytes) : bytes_(bytes) {}

    bool isSafe() {
        if (bytes_.size() < headerSize + trailerSize ||
            bytes_.size() > std::numeric_limits<std::uint32_t>::max())
            return false;
        const std::size_t trailer = bytes_.size() - trailerSize;
        offsetWidth_ = static_cast<unsigned char>(bytes_[trailer + 6]);
        refWidth_ = static_cast<unsigned char>(bytes_[trailer + 7]);
        const std::uint64_t objects = bigEndian(bytes_, trailer + 8, 8);
        const std::uint64_t top = bigEndian(bytes_, trailer + 16, 8);
        tableAt_ = bigEndian(bytes_, trailer + 24, 8);
        if (offsetWidth_ < 1 || offsetWidth_ > 8 || refWidth_ < 1 || refWidth_ > 8) return false;
        if (objects == 0 || top >= objects || tableAt_ < headerSize + 1 || tableAt_ > trailer ||
            objects > (trailer - tableAt_) / offsetWidth_)
            return false;
        // Each value the library builds comes from at least one byte of the file.
        largestCopies_ = bytes_.size();
        height_.assign(static_cast<std::size_t>(objects), unvisited);
        copies_.assign(static_cast<std::size_t>(objects), 0);
        nulText_.assign(static_cast<std::size_t>(objects), false);
        return walk(top);
    }

private:
    static constexpr std::uint16_t unvisited = 0xFFFF;
    static constexpr std::uint16_t open = 0xFFFE;

    // A container on the path being walked.
    struct Frame {
        std::uint64_t object;
        std::size_t refsAt;
        std::uint64_t refs;
        std::uint64_t keys; // a dictionary's references begin with those of its keys
        std::uint64_t next = 0;
        std::uint16_t height = 0;
        std::uint64_t copies = 1;
    };

    // Where object `index` starts; nothing when the table points outside the objects.
    std::optional<std::size_t> offsetOf(std::uint64_t index) const {
        const std::uint64_t at =
            bigEndian(bytes_, static_cast<std::size_t>(tableAt_ + index * offsetWidth_), offsetWidth_);
        if (at < headerSize || at >= tableAt_) return std::nullopt;
        return static_cast<std::size_t>(at);
    }

    // The count in the marker of the object at `at` (or in the integer after it) and where its
    // contents start; nothing when that integer runs past the objects or is none.
    std::optional<std::pair<std::uint64_t, std::size_t>> lengthAt(std::size_t at) const {
        std::uint64_t count = static_cast<unsigned char>(bytes_[at]) & 0x0F;
        std::size_t contentsAt = at + 1;
        if (count == 0x0F) {
            if (contentsAt >= tableAt_) return std::nullopt;
            const auto sizeMarker = static_cast<unsigned char>(bytes_[contentsAt]);
            const std::size_t width = std::size_t{1} << (sizeMarker & 0x0F);
            if ((sizeMarker >> 4) != 0x1 || width > 8 || contentsAt + 1 + width > tableAt_)
                return std::nullopt;
            count = bigEndian(bytes_, contentsAt + 1, width);
            contentsAt += 1 + width;
        }
        return std::pair{count, contentsAt};
    }

    // The object at `at` as a frame when it is a container; `malformed` when its count or its
    // references run past the objects.
    std::optional<Frame> containerAt(std::uint64_t object, std::size_t at, bool& malformed) const {
        const auto marker = static_cast<unsigned char>(bytes_[at]);
        const unsigned kind = marker >> 4;
        // Arrays, ordered sets, sets and dictionaries hold references.
        if (kind < 0xA || kind > 0xD) return std::nullopt;
        const auto length = lengthAt(at);
        malformed = !length;
        if (malformed) return std::nullopt;
        const auto [count, refsAt] = *length;
        const std::uint64_t room = (tableAt_ - refsAt) / refWidth_;
        const std::uint64_t refs = kind == 0xD ? 2 * count : count;
        malformed = count > room || refs > room;
        if (malformed) return std::nullopt;
        return Frame{object, refsAt, refs, kind == 0xD ? count : 0};
    }

    // Whether the object at `at` is UTF-16 text holding U+0000: the library's key reader ends the
    // process on a key whose text holds a NUL (a string value is read otherwise). Text that runs
    // past the objects is the library's to refuse.
    bool holdsNulUnit(std::size_t at) const {
        if (static_cast<unsigned char>(bytes_[at]) >> 4 != 0x6) return false;
        const auto length = lengthAt(at);
        if (!length) return false;
        const auto [count, unitsAt] = *length;
        if (count > (tableAt_ - unitsAt) / 2) return false;
        for (std::uint64_t i = 0; i < count; ++i)
            if (bytes_[unitsAt + 2 * i] == '\0' && bytes_[unitsAt + 2 * i + 1] == '\0') return true;
        return false;
    }

    bool walk(std::uint64_t top) {
        std::vector<Frame> path;
        // Takes in an object reached from the path's last container (or the top object).
        const auto enter = [&](std::uint64_t object) {
            Frame* parent = path.empty() ? nullptr : &path.back();
            const auto depth = static_cast<int>(path.size());
            const std::uint16_t seen = height_[object];
            if (seen == open) return false; // a container inside itself
            if (seen == unvisited) {
                const auto at = offsetOf(object);
                if (!at) return false;
                bool malformed = false;
                auto frame = containerAt(object, *at, malformed);
                if (malformed) return false;
                if (frame) {
                    if (depth + 1 > PropertyListBytes::deepestNesting) return false;
                    height_[object] = open;
                    path.push_back(*frame);
                    return true;
                }
                height_[object] = 0;
                copies_[object] = 1;
                nulText_[object] = holdsNulUnit(*at);
            }
            if (depth + height_[object] > PropertyListBytes::deepestNesting) return false;
            if (parent) {
                parent->height = std::max<std::uint16_t>(parent->height, height_[object] + 1);
                parent->copies += copies_[object];
                if (parent->copies > largestCopies_) return false;
            }
            return true;
        };
        if (!enter(top)) return false;
        while (!path.empty()) {
            Frame& frame = path.back();
            if (frame.next < frame.refs) {
                const std::uint64_t child = bigEndian(
                    bytes_, static_cast<std::size_t>(frame.refsAt + frame.next * refWidth_), refWidth_);
                const bool key = frame.next < frame.keys;
                ++frame.next;
                if (child >= height_.size() || !enter(child) || (key && nulText_[child])) return false;
                continue;
            }
            const Frame done = frame;
            path.pop_back();
            height_[done.object] = done.height;
            copies_[done.object] = static_cast<std::uint32_t>(done.copies);
            if (!path.empty()) {
                path.back().height = std::max<std::uint16_t>(path.back().height, done.height + 1);
                path.back().copies += done.copies;
                if (path.back().copies > largestCopies_) return false;
            }
        }
        return true;
    }

    std::string_view bytes_;
    std::size_t offsetWidth_ = 0;
    std::size_t refWidth_ = 0;
    std::uint64_t tableAt_ = 0;
    std::uint64_t largestCopies_ = 0;
    // Per object: its nesting height once walked (0 for a value that holds none), or a mark.
    std::vector<std::uint16_t> height_;
    // Per walked object: the values it becomes with every shared container copied.
    std::vector<std::uint32_t> copies_;
    // Per walked object: UTF-16 text holding U+0000, which no key may be.
    std::vector<bool> nulText_;
};

} // namespace

std::optional<std::string> PropertyListBytes::text(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE")) return utf8OfUtf16(bytes.substr(2), false);
    if (bytes.starts_with("\xFE\xFF")) return utf8OfUtf16(bytes.substr(2), true);
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    return std::string(bytes);
}

std::optional<std::string> PropertyListBytes::string(void* node) {
    if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
    std::uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    if (!text) return std::nullopt;
    const std::string_view value(text, static_cast<std::size_t>(length));
    if (value.find('\0') != std::string_view::npos) return std::nullopt;
    return std::string(value);
}

bool PropertyListBytes::isSafeBinary(std::string_view bytes) {
    return BinaryWalk(bytes).isSafe();
}

bool PropertyListBytes::isShallowXML(std::string_view text) {
    // The plist element and a value's own element come on top of the containers' nesting.
    constexpr int deepestElements = deepestNesting + 2;
    int depth = 0;
    std::size_t at = 0;
    const auto skipPast = [&](std::string_view end) {
        const std::size_t found = text.find(end, at);
        if (found == std::string_view::npos) return false;
        at = found + end.size();
        return true;
    };
    while ((at = text.find('<', at)) != std::string_view::npos) {
        const std::string_view rest = text.substr(at);
        if (rest.starts_with("<!--")) {
            if (!skipPast("-->")) return false;
        } else if (rest.starts_with("<![CDATA[")) {
            if (!skipPast("]]>")) return false;
        } else if (rest.starts_with("<?")) {
            if (!skipPast("?>")) return false;
        } else if (rest.starts_with("<!")) {
            // A document type, before any element, ended where the library ends one: at the first
            // "]>" when a "[" comes before its first ">", else at that ">", quotes not minded.
            // Anything else behind "<!" is no part of a property list.
            const std::size_t close = text.find('>', at);
            if (depth > 0 || !rest.starts_with("<!DOCTYPE") || close == std::string_view::npos) return false;
            if (text.substr(at, close - at).find('[') != std::string_view::npos) {
                if (!skipPast("]>")) return false;
            } else {
                at = close + 1;
            }
        } else if (rest.starts_with("</")) {
            // Never below the top: closings the library reads past (in a document type's quotes,
            // say) must not make room for deeper elements.
            depth = std::max(depth - 1, 0);
            if (!skipPast(">")) return false;
        } else {
            // An element's start tag, read past quoted attribute values.
            char quote = 0;
            for (++at; at < text.size(); ++at) {
                const char c = text[at];
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            if (at >= text.size()) return false;
            if (text[at - 1] != '/' && ++depth > deepestElements) return false;
            ++at;
        }
    }
    return true;
}

void* PropertyListBytes::parse(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) return nullptr;
    plist_t root = nullptr;
    if (plist_is_binary(bytes.data(), static_cast<std::uint32_t>(bytes.size()))) {
        if (isSafeBinary(bytes))
            plist_from_bin(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
        return root;
    }
    const std::optional<std::string> xml = text(bytes);
    if (!xml || xml->empty() || !isShallowXML(*xml)) return nullptr;
    plist_from_xml(xml->data(), static_cast<std::uint32_t>(xml->size()), &root);
    return root;
}

} // namespace kestrane
