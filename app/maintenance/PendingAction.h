#pragma once

#include "engine/foundation/CommandAction.h"
#include "engine/maintenance/MaintenanceTask.h"
#include "engine/maintenance/TrashInspector.h"

#include <QString>
#include <variant>
#include <vector>

namespace kestrane::ui {

// What the user asked for on the maintenance page and has not confirmed yet, and everything its
// confirmation shows. Pure: the texts depend on the payload and on whether the helper is connected.
struct PendingAction {
    // Tasks to run together, in the order the list shows them.
    struct Tasks {
        std::vector<MaintenanceTask> tasks;
    };
    struct Command {
        CommandAction action;
    };
    // Emptying the listed bins; `action` is what runs, the bins serve only the message.
    struct EmptyTrash {
        std::vector<TrashBin> bins;
        CommandAction action;
    };
    std::variant<Tasks, Command, EmptyTrash> value;

    QString title() const;
    // `viaHelper`: the privileged helper is connected at this moment.
    QString message(bool viaHelper) const;
    // The exact command: for tasks, one command a line in the order the runner starts them (those
    // needing administrator rights first, as one batch, then the others), each group in list order.
    QString command() const;
    bool isDestructive() const;

    // The tasks in the order the runner starts them.
    static std::vector<MaintenanceTask> runOrder(const std::vector<MaintenanceTask>& tasks);
};

} // namespace kestrane::ui
