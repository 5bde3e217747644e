#pragma once

#include "engine/history/HistoryItem.h"
#include "engine/history/RestoreProblem.h"
#include "platform/Error.h"

#include <string>
#include <vector>

namespace kestrane {

// What one restore from the history did, in the entry's order.
struct RestoreResult {
    struct Problem {
        // The item as it was before the attempt.
        HistoryItem item;
        RestoreProblem problem;

        bool operator==(const Problem&) const = default;
    };

    // The items put back, as now stored (with `restoredAt` set).
    std::vector<HistoryItem> restored;
    std::vector<Problem> problems;
    // Requested item ids that belong to no item of the entry.
    int unknownItemCount = 0;

    bool operator==(const RestoreResult&) const = default;
};

// Items were put back but the history could not be written afterwards. The files already lie at
// their original places again; the result says which, so the screen can tell the user.
class RestoreWriteError : public Error {
public:
    RestoreWriteError(const std::string& message, RestoreResult result)
        : Error(message), result_(std::move(result)) {}
    const RestoreResult& result() const noexcept { return result_; }

private:
    RestoreResult result_;
};

} // namespace kestrane
