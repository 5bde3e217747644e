#pragma once

#include "engine/foundation/ToolCommand.h"

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace kestrane {

// `KestraneHelper --register` and `--unregister`: what the app runs through pkexec to switch the
// helper's socket on or off. The installed program is the one pkexec's polkit action names, so
// the administrator is asked about exactly this, and the units it switches are those the package
// placed where systemd reads them.
class HelperRegistration {
public:
    enum class Change { enable, disable };

    // The change the command line asks for: exactly one of the two options, nothing else.
    static std::optional<Change> requested(const std::vector<std::string>& arguments);

    // The systemctl runs of a change, in order.
    static std::vector<ToolCommand> commands(Change change, const std::string& appID,
                                             const std::filesystem::path& systemctl = "/usr/bin/systemctl");

    // Runs them as root; the first that fails ends the change with its German reason on `errors`.
    // Returns the exit status of the program.
    static int run(Change change, std::ostream& errors);
};

} // namespace kestrane
