#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace kestrane {

// Ends processes of the suite's own app extensions with SIGTERM: at launch the stale ones (their
// executable was rewritten after they started, is gone, or lies in a Trash or the update staging
// folder), before an update every running one. Nothing is waited for, forced or reported.
// Times are nanoseconds since 1970.
class StaleExtensionProcesses {
public:
    StaleExtensionProcesses() = delete;

    struct Extension {
        std::string name; // the bundle's executable name
        std::string path; // canonical path of Contents/MacOS/<name>
        std::int64_t written = 0;
        bool operator==(const Extension&) const = default;
    };

    struct Candidate {
        std::string name; // the kernel's command name (at most 15 bytes)
        bool isOwn = false;
        std::optional<std::string> path; // absent when the executable is gone
        std::int64_t start = 0;
        bool operator==(const Candidate&) const = default;
    };

    struct Places {
        std::string home;      // canonical, no trailing "/"
        std::string homeTrash; // canonical, no trailing "/"
        uid_t uid = 0;
        std::optional<std::string> updateFolder; // ends with "/"
        std::int64_t now = 0;
        bool operator==(const Places&) const = default;

        // The staging folder lies in the user's cache folder under the bundle identifier.
        static Places current(const std::optional<std::string>& bundleIdentifier);
    };

    static constexpr std::string_view updateFolderName = "Updates";

    // Equal, or a kernel name of 15 bytes or more that begins the extension's name.
    static bool nameMatches(std::string_view candidate, std::string_view extension);

    // The ".appex" bundles of the folder, by name; a bundle without a readable executable is left out.
    static std::vector<Extension> extensions(const std::filesystem::path& plugIns);
    static std::optional<std::int64_t> writeDate(const std::filesystem::path& file);
    static std::optional<Candidate> candidate(pid_t pid, const std::vector<Extension>& extensions);
    static bool isStale(const Candidate& candidate, const std::vector<Extension>& extensions,
                        const Places& places);
    static bool isRunningCopy(const Candidate& candidate, const std::vector<Extension>& extensions);
    static std::vector<pid_t> find(const std::vector<Extension>& extensions, const Places& places);

    // The ids signalled. Each process is held before it is judged again, so an id taken over by
    // another process meanwhile is never signalled in its place.
    static std::vector<pid_t> end(const std::filesystem::path& plugIns, const Places& places);
    static std::vector<pid_t> endRunning(const std::filesystem::path& plugIns);
};

} // namespace kestrane
