/*
 * Decides whether a ZIP archive holds nothing but apps that are already installed in the same or a
 * newer version. isInstalledApp() gets the member list from entries(), reduces it to top-level
 * names, and has infoPlist() unpack each app's Info.plist in memory. The identifier and version
 * found there are compared with those of the app of the same name on disk. Sizes that the archive
 * states are bounded before memory is reserved for them, and a part that does not add up gives
 * nothing, which counts as not installed.
 */
#include "engine/junk/InstallerArchive.h"

#include "engine/foundation/PropertyListFile.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/foundation/VersionComparator.h"
#include "platform/FileReading.h"
#include "platform/FullRead.h"
#include "platform/TextSplit.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unicode/unistr.h>
#include <unistd.h>
#include <zlib.h>

namespace kestrane {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Sizes of the fixed parts of the ZIP records. The end record's comment length is a 16-bit field,
// so the record starts at most 22 + 65,535 = 65,557 bytes before the end of the file, and reading
// that tail is enough to find it.
constexpr std::int64_t endRecordSize = 22;
constexpr std::int64_t largestTail = endRecordSize + 65'535;
constexpr std::int64_t largestDirectory = 4'194'304;
constexpr std::int64_t directoryRecordSize = 46;
constexpr std::int64_t localHeaderSize = 30;

// An open archive; closed on every path.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::filesystem::path& path)
        // Non-blocking so that a pipe named like an archive cannot stall the scan.
        : fd_(FileReading::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
        // Checked on the open descriptor, not the path, so the verdict holds for the very file
        // that is read. Anything but a regular file leaves the object closed, as a failed open
        // does.
        struct stat info {};
        if (fd_ >= 0 && (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))) {
            FileReading::close(fd_);
            fd_ = -1;
        }
    }
    ~ReadOnlyFile() { FileReading::close(fd_); }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }

    std::optional<std::int64_t> length() const {
        const off_t end = ::lseek(fd_, 0, SEEK_END);
        if (end < 0) return std::nullopt;
        return static_cast<std::int64_t>(end);
    }

    // Exactly `count` bytes at `offset`, or nothing.
    std::optional<Bytes> read(std::int64_t offset, std::int64_t count) const {
        // The buffer is reserved before the first byte is read, so callers have to bound `count`
        // and keep it from being negative.
        Bytes bytes(static_cast<std::size_t>(count));
        if (preadFully(fd_, bytes.data(), bytes.size(), static_cast<std::uint64_t>(offset)) !=
            static_cast<ssize_t>(bytes.size()))
            return std::nullopt;
        return bytes;
    }

private:
    int fd_;
};

// Little-endian, as ZIP stores its numbers: bytes 0x34 0x12 give 0x1234. There is no range check;
// the caller must have offset + 1 within the buffer.
std::uint16_t u16(const Bytes& bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

// "PK" and two bytes for the kind of record: 1, 2 is a directory record, 3, 4 a local header, 5, 6
// the end record and 7, 8 a data descriptor.
bool hasSignature(const Bytes& bytes, std::size_t offset, std::uint8_t third, std::uint8_t fourth) {
    return bytes[offset] == 0x50 && bytes[offset + 1] == 0x4B && bytes[offset + 2] == third &&
           bytes[offset + 3] == fourth;
}

std::vector<std::string> components(const std::string& name) {
    const auto parts = TextSplit::pieces(name, '/', TextSplit::Empty::dropped);
    return {parts.begin(), parts.end()};
}

// Invalid sequences become U+FFFD, whatever the archive's encoding flag says.
std::string decodedName(const Bytes& bytes, std::size_t offset, std::size_t count) {
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(reinterpret_cast<const char*>(bytes.data() + offset), static_cast<int32_t>(count)));
    std::string name;
    text.toUTF8String(name);
    return name;
}

// Inflates into exactly `size` bytes and no more: a stream that would write past the declared
// size, or ends short of it, has no usable result.
std::optional<Bytes> inflateRaw(const Bytes& packed, std::int64_t size) {
    // At least one byte even for size 0, because zlib refuses a null output pointer; the final
    // resize takes it away again.
    Bytes out(static_cast<std::size_t>(size > 0 ? size : 1));
    z_stream stream{};
    // Negative window bits select raw deflate data without a zlib header, the form ZIP members
    // have.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return std::nullopt;
    stream.next_in = const_cast<Bytef*>(packed.data());
    stream.avail_in = static_cast<uInt>(packed.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(size);
    // All input and output space is there at once, so this one call must reach the end of the
    // stream; any other result is a failure.
    const int result = inflate(&stream, Z_FINISH);
    const std::int64_t written = static_cast<std::int64_t>(stream.total_out);
    inflateEnd(&stream);
    if (result != Z_STREAM_END || written != size) return std::nullopt;
    out.resize(static_cast<std::size_t>(size));
    return out;
}

// Whether the CRC-32, packed and unpacked size at `at` are the directory record's.
bool agrees(const InstallerArchive::Entry& member, const Bytes& bytes, std::size_t at) {
    return InstallerArchive::u32(bytes, at) == member.crc32 &&
           InstallerArchive::u32(bytes, at + 4) == member.packedSize &&
           InstallerArchive::u32(bytes, at + 8) == member.size;
}

// Whether the data descriptor at `at` is there and agrees with the directory record. Its
// signature is optional, so a descriptor without one is tried as well.
bool hasAgreeingDescriptor(const ReadOnlyFile& file, std::int64_t at, const InstallerArchive::Entry& member) {
    constexpr std::int64_t plainSize = 12;
    const auto signedForm = file.read(at, plainSize + 4);
    if (signedForm && hasSignature(*signedForm, 0, 0x07, 0x08) && agrees(member, *signedForm, 4)) return true;
    const auto plain = file.read(at, plainSize);
    return plain && agrees(member, *plain, 0);
}

// A property list of at most the size any reader of one takes: an unpacked app is anyone's
// folder, and its file may claim terabytes.
std::optional<Bytes> wholePropertyList(const std::filesystem::path& path) {
    const ReadOnlyFile file(path);
    if (!file.isOpen()) return std::nullopt;
    const auto length = file.length();
    if (!length || *length > static_cast<std::int64_t>(PropertyListFile::largestFile)) return std::nullopt;
    return file.read(0, *length);
}

// The top-level dictionary's non-empty string value at `key`.
std::optional<std::string> plistString(const Bytes& plist, const char* key) {
    auto value = PropertyListFile::stringIn(
        std::string_view(reinterpret_cast<const char*>(plist.data()), plist.size()), key);
    // For version() an empty build thus counts as absent, and an empty short version means no
    // version at all.
    if (value && value->empty()) return std::nullopt;
    return value;
}

std::string lowerExtension(const std::string& name) {
    const std::string extension = std::filesystem::path(name).extension().string();
    return UnicodeText::lower(extension.empty() ? extension : extension.substr(1));
}

} // namespace

// Little-endian like u16. Each byte is widened before the shift: a last byte of 0x80 or more would
// otherwise run into the sign bit of int. Offset + 3 must lie within the buffer.
std::uint32_t InstallerArchive::u32(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes[offset]) | (static_cast<std::uint32_t>(bytes[offset + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[offset + 2]) << 16) |
           (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

// Reads the member list from the directory near the end of the archive, without touching the
// members. One bad record discards the whole list, so no partial list is returned.
std::optional<std::vector<InstallerArchive::Entry>>
InstallerArchive::entries(const std::filesystem::path& zip) {
    const ReadOnlyFile file(zip);
    if (!file.isOpen()) return std::nullopt;
    const auto length = file.length();
    if (!length || *length < endRecordSize) return std::nullopt;
    const std::int64_t tailSize = std::min(*length, largestTail);
    const auto tail = file.read(*length - tailSize, tailSize);
    if (!tail) return std::nullopt;

    // The end record whose comment reaches exactly to the end of the file, searched from the end.
    std::optional<std::size_t> end;
    // The length test keeps stray signature bytes in a comment from passing as the record. A
    // 1,000-byte archive without a comment matches at 978, as 978 + 22 + 0 = 1,000.
    for (std::int64_t p = tailSize - endRecordSize; p >= 0; --p) {
        const auto at = static_cast<std::size_t>(p);
        if (hasSignature(*tail, at, 0x05, 0x06) && p + endRecordSize + u16(*tail, at + 20) == tailSize) {
            end = at;
            break;
        }
    }
    if (!end) return std::nullopt;
    // Kept in 64 bits: the directory's offset and size are 32-bit fields whose sum could wrap in
    // 32 bits and slip past the length check below.
    const std::int64_t count = u16(*tail, *end + 10);
    const std::int64_t directorySize = u32(*tail, *end + 12);
    const std::int64_t directoryOffset = u32(*tail, *end + 16);
    // 0xFFFF and 0xFFFFFFFF mark ZIP64 archives, which are not read.
    if (count == 0 || count == 0xFFFF || directorySize > largestDirectory || directoryOffset == 0xFFFFFFFF ||
        directoryOffset + directorySize > *length)
        return std::nullopt;
    const auto directory = file.read(directoryOffset, directorySize);
    if (!directory) return std::nullopt;

    std::vector<Entry> result;
    result.reserve(static_cast<std::size_t>(count));
    std::int64_t q = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        // The fixed part has to fit before its fields are read, and the name again once its length
        // is known.
        if (q + directoryRecordSize > directorySize) return std::nullopt;
        const auto at = static_cast<std::size_t>(q);
        if (!hasSignature(*directory, at, 0x01, 0x02)) return std::nullopt;
        const std::int64_t n = u16(*directory, at + 28);
        const std::int64_t m = u16(*directory, at + 30);
        const std::int64_t k = u16(*directory, at + 32);
        if (q + directoryRecordSize + n > directorySize) return std::nullopt;
        Entry entry;
        entry.name = decodedName(*directory, at + directoryRecordSize, static_cast<std::size_t>(n));
        if (components(entry.name).empty()) return std::nullopt;
        entry.flags = u16(*directory, at + 8);
        entry.method = u16(*directory, at + 10);
        entry.packedSize = u32(*directory, at + 20);
        entry.size = u32(*directory, at + 24);
        entry.localHeaderOffset = u32(*directory, at + 42);
        entry.crc32 = u32(*directory, at + 16);
        result.push_back(std::move(entry));
        // The extra field and comment after the name are skipped: a 20-byte name and 4 extra bytes
        // move on by 46 + 20 + 4 = 70.
        q += directoryRecordSize + n + m + k;
    }
    return result;
}

std::set<std::string> InstallerArchive::topLevelNames(const std::vector<Entry>& entries) {
    std::set<std::string> names;
    for (const Entry& entry : entries) {
        const auto parts = components(entry.name);
        if (!parts.empty()) names.insert(parts.front());
    }
    return names;
}

// Checks the member's local header against its directory record before reading the data, and size
// and CRC-32 after unpacking. `entries` must come from this same archive, because their offsets
// are applied to `zip`, which is opened anew here.
std::optional<std::vector<std::uint8_t>> InstallerArchive::infoPlist(const std::string& app,
                                                                     const std::vector<Entry>& entries,
                                                                     const std::filesystem::path& zip) {
    const std::string wanted = app + "/Contents/Info.plist";
    const Entry* member = nullptr;
    for (const Entry& entry : entries)
        if (entry.name == wanted) {
            member = &entry;
            break;
        }
    constexpr std::int64_t encrypted = 1;
    if (!member || (member->flags & encrypted) != 0 || member->packedSize > largestMember ||
        member->size > largestMember)
        return std::nullopt;
    // A stored member is its own bytes: sizes that differ describe some other member.
    if (member->method == 0 && member->packedSize != member->size) return std::nullopt;

    const ReadOnlyFile file(zip);
    if (!file.isOpen()) return std::nullopt;
    const auto header = file.read(member->localHeaderOffset, localHeaderSize);
    if (!header || !hasSignature(*header, 0, 0x03, 0x04)) return std::nullopt;
    if ((u16(*header, 6) & encrypted) != 0) return std::nullopt;
    // The directory record must point at this member's own header, not at another member's.
    const std::int64_t nameLength = u16(*header, 26);
    // These are raw bytes, whereas the directory name was decoded: a name with invalid UTF-8 holds
    // U+FFFD there and so does not match.
    const auto localName = file.read(member->localHeaderOffset + localHeaderSize, nameLength);
    if (!localName || std::string(localName->begin(), localName->end()) != member->name) return std::nullopt;
    // The extra field's length is taken from the local header because it may differ from the
    // directory's. A header at 0 with the 27-byte name "Foo.app/Contents/Info.plist" and no extra
    // field puts the data at 30 + 27 = 57.
    const std::int64_t dataOffset =
        member->localHeaderOffset + localHeaderSize + nameLength + u16(*header, 28);
    // The local header, or with flag bit 3 the data descriptor after the data, must tell the same
    // CRC-32 and sizes as the directory: a member whose headers disagree is not read.
    constexpr std::int64_t describedAfter = 8;
    if ((u16(*header, 6) & describedAfter) == 0) {
        if (!agrees(*member, *header, 14)) return std::nullopt;
    } else if (!hasAgreeingDescriptor(file, dataOffset + member->packedSize, *member)) {
        return std::nullopt;
    }
    const auto packed =
        member->packedSize == 0 ? std::optional<Bytes>(Bytes{}) : file.read(dataOffset, member->packedSize);
    if (!packed) return std::nullopt;

    // Method 0 is stored, 8 is deflate; with another one `data` stays empty and the member is
    // refused.
    std::optional<Bytes> data;
    if (member->method == 0)
        data = packed;
    else if (member->method == 8)
        data = inflateRaw(*packed, member->size);
    if (!data || static_cast<std::int64_t>(data->size()) != member->size) return std::nullopt;
    const uLong sum = ::crc32(::crc32(0L, Z_NULL, 0), data->data(), static_cast<uInt>(data->size()));
    if (sum != member->crc32) return std::nullopt;
    return data;
}

std::optional<std::string> InstallerArchive::identifier(const std::vector<std::uint8_t>& plist) {
    return plistString(plist, "CFBundleIdentifier");
}

// "2.1" with build "340" gives "2.1 (340)", without a build "2.1". Zipped and installed apps both
// pass through here, so like is compared with like.
std::optional<std::string> InstallerArchive::version(const std::vector<std::uint8_t>& plist) {
    const auto shortVersion = plistString(plist, "CFBundleShortVersionString");
    if (!shortVersion) return std::nullopt;
    if (const auto build = plistString(plist, "CFBundleVersion")) return *shortVersion + " (" + *build + ")";
    return shortVersion;
}

bool InstallerArchive::isInstalledApp(const std::filesystem::path& zip, const std::filesystem::path& home) {
    const auto all = entries(zip);
    if (!all) return false;
    std::set<std::string> names = topLevelNames(*all);
    // macOS adds these two by itself; they are no apps and would fail the extension test below.
    names.erase("__MACOSX");
    names.erase(".DS_Store");
    // Without this the loops below would run zero times and report an archive without apps as
    // installed.
    if (names.empty()) return false;
    for (const auto& name : names)
        if (lowerExtension(name) != "app") return false;

    const std::vector<std::filesystem::path> folders{zip.parent_path(), home / "Applications",
                                                     "/Applications"};
    for (const auto& name : names) {
        const auto plist = infoPlist(name, *all, zip);
        if (!plist) return false;
        const auto zipVersion = version(*plist);
        const auto zipID = identifier(*plist);
        if (!zipVersion || !zipID) return false;
        bool installed = false;
        for (const auto& folder : folders) {
            const std::filesystem::path app = folder / name;
            // With an error code, a folder that cannot be examined counts as absent instead of
            // throwing.
            std::error_code error;
            if (!std::filesystem::is_directory(app, error)) continue;
            const auto installedPlist = wholePropertyList(app / "Contents" / "Info.plist");
            if (!installedPlist || identifier(*installedPlist) != zipID) continue;
            const auto installedVersion = version(*installedPlist);
            if (!installedVersion) continue;
            // A newer zipped app is still worth keeping; try the next place.
            if (VersionComparator::compare(*zipVersion, *installedVersion) ==
                VersionComparator::Order::descending)
                continue;
            // With "2.0" zipped, an installed "2.0" or "2.1" ends the search, while "1.9" leads on
            // to the next folder.
            installed = true;
            break;
        }
        if (!installed) return false;
    }
    return true;
}

} // namespace kestrane
