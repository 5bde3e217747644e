#pragma once

#include "engine/foundation/CommandAction.h"
#include "engine/foundation/CommandResult.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrane {
class ScanContext;
}

namespace kestrane::ui {

// What the maintenance page takes from the developer clean-up: its command actions, a measurement
// of what one would free, running one, and the action that empties the Trash bins. The page knows
// nothing else of them. Every call but emptyTrash() blocks while tools run; the model calls them
// on worker threads.
class DeveloperTools {
public:
    // What running an action would free, or why that could not be measured.
    struct Preview {
        std::string summary;
        // The summary is an upper bound ("Höchstens: …").
        bool isUpperBound = false;
        std::optional<std::string> error;

        bool operator==(const Preview&) const = default;
    };

    virtual ~DeveloperTools() = default;

    // The command actions available on this machine, in the order the page lists them.
    virtual std::vector<CommandAction> commandActions(const ScanContext& context) = 0;
    virtual Preview preview(const ScanContext& context, const CommandAction& action) = 0;
    virtual CommandResult run(const ScanContext& context, const CommandAction& action) = 0;
    // The action that empties exactly the bins the Trash inspector lists; none while the
    // developer clean-up does not provide it, and the page then offers no emptying.
    virtual std::optional<CommandAction> emptyTrash() const = 0;

    // No command actions and no emptying: the page shows the maintenance tasks and the bins only.
    static std::shared_ptr<DeveloperTools> none();
    // The developer clean-up of this machine: the tools found below the context's system root and
    // home, previewed and run in Homebrew's environment, and the emptying of the user's bins.
    static std::shared_ptr<DeveloperTools> live();
};

} // namespace kestrane::ui
