/*
 * Derives an ignored item's identity, path key and hash, the values that duplicate checks and
 * lookups rest on.
 */
#include "app/core/IgnoredItem.h"

namespace kestrane {

std::string IgnoredItem::id() const {
    return std::string(toString(area)) + "|" + key;
}

std::string IgnoredItem::fileKey(const std::filesystem::path& file) {
    std::string path = file.lexically_normal().string();
    // Normalising keeps a trailing separator: "/a/./b/" becomes "/a/b/", then "/a/b" here. The
    // size check preserves the root "/".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace kestrane

std::size_t std::hash<kestrane::IgnoredItem>::operator()(const kestrane::IgnoredItem& item) const noexcept {
    std::size_t seed = std::hash<int>{}(static_cast<int>(item.area));
    // Mixes in the remaining fields that equality compares, so equal items hash alike.
    for (const std::string* part : {&item.key, &item.name, &item.detail})
        seed ^= std::hash<std::string>{}(*part) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}
