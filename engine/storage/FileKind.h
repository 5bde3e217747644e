#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane {

class MimeTypes;

// The kinds user files are sorted into for display and filtering, in display order.
enum class FileKind { archive, document, image, video, audio, other };

struct FileKinds {
    static constexpr std::array<FileKind, 6> allCases = {FileKind::archive, FileKind::document,
                                                         FileKind::image,   FileKind::video,
                                                         FileKind::audio,   FileKind::other};
    // The German plural title ("Archive", "Dokumente", …), also the key of its translation.
    static std::string title(FileKind kind);
    // The German singular title ("Archiv", "Dokument", …).
    static std::string singularTitle(FileKind kind);
    static std::string_view toString(FileKind kind);
    static std::optional<FileKind> fromString(std::string_view text);

    // The kind of a file from its name's extension alone (the file is not opened), by the
    // desktop's type database.
    static FileKind of(const std::filesystem::path& file);
    static FileKind of(const std::filesystem::path& file, const MimeTypes& types);
    // The kind of a type of the database.
    static FileKind ofType(const std::string& type, const MimeTypes& types);

    FileKinds() = delete;
};

} // namespace kestrane
