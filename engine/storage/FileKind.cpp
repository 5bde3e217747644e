/*
 * Turns a file name into one of six kinds and gives each kind its display names. A path is cut
 * down to its extension, the type database maps that extension to a type, and ofType sorts the
 * type by a fixed sequence of tests in which the first match wins. The sequence carries the
 * meaning: document types are tested by their own name before the archive list is tried with a
 * type's ancestors. Whatever cannot be placed ends as FileKind::other, so these functions have no
 * failure result of their own.
 */
#include "engine/storage/FileKind.h"

#include "platform/MimeTypes.h"

#include <set>

namespace kestrane {

namespace {

// Archives and disk images. The database files office, iWork and EPUB documents under zip as
// well; those are documents here, as the Mac sees them, so they are decided before this list.
const std::set<std::string>& archiveTypes() {
    // Built on the first call and shared from then on; the language makes that first
    // initialisation safe across threads. Entries are matched as whole strings, against the type
    // itself and against its ancestors, so a compressed format derived from a listed one needs no
    // entry of its own.
    static const std::set<std::string> set = {"application/zip",
                                              "application/x-tar",
                                              "application/gzip",
                                              "application/x-gzip",
                                              "application/x-bzip",
                                              "application/x-bzip2",
                                              "application/x-bzip2-compressed-tar",
                                              "application/x-xz",
                                              "application/x-lzma",
                                              "application/x-lzip",
                                              "application/x-lz4",
                                              "application/zstd",
                                              "application/x-zstd-compressed-tar",
                                              "application/x-compress",
                                              "application/x-7z-compressed",
                                              "application/vnd.rar",
                                              "application/x-rar",
                                              "application/x-cpio",
                                              "application/x-archive",
                                              "application/x-compressed-tar",
                                              "application/x-bzip-compressed-tar",
                                              "application/x-xz-compressed-tar",
                                              "application/x-lzma-compressed-tar",
                                              "application/x-lha",
                                              "application/x-arj",
                                              "application/x-stuffit",
                                              "application/x-stuffitx",
                                              "application/x-xar",
                                              "application/java-archive",
                                              "application/x-apple-diskimage",
                                              "application/x-iso9660-image",
                                              "application/x-cd-image",
                                              "application/x-raw-disk-image",
                                              "application/vnd.efi.img",
                                              "application/vnd.efi.iso",
                                              "application/x-qemu-disk",
                                              "application/x-virtualbox-vdi",
                                              "application/x-vmdk"};
    return set;
}

// PDF, presentations, spreadsheets and word-processing documents that are not text.
const std::set<std::string>& documentTypes() {
    // ofType consults this list twice: for the type's own name before the archives, and with its
    // ancestors after them. A document format that has an archive among its ancestors must
    // therefore stand here by its own name, as application/epub+zip does, or the archive list
    // would claim it first.
    static const std::set<std::string> set = {"application/pdf",
                                              "application/rtf",
                                              "application/msword",
                                              "application/vnd.ms-excel",
                                              "application/vnd.ms-powerpoint",
                                              "application/vnd.ms-word",
                                              "application/epub+zip",
                                              "application/vnd.apple.pages",
                                              "application/vnd.apple.numbers",
                                              "application/vnd.apple.keynote",
                                              "application/x-iwork-pages-sffpages",
                                              "application/x-iwork-numbers-sffnumbers",
                                              "application/x-iwork-keynote-sffkey",
                                              "application/vnd.wordperfect",
                                              "application/x-abiword",
                                              "application/vnd.sun.xml.writer",
                                              "application/vnd.sun.xml.calc",
                                              "application/vnd.sun.xml.impress",
                                              "application/x-mswrite",
                                              "application/vnd.visio",
                                              "application/x-kword",
                                              "application/x-kspread",
                                              "application/x-kpresenter",
                                              "application/vnd.lotus-1-2-3",
                                              "application/x-gnumeric",
                                              "application/postscript",
                                              "application/x-dvi",
                                              "application/oxps",
                                              "application/vnd.ms-xpsdocument",
                                              "application/x-fictionbook+xml",
                                              "application/x-mobipocket-ebook",
                                              "application/vnd.amazon.ebook",
                                              "image/vnd.djvu"};
    return set;
}

// Families named by prefix: OpenDocument, Office Open XML and the older Office macro formats.
bool isOfficeFamily(const std::string& type) {
    // The dot at the end of each prefix matters: "application/vnd.ms-excel.sheet.macroEnabled.12"
    // matches here, while plain "application/vnd.ms-excel" does not and is found in documentTypes
    // instead.
    return type.starts_with("application/vnd.oasis.opendocument.") ||
           type.starts_with("application/vnd.openxmlformats-officedocument.") ||
           type.starts_with("application/vnd.ms-word.") || type.starts_with("application/vnd.ms-excel.") ||
           type.starts_with("application/vnd.ms-powerpoint.");
}

// The views point at string literals, which live as long as the program, so toString can hand one
// out without copying.
struct Names {
    std::string_view raw, title, singular;
};

// Raw value, German plural and singular title of each kind, in declaration order.
constexpr std::array<Names, 6> kindNames = {{{"archive", "Archive", "Archiv"},
                                             {"document", "Dokumente", "Dokument"},
                                             {"image", "Bilder", "Bild"},
                                             {"video", "Videos", "Video"},
                                             {"audio", "Audio", "Audio"},
                                             {"other", "Sonstige", "Sonstiges"}}};

const Names& namesOf(FileKind kind) {
    // The enumerator's value is the row number: FileKind::video is 3 and reads the fourth row. A
    // kind added or moved in the enum needs the same change in kindNames and in allCases, since
    // the index is not checked.
    return kindNames[static_cast<std::size_t>(kind)];
}

} // namespace

std::string FileKinds::title(FileKind kind) {
    return std::string(namesOf(kind).title);
}

std::string FileKinds::singularTitle(FileKind kind) {
    return std::string(namesOf(kind).singular);
}

std::string_view FileKinds::toString(FileKind kind) {
    return namesOf(kind).raw;
}

// The inverse of toString for the six raw values. The comparison is exact, so "image" gives
// FileKind::image, while "Image" and the title "Bilder" give nothing.
std::optional<FileKind> FileKinds::fromString(std::string_view text) {
    for (FileKind kind : allCases)
        if (toString(kind) == text) return kind;
    return std::nullopt;
}

FileKind FileKinds::ofType(const std::string& given, const MimeTypes& types) {
    // Every test below works on the name the database returns here, not on the one passed in, so
    // the lists are compared with one spelling per type.
    const std::string type = types.canonical(given);
    if (type.starts_with("video/")) return FileKind::video;
    if (type.starts_with("audio/")) return FileKind::audio;
    // DjVu carries an image name but is listed among the documents; without this exception the
    // prefix would decide first and the list entry would never be reached.
    if (type.starts_with("image/") && type != "image/vnd.djvu") return FileKind::image;
    if (documentTypes().count(type) || isOfficeFamily(type)) return FileKind::document;
    // Fetched only now because the media prefixes and the documents known by name need no
    // ancestors.
    const auto ancestors = types.ancestors(type);
    // True when the type itself or one of its ancestors is on the list.
    const auto inList = [&](const std::set<std::string>& list) {
        if (list.count(type)) return true;
        for (const auto& ancestor : ancestors)
            if (list.count(ancestor)) return true;
        return false;
    };
    // Archives come before inherited documents, so a type with ancestors on both lists counts as
    // an archive.
    if (inList(archiveTypes())) return FileKind::archive;
    // A type that is itself on this list has already returned above, so only an ancestor can match
    // here.
    if (inList(documentTypes())) return FileKind::document;
    if (type.starts_with("text/")) return FileKind::document;
    // Catches text formats whose own name does not begin with "text/", such as source or markup
    // types filed under application/ that descend from a text type.
    for (const auto& ancestor : ancestors)
        if (ancestor.starts_with("text/")) return FileKind::document;
    return FileKind::other;
}

// Shorthand that uses the system's type database; the other overload takes the database as a
// parameter.
FileKind FileKinds::of(const std::filesystem::path& file) {
    return of(file, MimeTypes::system());
}

FileKind FileKinds::of(const std::filesystem::path& file, const MimeTypes& types) {
    const std::string name = file.filename().string();
    // Only the part after the last dot counts: in "backup.tar.gz" the dot found is at index 10 and
    // the extension is "gz".
    const auto dot = name.rfind('.');
    // Three shapes have no extension: "README" without a dot, ".profile" whose only dot leads the
    // name, and "notes." with nothing after the dot. An empty file name, as from a path ending in
    // a slash, falls under the first.
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return FileKind::other;
    // The view refers to the local name, which outlives this call. The extension is passed on as
    // written, without changing its case.
    const auto type = types.typeOfExtension(std::string_view(name).substr(dot + 1));
    if (!type) return FileKind::other;
    return ofType(*type, types);
}

} // namespace kestrane
