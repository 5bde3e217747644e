#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrane {

// What the user's other processes use: the paths they are seen to use (programs, absolute
// arguments, working folders, open files), and the processes whose working folder or open files
// cannot be read (one that is not dumpable hides them even from its own user). Such a process may
// stand in the way only of what it could be using: each reader judges that from its program and
// name. A process that runs no program (a kernel thread) holds no file of the user and is not
// listed.
struct PathsInUse {
    struct HiddenProcess {
        // The executable, or the absolute argument 0 where the executable cannot be read either.
        std::optional<std::string> program;
        // The kernel's command name.
        std::string name;

        bool operator==(const HiddenProcess&) const = default;
    };

    std::vector<std::string> paths;
    std::vector<HiddenProcess> hidden;

    PathsInUse() = default;
    // These paths, and no process that hides its files.
    PathsInUse(std::vector<std::string> seen) : paths(std::move(seen)) {} // NOLINT: a plain list converts
    PathsInUse(std::vector<std::string> seen, std::vector<HiddenProcess> hiding)
        : paths(std::move(seen)), hidden(std::move(hiding)) {}

    bool operator==(const PathsInUse&) const = default;
};

} // namespace kestrane
