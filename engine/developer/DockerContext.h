#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// Which Docker daemon a docker command started here would reach, read the way the Docker
// command-line tool chooses it (environment first, then its configuration folder), and how to
// pin the command to that daemon. Reads files only; starts nothing.
struct DockerContext {
    using LinkTarget = std::function<std::optional<std::string>(const std::string&)>;

    static constexpr std::string_view defaultName = "default";

    std::string name;
    std::string label;
    std::optional<std::string> pinnedHost;
    bool isLocal = false;

    friend bool operator==(const DockerContext&, const DockerContext&) = default;

    static DockerContext current(const std::filesystem::path& home,
                                 const std::map<std::string, std::string>& environment,
                                 const LinkTarget& linkTarget);
    // The resolved target of a symbolic link; nothing for a path on a network mount, one that is
    // no link, or one that cannot be read.
    static std::optional<std::string> resolvedLink(const std::string& path);

    // The one selector argument: the pinned host, else the context's name.
    std::vector<std::string> arguments() const;
    // The target line shown with the action.
    std::string summary() const;
};

} // namespace kestrane
