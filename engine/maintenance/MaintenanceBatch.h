#pragma once

#include "engine/foundation/CommandResult.h"
#include "engine/maintenance/MaintenanceTask.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// Several administrator tasks as one /bin/sh script, so that the helper gets one job and the user
// at most one prompt. The helper rebuilds the script from the request and compares it character
// for character, so `script()` is a wire format.
struct MaintenanceBatch {
    // In the order they run.
    std::vector<MaintenanceTask> tasks;
    // Marks the script's own output lines; the runner uses a fresh UUID per batch.
    std::string token;

    // Depends only on each task's id and command, their order and the token.
    std::string script() const;

    // Splits the combined output of one script run into one result per task id; every task of the
    // batch gets an entry.
    std::map<std::string, CommandResult> results(const CommandResult& run) const;

    // A marker word in single quotes, always quoted; the printed word equals `word`.
    static std::string quotedMarker(std::string_view word);
};

} // namespace kestrane
