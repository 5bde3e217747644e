/*
 * Reads the structure of Mach-O files: their slices, whether these carry a code signature, and the
 * entitlements inside it. Reader supplies bounded reads, slicesOf turns a thin or universal file
 * into a list of slices, and signatureCommand searches the load commands of one slice.
 * sliceEntitlements follows the place found there into the signature. Counts, lengths and offsets
 * from the file are checked before they are used to read, and what does not fit gives nullopt.
 * universalTable and littleHead work on a descriptor the caller keeps open.
 */
#include "engine/foundation/MachOFile.h"

#include "platform/FileReading.h"
#include "platform/FullRead.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrane {

namespace {

// The two universal magics differ in the lowest bit alone, which universalTable uses to test for
// both at once.
constexpr std::uint32_t fatMagic = 0xcafebabe;
constexpr std::uint32_t fatMagic64 = 0xcafebabf;
constexpr std::uint32_t machMagic = 0xfeedface;
constexpr std::uint32_t machMagic64 = 0xfeedfacf;
constexpr std::uint32_t loadCodeSignature = 0x1d;
constexpr std::uint32_t superBlobMagic = 0xfade0cc0;
constexpr std::uint32_t entitlementsMagic = 0xfade7171;
constexpr std::uint32_t entitlementsSlot = 5;
// Real files have a handful of slices, a few hundred KiB of load commands and signatures of some
// MiB; anything larger is taken for damage, not read.
constexpr std::uint32_t mostSlices = 32;
constexpr std::uint32_t largestCommands = 4 * 1024 * 1024;
constexpr std::uint32_t largestSignature = 16 * 1024 * 1024;

// Reads at given positions within a size fixed at construction, without moving the descriptor's
// file offset. It closes the descriptor only if it opened it.
class Reader {
public:
    // O_NONBLOCK keeps a FIFO from blocking the open. Anything but a regular file gets size 0, so
    // every later read of at least one byte is refused.
    explicit Reader(const std::filesystem::path& file)
        : fd_(FileReading::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)), owned_(true) {
        struct stat info {};
        if (fd_ >= 0 && ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode))
            size_ = static_cast<std::uint64_t>(info.st_size);
        else
            size_ = 0;
    }
    // A descriptor the caller opened and keeps.
    Reader(int fd, std::uint64_t size) : fd_(fd), size_(size), owned_(false) {}
    ~Reader() {
        if (owned_) FileReading::close(fd_);
    }
    // A copy of an owning reader would close the same descriptor twice.
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    std::uint64_t size() const { return size_; }

    std::optional<std::string> bytes(std::uint64_t offset, std::uint64_t count) const {
        // Testing the offset first keeps the subtraction from wrapping, and subtracting avoids the
        // overflow that offset + count could have. With size 100 and offset 90, a count of 10
        // passes and 20 is refused.
        if (fd_ < 0 || offset > size_ || count > size_ - offset) return std::nullopt;
        std::string data(static_cast<std::size_t>(count), '\0');
        // A short read, as when the file has shrunk since it was measured, counts as failure.
        if (preadFully(fd_, data.data(), data.size(), offset) != static_cast<ssize_t>(data.size()))
            return std::nullopt;
        return data;
    }

private:
    int fd_;
    std::uint64_t size_;
    bool owned_;
};

// The caller must ensure that four bytes exist at `at`. The bytes are read as unsigned because a
// plain char of 0x80 or more could be sign-extended and spoil the higher bits.
std::uint32_t big32(const std::string& data, std::size_t at) {
    const auto* b = reinterpret_cast<const unsigned char*>(data.data() + at);
    return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
}

std::uint64_t big64(const std::string& data, std::size_t at) {
    return (std::uint64_t(big32(data, at)) << 32) | big32(data, at + 4);
}

std::uint32_t little32(const std::string& data, std::size_t at) {
    const auto* b = reinterpret_cast<const unsigned char*>(data.data() + at);
    return (std::uint32_t(b[3]) << 24) | (std::uint32_t(b[2]) << 16) | (std::uint32_t(b[1]) << 8) | b[0];
}

// Record `k` of a universal file's architecture table (20 bytes each, 32 in the 64-bit form).
MachOFile::Slice record(const std::string& table, std::uint32_t k, bool is64) {
    // Record 1 starts at byte 20 in the 32-bit form, with its offset at 28 and size at 32. In the
    // 64-bit form it starts at 32, with its offset at 40 and size at 48.
    const std::size_t at = static_cast<std::size_t>(k) * (is64 ? 32 : 20);
    MachOFile::Slice slice;
    slice.cpuType = big32(table, at);
    slice.cpuSubtype = big32(table, at + 4);
    slice.offset = is64 ? big64(table, at + 8) : big32(table, at + 8);
    slice.size = is64 ? big64(table, at + 16) : big32(table, at + 12);
    return slice;
}

// A thin image's header: its CPU type, whether it is 64-bit and its byte order.
struct Header {
    std::uint32_t cpuType = 0;
    bool is64 = false;
    bool bigEndian = false;
};

std::optional<Header> thinHeader(const std::string& first) {
    if (first.size() < 4) return std::nullopt;
    // Trying both orders reveals the byte order: the bytes cf fa ed fe read as little-endian give
    // 0xfeedfacf, a 64-bit little-endian image, and the reverse sequence matches as big-endian.
    const std::uint32_t asLittle = little32(first, 0);
    const std::uint32_t asBig = big32(first, 0);
    Header header;
    if (asLittle == machMagic || asLittle == machMagic64) {
        header.is64 = asLittle == machMagic64;
    } else if (asBig == machMagic || asBig == machMagic64) {
        header.is64 = asBig == machMagic64;
        header.bigEndian = true;
    } else {
        return std::nullopt;
    }
    if (first.size() < 8) return std::nullopt;
    header.cpuType = header.bigEndian ? big32(first, 4) : little32(first, 4);
    return header;
}

// Where one slice's code-signature command puts the signature (offset in the slice, size).
struct SignatureSpan {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
};

// What the search for a slice's code-signature command found. Plain fields rather than nested
// optionals: GCC's flow analysis at -O2 took an empty inner optional for an uninitialised read.
struct SignatureSearch {
    bool readable = false; // the load commands could be read
    bool found = false;    // they hold a code-signature command, at `span`
    SignatureSpan span;
};

SignatureSearch signatureCommand(const Reader& file, const MachOFile::Slice& slice) {
    const SignatureSearch unreadable;
    // 32 bytes is the longer, 64-bit header. The 28-byte form is read with the same length, so the
    // file must hold four bytes beyond it.
    const auto head = file.bytes(slice.offset, 32);
    if (!head) return unreadable;
    const auto header = thinHeader(*head);
    if (!header) return unreadable;
    auto word = [&](const std::string& data, std::size_t at) {
        return header->bigEndian ? big32(data, at) : little32(data, at);
    };
    // The command count and their total size sit at 16 and 20 in both header forms.
    const std::uint32_t commandCount = word(*head, 16);
    const std::uint32_t commandBytes = word(*head, 20);
    const std::uint64_t headerSize = header->is64 ? 32 : 28;
    // Checked before the read, so a false length cannot cause a huge allocation. The sum is 64-bit
    // and cannot wrap.
    if (commandBytes > largestCommands || headerSize + commandBytes > slice.size) return unreadable;
    const auto commands = file.bytes(slice.offset + headerSize, commandBytes);
    if (!commands) return unreadable;
    std::size_t at = 0;
    // A count larger than the commands present is not an error: the walk ends once fewer than 8
    // bytes are left for a command's kind and length.
    for (std::uint32_t k = 0; k < commandCount && at + 8 <= commands->size(); ++k) {
        const std::uint32_t kind = word(*commands, at);
        const std::uint32_t length = word(*commands, at + 4);
        // A length of 0 would keep the loop on the same command. The second test keeps the fields
        // read below, and the next step, within the buffer.
        if (length < 8 || at + length > commands->size()) return unreadable;
        // The offset and size fields end at byte 16, so a shorter command of this kind is passed
        // over like any other.
        if (kind == loadCodeSignature && length >= 16)
            return SignatureSearch{true, true,
                                   SignatureSpan{word(*commands, at + 8), word(*commands, at + 12)}};
        at += length;
    }
    return SignatureSearch{true, false, {}};
}

// The entitlements blob of one slice's code signature.
std::optional<std::string> sliceEntitlements(const Reader& file, const MachOFile::Slice& slice) {
    const SignatureSearch command = signatureCommand(file, slice);
    // Also covers unreadable load commands, since `found` is false then too.
    if (!command.found) return std::nullopt;
    const std::uint32_t offset = command.span.offset;
    const std::uint32_t size = command.span.size;
    // A superblob header takes 12 bytes. The sum is widened to 64 bits because two 32-bit values
    // could wrap and seem to fit.
    if (size < 12 || size > largestSignature || std::uint64_t(offset) + size > slice.size)
        return std::nullopt;
    // The signature's blobs are big-endian whatever the image's byte order.
    auto blob = file.bytes(slice.offset + offset, size);
    if (!blob || big32(*blob, 0) != superBlobMagic) return std::nullopt;
    // The superblob's own length, its index and every blob the index names must fit in
    // each other: a count or an offset that lies refuses the whole signature.
    const std::uint32_t blobLength = big32(*blob, 4);
    const std::uint32_t count = big32(*blob, 8);
    // The index follows the 12-byte header with 8 bytes per entry, so three entries end at 36.
    const std::uint64_t indexEnd = 12 + std::uint64_t(count) * 8;
    if (blobLength < 12 || blobLength > blob->size() || indexEnd > blobLength) return std::nullopt;
    // Drops whatever follows the superblob within the span the load command gave.
    blob->resize(blobLength);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Entry i keeps its slot at 12 + 8i and its blob offset at 16 + 8i, so entry 1 uses 20 and
        // 24.
        const std::uint32_t start = big32(*blob, 16 + i * 8);
        // Each blob must start after the index and leave room for its own 8-byte magic and length.
        // All entries are checked before any is used, so one bad offset refuses the signature even
        // if the entitlements come earlier.
        if (start < indexEnd || std::uint64_t(start) + 8 > blobLength) return std::nullopt;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        // The first entry with this slot decides the result; a bad blob there is not made up for
        // by a later one.
        if (big32(*blob, 12 + i * 8) != entitlementsSlot) continue;
        const std::uint32_t start = big32(*blob, 16 + i * 8);
        if (big32(*blob, start) != entitlementsMagic) return std::nullopt;
        const std::uint32_t total = big32(*blob, start + 4);
        if (total < 8 || std::uint64_t(start) + total > blobLength) return std::nullopt;
        // The length includes the 8-byte blob header: a total of 108 yields 100 bytes. A total of
        // 8 yields an empty string, which still counts as found.
        return blob->substr(start + 8, total - 8);
    }
    return std::nullopt;
}

std::optional<std::vector<MachOFile::Slice>> slicesOf(const Reader& file) {
    const auto head = file.bytes(0, std::min<std::uint64_t>(file.size(), 8));
    if (!head || head->size() < 8) return std::nullopt;
    const std::uint32_t magic = big32(*head, 0);
    if (magic == fatMagic || magic == fatMagic64) {
        const std::uint32_t count = big32(*head, 4);
        const std::uint64_t entry = magic == fatMagic64 ? 32 : 20;
        // Bounds the table before it is read: at most 32 records of 32 bytes, or 1024 bytes.
        if (count == 0 || count > mostSlices) return std::nullopt;
        const auto table = file.bytes(8, entry * count);
        if (!table) return std::nullopt;
        std::vector<MachOFile::Slice> slices;
        for (std::uint32_t k = 0; k < count; ++k) {
            const MachOFile::Slice slice = record(*table, k, magic == fatMagic64);
            // Compared by subtraction so that a huge 64-bit offset and size cannot wrap. An empty
            // slice passes here, whereas universalTable refuses it.
            if (slice.offset > file.size() || slice.size > file.size() - slice.offset) return std::nullopt;
            slices.push_back(slice);
        }
        return slices;
    }
    const auto header = thinHeader(*head);
    if (!header) return std::nullopt;
    return std::vector<MachOFile::Slice>{{header->cpuType, 0, file.size()}};
}

} // namespace

std::optional<std::vector<MachOFile::Slice>> MachOFile::slices(const std::filesystem::path& file) {
    const Reader reader(file);
    return slicesOf(reader);
}

std::optional<std::vector<MachOFile::Slice>> MachOFile::universalTable(int fd, std::uint64_t fileSize) {
    const Reader file(fd, fileSize);
    const auto head = file.bytes(0, 8);
    if (!head) return std::nullopt;
    const std::uint32_t magic = big32(*head, 0);
    // Clearing the lowest bit maps 0xcafebabf to 0xcafebabe, so one comparison accepts both forms.
    // A thin image gives nullopt here, unlike in slices.
    if ((magic & ~1u) != fatMagic) return std::nullopt;
    const std::uint32_t count = big32(*head, 4);
    // Unsigned: a count of 0 wraps round and is refused with the too-large ones.
    if (count - 1 >= mostUniversalSlices) return std::nullopt;
    const bool is64 = magic == fatMagic64;
    // Two 32-bit records end at 8 + 2 * 20 = 48, the earliest offset at which an image may start.
    const std::uint64_t tableEnd = 8 + std::uint64_t(count) * (is64 ? 32 : 20);
    const auto table = file.bytes(8, tableEnd - 8);
    if (!table) return std::nullopt;
    std::vector<Slice> slices;
    for (std::uint32_t k = 0; k < count; ++k) {
        const Slice slice = record(*table, k, is64);
        // An image inside the header or table, past the end, or empty: the table lies.
        if (slice.size == 0 || slice.offset < tableEnd || slice.offset > fileSize ||
            fileSize - slice.offset < slice.size)
            return std::nullopt;
        slices.push_back(slice);
    }
    return slices;
}

// Returns the first two words as little-endian without judging them, so the caller has to
// recognise the magic. A file shorter than 8 bytes gives nullopt.
std::optional<std::pair<std::uint32_t, std::uint32_t>> MachOFile::littleHead(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::nullopt;
    const Reader file(fd, static_cast<std::uint64_t>(info.st_size));
    const auto head = file.bytes(0, 8);
    if (!head) return std::nullopt;
    return std::pair{little32(*head, 0), little32(*head, 4)};
}

// True when at least one slice has the command; the signature itself is neither read nor verified.
std::optional<bool> MachOFile::carriesCodeSignature(const std::filesystem::path& file) {
    const Reader reader(file);
    const auto slices = slicesOf(reader);
    if (!slices) return std::nullopt;
    bool carries = false;
    for (const Slice& slice : *slices) {
        const SignatureSearch command = signatureCommand(reader, slice);
        // One unreadable slice makes the answer unknown, even after a signature was found in
        // another. For that reason the loop does not stop at the first hit.
        if (!command.readable) return std::nullopt;
        carries = carries || command.found;
    }
    return carries;
}

std::optional<std::string> MachOFile::entitlements(const std::filesystem::path& file) {
    const Reader reader(file);
    auto slices = slicesOf(reader);
    if (!slices) return std::nullopt;
    // Moves arm64 slices to the front, so their entitlements win when slices differ. The stable
    // form keeps the file's order within both groups.
    std::stable_partition(slices->begin(), slices->end(),
                          [](const Slice& s) { return s.cpuType == cpuArm64; });
    // A slice that is damaged or has no entitlements is skipped and the next one tried, so nullopt
    // does not tell those two cases apart.
    for (const Slice& slice : *slices)
        if (auto found = sliceEntitlements(reader, slice)) return found;
    return std::nullopt;
}

} // namespace kestrane
