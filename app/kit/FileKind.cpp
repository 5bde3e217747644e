/*
 * Maps file kinds to German titles for display and to stable names for lookup; fromString()
 * reverses toString() by trying each listed kind.
 */
#include "app/kit/FileKind.h"

namespace kestrane::ui {

std::string FileKinds::title(FileKind kind) {
    switch (kind) {
    case FileKind::archive:
        return "Archive";
    case FileKind::document:
        return "Dokumente";
    case FileKind::image:
        return "Bilder";
    case FileKind::video:
        return "Videos";
    case FileKind::audio:
        return "Audio";
    case FileKind::other:
        return "Sonstige";
    }
    // Reached only by a value outside the enum, which is then shown like `other`.
    return "Sonstige";
}

std::string_view FileKinds::toString(FileKind kind) {
    switch (kind) {
    case FileKind::archive:
        return "archive";
    case FileKind::document:
        return "document";
    case FileKind::image:
        return "image";
    case FileKind::video:
        return "video";
    case FileKind::audio:
        return "audio";
    case FileKind::other:
        return "other";
    }
    return "other";
}

// Matches exactly and returns nothing for an unknown name, leaving the caller to decide, instead
// of falling back to `other`.
std::optional<FileKind> FileKinds::fromString(std::string_view text) {
    for (FileKind kind : allCases)
        if (toString(kind) == text) return kind;
    return std::nullopt;
}

} // namespace kestrane::ui
