#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane::ui {

// The kinds the file lists of the storage screens sort files into, in display order.
enum class FileKind { archive, document, image, video, audio, other };

struct FileKinds {
    static constexpr std::array<FileKind, 6> allCases = {FileKind::archive, FileKind::document,
                                                         FileKind::image,   FileKind::video,
                                                         FileKind::audio,   FileKind::other};
    // The German plural title ("Archive", "Dokumente", …).
    static std::string title(FileKind kind);
    static std::string_view toString(FileKind kind);
    static std::optional<FileKind> fromString(std::string_view text);
    FileKinds() = delete;
};

} // namespace kestrane::ui
