#pragma once

#include <filesystem>

namespace kestrane {

class MimeTypes;

// Image and SVG files told by the name's extension alone, through the desktop's type database;
// the content is not looked at.
struct ImageFiles {
    // An image/* type or a subclass of one (SVG included).
    static bool isImage(const std::filesystem::path& file);
    static bool isImage(const std::filesystem::path& file, const MimeTypes& types);
    // image/svg+xml, its compressed form (.svgz) or a subclass.
    static bool isSvg(const std::filesystem::path& file);
    static bool isSvg(const std::filesystem::path& file, const MimeTypes& types);

    ImageFiles() = delete;
};

} // namespace kestrane
