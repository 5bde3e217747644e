#pragma once

#include "platform/Error.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrane {

// The YARA rules the system's XProtect bundle ships. Reads system files only; writes nothing.
class XProtectRules {
public:
    // One rule file: its name (also the rules' namespace) and its whole text.
    struct Source {
        std::string name;
        std::string text;

        bool operator==(const Source&) const = default;
    };

    struct Loaded {
        std::vector<Source> sources;
        std::optional<std::string> version;
    };

    // A rule file that is missing (ENOENT: no usable bundle at all), unreadable, not UTF-8
    // (EILSEQ), larger than maximumFileSize (EFBIG), or not to be trusted (EPERM: it or a folder on
    // its way is owned by nobody trusted or may be changed by others).
    class ReadError : public Error {
    public:
        ReadError(std::filesystem::path file, int errorNumber);
        const std::filesystem::path& file() const noexcept { return file_; }
        int errorNumber() const noexcept { return errorNumber_; }

    private:
        std::filesystem::path file_;
        int errorNumber_;
    };

    XProtectRules() = delete;

    // The system's rule files are about a megabyte; anything far larger is no rule file.
    static constexpr std::size_t maximumFileSize = std::size_t{32} << 20;

    // The two places of the bundle, in the order they are preferred on equal versions.
    static const std::vector<std::filesystem::path>& bundles();
    // The same two places below another system root (a fixture's, or "/").
    static std::vector<std::filesystem::path> bundles(const std::filesystem::path& systemRoot);

    // The bundle's "CFBundleShortVersionString", when its Info.plist holds one.
    static std::optional<std::string> version(const std::filesystem::path& bundle);

    // The bundle with the highest version among those whose "XProtect.yara" can be opened now;
    // on equal versions the earlier one. A bundle without a version counts as "0".
    static std::optional<std::filesystem::path> newest(const std::vector<std::filesystem::path>& bundles);

    // The version of the newest usable bundle among the given places; nothing without one.
    static std::optional<std::string> newestVersion(const std::vector<std::filesystem::path>& bundles);
    // The same at the live places.
    static std::optional<std::string> version();

    // "XProtect.yara" and, when present, "XPScripts.yr" of the newest bundle, with its version.
    // Read only while every folder from "/" to the rule files and the files themselves are owned
    // by one of `trustedOwners` (the live value: root) and nobody else may change them, without
    // following a link and bounded. Throws ReadError with ENOENT when no bundle is usable, and
    // with the reason when a rule file cannot be read or is refused.
    static Loaded load(const std::vector<std::filesystem::path>& bundles,
                       const std::set<std::uint32_t>& trustedOwners = {0});
    // The sources of load(), with its errors.
    static std::vector<Source> sources(const std::vector<std::filesystem::path>& bundles,
                                       const std::set<std::uint32_t>& trustedOwners = {0});

    // Compares version texts with runs of digits taken as numbers: negative, 0 or positive.
    static int compareVersions(const std::string& left, const std::string& right);
};

} // namespace kestrane
