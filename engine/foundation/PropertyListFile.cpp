/*
 * Reads property lists from files or bytes and gives typed access to the library's node tree.
 * Bytes from a size-limited read go through PropertyListBytes::parse, and what it turns down is
 * tried as OpenStep text. A Document shares ownership of the tree, while a Value is only a pointer
 * to a node inside it, so a Document must outlive the values taken from it. The typed accessors
 * check the node's type first and give nothing for another type, and the text and data they return
 * are copies that may outlive the tree.
 */
#include "engine/foundation/PropertyListFile.h"

#include "engine/foundation/BoundedFile.h"
#include "engine/foundation/PropertyListBytes.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <plist/plist.h>

namespace kestrane {

namespace {

std::optional<std::string> contents(const std::string& file, bool followLink, std::size_t limit) {
    return BoundedFile::read(file, followLink, limit).bytes;
}

plist_t node(void* value) {
    return static_cast<plist_t>(value);
}

} // namespace

bool PropertyListFile::Value::isDictionary() const {
    return plist_get_node_type(node(node_)) == PLIST_DICT;
}

bool PropertyListFile::Value::isArray() const {
    return plist_get_node_type(node(node_)) == PLIST_ARRAY;
}

std::optional<std::string> PropertyListFile::Value::string() const {
    return PropertyListBytes::string(node_);
}

std::optional<std::string> PropertyListFile::Value::data() const {
    if (plist_get_node_type(node(node_)) != PLIST_DATA) return std::nullopt;
    char* bytes = nullptr;
    uint64_t length = 0;
    // The library hands out an allocated copy, which is freed below once its bytes are in the
    // result. Empty data gives an empty string, not nullopt, which is kept for nodes of another
    // type.
    plist_get_data_val(node(node_), &bytes, &length);
    std::string result(bytes ? bytes : "", bytes ? static_cast<std::size_t>(length) : 0);
    std::free(bytes);
    return result;
}

std::optional<bool> PropertyListFile::Value::boolean() const {
    if (plist_get_node_type(node(node_)) != PLIST_BOOLEAN) return std::nullopt;
    uint8_t value = 0;
    plist_get_bool_val(node(node_), &value);
    return value != 0;
}

std::optional<std::int64_t> PropertyListFile::Value::integer() const {
    const plist_type type = plist_get_node_type(node(node_));
    if (type == PLIST_UINT) {
        // Negative integers are stored in two's complement.
        uint64_t value = 0;
        plist_get_uint_val(node(node_), &value);
        // The cast restores the sign: a stored 0xFFFFFFFFFFFFFFFF comes back as -1.
        return static_cast<std::int64_t>(value);
    }
    if (type != PLIST_REAL) return std::nullopt;
    double value = 0;
    plist_get_real_val(node(node_), &value);
    // A real number outside the integers' range, or no number at all, gives no integer.
    if (!(value > -9.2e18 && value < 9.2e18)) return std::nullopt;
    // Cuts toward zero: 2.9 gives 2 and -2.9 gives -2. The bound above lies just inside 2^63,
    // about 9.223e18, beyond which this cast is undefined; NaN fails both comparisons and is
    // turned away with the rest.
    return static_cast<std::int64_t>(value);
}

std::optional<PropertyListFile::Date> PropertyListFile::Value::date() const {
    if (plist_get_node_type(node(node_)) != PLIST_DATE) return std::nullopt;
    // The library keeps a date as double seconds since 1 January 2001, 00:00 UTC, but hands it out
    // only cut to 32 bits; its binary form carries the double whole.
    const std::unique_ptr<void, void (*)(plist_t)> alone(plist_copy(node(node_)), plist_free);
    // Written from a copy that has no parent, the binary list holds this date as its only object,
    // so the object starts right behind the eight-byte header.
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(alone.get(), &bytes, &length);
    // Takes the buffer before the checks, so that the early returns free it too.
    const std::unique_ptr<char, void (*)(void*)> owner(bytes, std::free);
    // A lone date: the header, the date object (its marker and eight bytes), one offset, the trailer.
    constexpr uint32_t dateAt = 8;
    if (!bytes || length < dateAt + 9 || static_cast<unsigned char>(bytes[dateAt]) != 0x33)
        return std::nullopt;
    // The eight bytes are stored big-endian. Shifting them in one by one gives the right bits on a
    // machine of either byte order, and memcpy then reads those bits as a double.
    std::uint64_t bits = 0;
    for (uint32_t i = 1; i <= 8; ++i)
        bits = (bits << 8) | static_cast<unsigned char>(bytes[dateAt + i]);
    double seconds = 0;
    static_assert(sizeof seconds == sizeof bits);
    std::memcpy(&seconds, &bits, sizeof seconds);
    // Within some 290,000 years of 2001 the microseconds fit in 64 bits.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 9.0e12) return std::nullopt;
    // Seconds from 1 January 1970 to 1 January 2001: 11323 days of 86400 seconds. A stored 0.5
    // thus becomes 978307200.5 seconds after 1970. At the limit of 9.0e12 the product is 9.0e18
    // microseconds, which leaves room to add this offset.
    constexpr std::chrono::seconds referenceDate{978307200};
    return Date(referenceDate) + std::chrono::microseconds(std::llround(seconds * 1e6));
}

std::optional<PropertyListFile::Value> PropertyListFile::Value::operator[](const char* key) const {
    if (!isDictionary()) return std::nullopt;
    // The item still belongs to the dictionary, so it is wrapped without being freed.
    const plist_t item = plist_dict_get_item(node(node_), key);
    if (!item) return std::nullopt;
    return Value(item);
}

std::vector<std::pair<std::string, PropertyListFile::Value>> PropertyListFile::Value::entries() const {
    std::vector<std::pair<std::string, Value>> result;
    if (!isDictionary()) return result;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(node(node_), &iterator);
    if (!iterator) return result;
    while (true) {
        char* key = nullptr;
        plist_t item = nullptr;
        // The library allocates the key for the caller but only lends the item. A null item marks
        // the end; the key is freed on both ways out, after emplace_back has copied it.
        plist_dict_next_item(node(node_), iterator, &key, &item);
        if (!item) {
            std::free(key);
            break;
        }
        if (key) result.emplace_back(key, Value(item));
        std::free(key);
    }
    std::free(iterator);
    return result;
}

// Gives an empty list for a node that is no array as well as for an empty array; isArray tells
// them apart.
std::vector<PropertyListFile::Value> PropertyListFile::Value::elements() const {
    std::vector<Value> result;
    if (!isArray()) return result;
    const uint32_t count = plist_array_get_size(node(node_));
    result.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        if (const plist_t item = plist_array_get_item(node(node_), i)) result.push_back(Value(item));
    return result;
}

std::optional<PropertyListFile::Document> PropertyListFile::read(const std::string& file, std::size_t limit) {
    // Follows a symbolic link at the path, with the caller's size limit; string and entries below
    // do not follow one and use the fixed limit.
    const std::optional<std::string> data = contents(file, true, limit);
    if (!data) return std::nullopt;
    return parse(*data);
}

std::optional<PropertyListFile::Document> PropertyListFile::parse(std::string_view bytes) {
    // PropertyListBytes::parse has the same bounds, but its nullptr would send such input on to
    // parseOpenStep, so it is stopped here.
    if (bytes.empty() || bytes.size() > UINT32_MAX) return std::nullopt;
    const plist_t root = PropertyListBytes::parse(bytes);
    if (!root) return parseOpenStep(bytes);
    // The deleter runs when the last copy of the Document goes, and frees the whole tree with the
    // nodes that values point to.
    return Document(std::shared_ptr<void>(root, [](void* value) { plist_free(node(value)); }));
}

std::optional<std::string> PropertyListFile::string(const std::string& file, const char* key) {
    const std::optional<std::string> data = contents(file, false, largestFile);
    if (!data) return std::nullopt;
    return stringIn(*data, key);
}

std::optional<std::string> PropertyListFile::stringIn(std::string_view bytes, const char* key) {
    const std::optional<Document> document = parse(bytes);
    if (!document) return std::nullopt;
    // A root that is no dictionary, a missing key and a value that is no string all end in
    // nullopt, just as unreadable bytes do.
    const std::optional<Value> value = document->root()[key];
    return value ? value->string() : std::nullopt;
}

std::map<std::string, std::optional<std::string>> PropertyListFile::entries(const std::string& file) {
    std::map<std::string, std::optional<std::string>> found;
    const std::optional<std::string> data = contents(file, false, largestFile);
    if (!data) return found;
    const std::optional<Document> document = parse(*data);
    if (!document) return found;
    // A key whose value is no string is kept with nullopt, so callers can tell it from an absent
    // key. Of duplicate keys the first one stays, as emplace does not overwrite.
    for (const auto& [key, value] : document->root().entries())
        found.emplace(key, value.string());
    return found;
}

} // namespace kestrane
