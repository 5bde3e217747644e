/*
 * Classifies a file by looking up its extension in the type database and searching the resulting
 * type and its ancestors for an image or SVG type. Both questions share lineageOf(), and an
 * unknown extension gives an empty list, hence false.
 */
#include "engine/duplicates/ImageFiles.h"

#include "platform/MimeTypes.h"

#include <string>
#include <vector>

namespace kestrane {

namespace {

// The type and every type it is a subclass of, or nothing when no type names the extension.
std::vector<std::string> lineageOf(const std::filesystem::path& file, const MimeTypes& types) {
    const std::string extension = file.extension().string();
    // extension() keeps the dot: "photo.jpg" gives ".jpg", looked up as "jpg". A name ending in a
    // dot gives just ".", and one like ".profile" gives nothing, so both stop here.
    if (extension.size() < 2) return {};
    const auto type = types.typeOfExtension(std::string_view(extension).substr(1));
    if (!type) return {};
    std::vector<std::string> lineage = {types.canonical(*type)};
    for (auto& ancestor : types.ancestors(lineage.front()))
        lineage.push_back(std::move(ancestor));
    return lineage;
}

} // namespace

bool ImageFiles::isImage(const std::filesystem::path& file) {
    return isImage(file, MimeTypes::system());
}

bool ImageFiles::isImage(const std::filesystem::path& file, const MimeTypes& types) {
    for (const auto& type : lineageOf(file, types))
        if (type.starts_with("image/")) return true;
    return false;
}

bool ImageFiles::isSvg(const std::filesystem::path& file) {
    return isSvg(file, MimeTypes::system());
}

bool ImageFiles::isSvg(const std::filesystem::path& file, const MimeTypes& types) {
    for (const auto& type : lineageOf(file, types))
        if (type == "image/svg+xml" || type == "image/svg+xml-compressed") return true;
    return false;
}

} // namespace kestrane
