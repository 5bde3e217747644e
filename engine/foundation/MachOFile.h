#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrane {

// Reads the structure of a Mach-O executable, thin or universal, with bounded reads: the slices of
// a universal file, the load commands of a slice, and the blobs of the embedded code signature.
// Nothing is verified; a damaged or truncated file gives nothing. Any thread.
class MachOFile {
public:
    static constexpr std::uint32_t cpuArm64 = 0x0100000c;
    static constexpr std::uint32_t cpuX86_64 = 0x01000007;

    // One architecture's image inside the file (the whole file for a thin executable).
    struct Slice {
        std::uint32_t cpuType = 0;
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
        bool operator==(const Slice&) const = default;
    };

    // The slices in file order; nothing when the file is no Mach-O file or cannot be read.
    static std::optional<std::vector<Slice>> slices(const std::filesystem::path& file);

    // The entitlements property list (its raw bytes) of the code signature embedded in the
    // executable; of a universal file the arm64 slice is read first, then the others in file
    // order. Nothing when no slice carries one.
    static std::optional<std::string> entitlements(const std::filesystem::path& file);

    MachOFile() = delete;
};

} // namespace kestrane
