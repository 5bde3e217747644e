#pragma once

#include "engine/foundation/MachOFile.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace kestrane {

// One architecture record of a universal file.
using FatSlice = MachOFile::Slice;

// Universal executables for the Intel-code removal: their slices, the one slice worth keeping,
// whether a file holds Intel code only, and the file replaced by its kept slice. Stateless; any
// thread. Every file is opened without following a link at the file itself.
class MachOFat {
public:
    MachOFat() = delete;

    // The slices of a universal file in file order (MachOFile::universalTable); nothing for a
    // link, a file that is no regular file, no universal file, or a table that lies.
    static std::optional<std::vector<FatSlice>> slices(const std::filesystem::path& file);
    // The single plain arm64 slice of a file that also has Intel code and nothing else; nothing
    // when there is no such slice, several, no Intel slice, or any other architecture (arm64e,
    // 32-bit Arm, PowerPC, …).
    static std::optional<FatSlice> keptSlice(const std::vector<FatSlice>& slices);
    // Whether every image of the file is Intel code: a universal file of Intel slices only, or a
    // thin little-endian i386 or x86_64 image. False on any failure.
    static bool holdsIntelOnly(const std::filesystem::path& file);

    static bool isIntel(const FatSlice& slice);
    static bool isKeepableArm64(const FatSlice& slice);

    // Replaces the file with the bytes of `slice`, keeping its owner, modes, `user.` attributes and
    // times: the slice is copied into a new file beside it by the platform's atomic file writer,
    // made durable and renamed over the file, all inside the one folder opened at the start. Throws
    // std::filesystem::filesystem_error naming `file` with the failing call's error (EIO for a
    // short read); then the file is unchanged and nothing is left beside it.
    static void thin(const std::filesystem::path& file, const FatSlice& slice);
};

} // namespace kestrane
