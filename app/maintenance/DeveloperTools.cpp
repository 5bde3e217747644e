/*
 * Provides the two implementations behind the DeveloperTools factories: one that offers nothing
 * and one that forwards to the engine's command actions. Callers hold either through the same
 * shared pointer and need no check for missing tools.
 */
#include "app/maintenance/DeveloperTools.h"

#include "engine/cleanup/CommandActions.h"
#include "engine/developer/CommandActionCatalog.h"

namespace kestrane::ui {

namespace {

class NoDeveloperTools final : public DeveloperTools {
public:
    std::vector<CommandAction> commandActions(const ScanContext&) override { return {}; }
    Preview preview(const ScanContext&, const CommandAction&) override { return {}; }
    // Still answers with a proper result, so a caller that shows results needs no special case:
    // exit code -1, marked as not started, with a notice naming the action.
    CommandResult run(const ScanContext&, const CommandAction& action) override {
        CommandResult refused(-1, "");
        refused.notice = "Nicht verfügbar: " + action.title;
        refused.didStart = false;
        return refused;
    }
    std::optional<CommandAction> emptyTrash() const override { return std::nullopt; }
};

class LiveDeveloperTools final : public DeveloperTools {
public:
    std::vector<CommandAction> commandActions(const ScanContext& context) override {
        return CommandActions::of(context, CommandActions::environment());
    }
    Preview preview(const ScanContext&, const CommandAction& action) override {
        // The engine's preview is a local copy, so its strings can be moved into the page's own
        // type.
        CommandPreview measured = CommandActions::preview(action);
        return {std::move(measured.summary), measured.isUpperBound, std::move(measured.error)};
    }
    CommandResult run(const ScanContext&, const CommandAction& action) override {
        return CommandActions::run(action);
    }
    std::optional<CommandAction> emptyTrash() const override { return CommandActionCatalog::emptyTrash(); }
};

} // namespace

std::shared_ptr<DeveloperTools> DeveloperTools::none() {
    return std::make_shared<NoDeveloperTools>();
}

std::shared_ptr<DeveloperTools> DeveloperTools::live() {
    return std::make_shared<LiveDeveloperTools>();
}

} // namespace kestrane::ui
