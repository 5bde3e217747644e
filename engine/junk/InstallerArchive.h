#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrane {

// A read-only ZIP reader that tells whether every app inside an archive is already installed in
// the same or a newer version. It reads the tail, the central directory and one small member per
// app, never the whole archive, and keeps no state.
class InstallerArchive {
public:
    InstallerArchive() = delete;

    // One central-directory record.
    struct Entry {
        std::string name;
        std::int64_t flags = 0;
        std::int64_t method = 0;
        std::int64_t packedSize = 0;
        std::int64_t size = 0;
        std::int64_t localHeaderOffset = 0;
        std::uint32_t crc32 = 0;

        bool operator==(const Entry&) const = default;
    };

    // The largest member, packed or unpacked, that is ever read.
    static constexpr std::int64_t largestMember = 1'048'576;

    // The central directory in stored order; nothing when the file is not a readable ZIP.
    static std::optional<std::vector<Entry>> entries(const std::filesystem::path& zip);
    // First path components of the entry names.
    static std::set<std::string> topLevelNames(const std::vector<Entry>& entries);
    // The unpacked bytes of "<app>/Contents/Info.plist", or nothing. Given only when the member's
    // local header names the same member, neither header marks it encrypted, the local header's
    // CRC-32 and sizes (with flag bit 3 those of the data descriptor) are the directory's, a stored
    // member's packed and unpacked sizes agree and the bytes match the directory's CRC-32.
    static std::optional<std::vector<std::uint8_t>>
    infoPlist(const std::string& app, const std::vector<Entry>& entries, const std::filesystem::path& zip);
    // "short (build)" or "short" from an app's property list.
    static std::optional<std::string> version(const std::vector<std::uint8_t>& plist);
    static std::optional<std::string> identifier(const std::vector<std::uint8_t>& plist);
    // Whether every app in the ZIP is installed (beside it, in ~/Applications or /Applications) in
    // the same or a newer version.
    static bool isInstalledApp(const std::filesystem::path& zip, const std::filesystem::path& home);
    // Little-endian 32-bit value; the caller guarantees the four bytes exist.
    static std::uint32_t u32(const std::vector<std::uint8_t>& bytes, std::size_t offset);
};

} // namespace kestrane
