#pragma once

#include "platform/Error.h"

#include <filesystem>
#include <optional>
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

    // A rule file that is missing (ENOENT: no usable bundle at all), unreadable or not UTF-8.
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
    // Throws ReadError with ENOENT when no bundle is usable, and with the reading error when a
    // rule file cannot be read or is not UTF-8.
    static Loaded load(const std::vector<std::filesystem::path>& bundles);
    // The sources of load(), with its errors.
    static std::vector<Source> sources(const std::vector<std::filesystem::path>& bundles);

    // Compares version texts with runs of digits taken as numbers: negative, 0 or positive.
    static int compareVersions(const std::string& left, const std::string& right);
};

} // namespace kestrane
