#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// The apps a Linux desktop starts: the application entries ("<id>.desktop") of the data folders,
// each with the program its Exec line runs, so that a running process can be told which app it
// belongs to. An id is taken from the first folder that has it; a hidden entry there hides it.
class DesktopApps {
public:
    struct App {
        std::string id;
        std::filesystem::path entry; // the entry file; the app's identity
        std::string name;
        std::string icon; // the entry's Icon: a theme name or a file
        // The program with its links resolved, as the kernel names a running executable.
        std::optional<std::string> program;
        bool operator==(const App&) const = default;
    };

    DesktopApps() = default;
    explicit DesktopApps(const std::vector<std::filesystem::path>& folders);
    // Over $XDG_DATA_HOME and every $XDG_DATA_DIRS, read afresh.
    static DesktopApps live();

    const std::vector<App>& apps() const { return apps_; }
    // The app whose program is this executable.
    const App* byProgram(const std::string& executable) const;
    // The app whose systemd scope ("app[-<launcher>]-<id>-<anything>.scope") holds a process with
    // these control groups ("cgroup" text).
    const App* byControlGroups(std::string_view groups) const;

private:
    std::vector<App> apps_;
};

} // namespace kestrane
