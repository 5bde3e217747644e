#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrane {

// Reads the structure of a Mach-O executable, thin or universal, with bounded reads: the slices of
// a universal file, the load commands of a slice, and the blobs of the embedded code signature.
// Nothing is verified; a damaged or truncated file gives nothing. Any thread.
class MachOFile {
public:
    static constexpr std::uint32_t cpuArm64 = 0x0100000c;
    static constexpr std::uint32_t cpuX86_64 = 0x01000007;

    static constexpr std::uint32_t cpuI386 = 7;
    static constexpr std::uint32_t cpu64BitFlag = 0x01000000;
    static constexpr std::uint32_t thinMagic = 0xfeedface;
    static constexpr std::uint32_t thinMagic64 = 0xfeedfacf;

    // One architecture's image inside the file (the whole file for a thin executable). The
    // subtype keeps its capability bits; a thin file's slice has subtype 0.
    struct Slice {
        std::uint32_t cpuType = 0;
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
        std::uint32_t cpuSubtype = 0;
        bool operator==(const Slice&) const = default;
    };

    // The most records a universal file may have for `universalTable`.
    static constexpr std::uint32_t mostUniversalSlices = 16;

    // The architecture table of a universal file (either table form), read strictly through an
    // already open descriptor of a file of `fileSize` bytes: 1 to 16 records, and every image
    // non-empty, starting after the header and the table and ending inside the file; a single
    // record that fails refuses the whole table. Nothing for a file that is not universal or
    // cannot be read. Only the header and the table are read.
    static std::optional<std::vector<Slice>> universalTable(int fd, std::uint64_t fileSize);
    // The first two words of a thin image read in little-endian order (magic, CPU type), the way
    // this machine's and the Mac's loaders read them; nothing when fewer than 8 bytes arrive.
    static std::optional<std::pair<std::uint32_t, std::uint32_t>> littleHead(int fd);

    // The slices in file order; nothing when the file is no Mach-O file or cannot be read.
    static std::optional<std::vector<Slice>> slices(const std::filesystem::path& file);

    // The entitlements property list (its raw bytes) of the code signature embedded in the
    // executable; of a universal file the arm64 slice is read first, then the others in file
    // order. Nothing when no slice carries one.
    static std::optional<std::string> entitlements(const std::filesystem::path& file);

    // Whether any slice's load commands hold a code-signature command (nothing in it is checked);
    // nothing when the file is no Mach-O file or a slice's load commands cannot be read.
    static std::optional<bool> carriesCodeSignature(const std::filesystem::path& file);

    MachOFile() = delete;
};

} // namespace kestrane
