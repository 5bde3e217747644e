#include "engine/foundation/PropertyListFile.h"

#include "engine/foundation/ReadableError.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace kestrane {

namespace {

std::string errnoText(int number) {
    return readableErrorText(std::error_code(number, std::generic_category()));
}

std::optional<std::string> contents(const std::string& file, bool followLink, std::size_t limit) {
    return PropertyListFile::readBytes(file, followLink, limit).bytes;
}

plist_t node(void* value) {
    return static_cast<plist_t>(value);
}

std::optional<std::string> stringOf(plist_t value) {
    if (!value || plist_get_node_type(value) != PLIST_STRING) return std::nullopt;
    char* text = nullptr;
    plist_get_string_val(value, &text);
    if (!text) return std::nullopt;
    std::string result(text);
    std::free(text);
    return result;
}

} // namespace

PropertyListFile::Contents PropertyListFile::readBytes(const std::filesystem::path& file,
                                                       bool followFinalLink, std::size_t limit) {
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followFinalLink ? 0 : O_NOFOLLOW);
    const int fd = ::open(file.c_str(), flags);
    if (fd < 0) return {std::nullopt, errnoText(errno)};
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) return {std::nullopt, errnoText(errno)};
    if (S_ISDIR(info.st_mode)) return {std::nullopt, errnoText(EISDIR)};
    if (!S_ISREG(info.st_mode)) return {std::nullopt, "Das Objekt ist keine gewöhnliche Datei."};
    if (static_cast<std::uint64_t>(info.st_size) > limit) return {std::nullopt, errnoText(EFBIG)};
    // The file may grow after fstat: reading up to one byte past the limit notices it.
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size) + 1);
    char buffer[65536];
    while (bytes.size() <= limit) {
        const std::size_t wanted = std::min(sizeof buffer, limit + 1 - bytes.size());
        const ssize_t n = ::read(fd, buffer, wanted);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {std::nullopt, errnoText(errno)};
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    if (bytes.size() > limit) return {std::nullopt, errnoText(EFBIG)};
    return {std::move(bytes), {}};
}

bool PropertyListFile::Value::isDictionary() const {
    return plist_get_node_type(node(node_)) == PLIST_DICT;
}

bool PropertyListFile::Value::isArray() const {
    return plist_get_node_type(node(node_)) == PLIST_ARRAY;
}

std::optional<std::string> PropertyListFile::Value::string() const {
    return stringOf(node(node_));
}

std::optional<PropertyListFile::Value> PropertyListFile::Value::operator[](const char* key) const {
    if (!isDictionary()) return std::nullopt;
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
    const std::optional<std::string> data = contents(file, true, limit);
    if (!data) return std::nullopt;
    return parse(*data);
}

std::optional<PropertyListFile::Document> PropertyListFile::parse(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > UINT32_MAX) return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root) return std::nullopt;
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
    const std::optional<Value> value = document->root()[key];
    return value ? value->string() : std::nullopt;
}

std::map<std::string, std::optional<std::string>> PropertyListFile::entries(const std::string& file) {
    std::map<std::string, std::optional<std::string>> found;
    const std::optional<std::string> data = contents(file, false, largestFile);
    if (!data) return found;
    const std::optional<Document> document = parse(*data);
    if (!document) return found;
    for (const auto& [key, value] : document->root().entries())
        found.emplace(key, value.string());
    return found;
}

} // namespace kestrane
