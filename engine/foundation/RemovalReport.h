#pragma once

#include "engine/foundation/CommandResult.h"
#include "platform/DescriptorRemoval.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kestrane {

// What the helper tells the client about each item of a removal, through the exit code and the
// output that are all that cross the process boundary. Exit code 0 when every item is gone, 1
// otherwise. The output holds one line for every item that was not deleted, naming it by its
// position among the request's paths (from 1), never by its path, so no file name can forge or
// hide a line:
//
//     Eintrag 2: schon entfernt
//     Eintrag 3: nicht entfernt: Ein Ordner auf dem Weg ist ein symbolischer Link.
//
// An item without a line was deleted; a removal where everything was deleted answers 0 and no
// output at all, as `rm -rf` does.
struct RemovalReport {
    using Outcome = DescriptorRemoval::Outcome;
    using Item = DescriptorRemoval::Result;

    // One per path of the request, in its order.
    std::vector<Item> items;

    CommandResult result() const;

    // The report an answer carries for a removal of `itemCount` items; nothing when the answer is
    // not exactly such a report (a refusal, another program's output, an exit code other than 0
    // or 1, a line that is not one of the two forms, an unknown or repeated position, or a
    // failed item under exit code 0).
    static std::optional<RemovalReport> read(const CommandResult& answer, std::size_t itemCount);
};

} // namespace kestrane
