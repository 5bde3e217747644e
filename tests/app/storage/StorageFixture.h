#pragma once

#include "engine/cleanup/ScanContext.h"
#include "tests/fixtures/RemovalFixture.h"

#include <cstdint>
#include <filesystem>

namespace kestrane::ui::storagetest {

// A file of exactly `bytes` allocated bytes (a multiple of the block size), made with fallocate so
// no data is written.
std::filesystem::path allocated(const std::filesystem::path& file, std::int64_t bytes);
// The bytes the file system allocated for a file.
std::int64_t allocatedBytes(const std::filesystem::path& file);
// Sets the access and modification times `days` days back.
void lastOpened(const std::filesystem::path& file, int days);
// The allocated bytes below a folder as `du -s -B1 -x` counts them.
std::int64_t du(const std::filesystem::path& folder);

// A fixture home and system root with a context over them (history and Trash inside the home).
struct StorageWorld {
    removaltest::RemovalWorld disk;
    ScanContext context = disk.context();
    const std::filesystem::path& home() const { return disk.homePath; }
};

} // namespace kestrane::ui::storagetest
