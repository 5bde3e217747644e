#include "app/maintenance/DeveloperTools.h"

namespace kestrane::ui {

namespace {

class NoDeveloperTools final : public DeveloperTools {
public:
    std::vector<CommandAction> commandActions(const ScanContext&) override { return {}; }
    Preview preview(const ScanContext&, const CommandAction&) override { return {}; }
    CommandResult run(const ScanContext&, const CommandAction& action) override {
        CommandResult refused(-1, "");
        refused.notice = "Nicht verfügbar: " + action.title;
        refused.didStart = false;
        return refused;
    }
    std::optional<CommandAction> emptyTrash() const override { return std::nullopt; }
};

} // namespace

std::shared_ptr<DeveloperTools> DeveloperTools::none() {
    return std::make_shared<NoDeveloperTools>();
}

} // namespace kestrane::ui
