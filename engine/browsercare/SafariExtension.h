#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace kestrane {

// The suite's web extension in Safari's extension list, read from Safari's container.
struct SafariExtension {
    enum class State { enabled, disabled, notFound, unreadable };
    State state = State::notFound;
    bool operator==(const SafariExtension&) const = default;

    // Safari's container and the extension list inside it, under a home folder.
    static std::filesystem::path container(const std::filesystem::path& home);
    static std::filesystem::path extensionList(const std::filesystem::path& home);

    // An entry under one of `names` whose "Enabled" is true: enabled; entries, none enabled:
    // disabled. A list that exists but cannot be read or parsed, or a missing list in a container
    // whose library folder cannot be listed: unreadable. Blocks on the disk.
    static SafariExtension read(const std::filesystem::path& home, const std::set<std::string>& names);
};

std::string toString(SafariExtension::State state);

} // namespace kestrane
