#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// Every answer that would differ between a sandboxed store edition and the directly distributed
// one. This is the direct edition; callers ask here instead of testing the edition themselves.
class Edition {
public:
    static constexpr bool isAppStore = false;

    static bool judgesPresence(std::string_view /*app*/,
                               const std::vector<std::filesystem::path>& /*appFolders*/) {
        return true;
    }
    static bool reads(const std::filesystem::path& /*location*/, const std::filesystem::path& /*home*/) {
        return true;
    }
    static bool isOtherAppsData(const std::filesystem::path& /*location*/,
                                const std::filesystem::path& /*home*/) {
        return false;
    }
    // For a location the user chose in a file dialog.
    static bool isOtherAppsDataChosen(const std::filesystem::path& /*chosen*/,
                                      const std::filesystem::path& /*home*/) {
        return false;
    }
    static bool keepsJunkFinder(std::string_view /*finderID*/) { return true; }
    // The junk rules that apply: all of them, unchanged.
    template <class Rule> static std::vector<Rule> rules(std::vector<Rule> rules) { return rules; }

    // The written forms a location is compared in: the lexically standardized path and the
    // canonical path; one element when both agree.
    static std::set<std::string> spellings(const std::filesystem::path& location);

    // What a sandboxed edition could not reach below the home folder (relative paths).
    static const std::vector<std::string>& sandboxedOutFolders();
    // The photo-library package extensions of the safety policy, taken once at first use.
    static const std::set<std::string>& sandboxedOutPackageExtensions();

    // The update checker's sources as one line for the overview.
    static const std::string& updateSources();
};

} // namespace kestrane
