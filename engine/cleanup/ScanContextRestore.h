#pragma once

#include "engine/history/RestoreResult.h"

#include <optional>
#include <set>
#include <string>

namespace kestrane {

class ScanContext;

// Puts the trashed items of one history entry back (all of them, or those named by `itemIDs`),
// checked against the context's home-side policy and stamped with the current time. Errors of the
// history pass through unchanged; a history that cannot be written after items came back throws
// RestoreWriteError, which carries what was put back.
RestoreResult restore(const ScanContext& context, const std::string& entryID,
                      const std::optional<std::set<std::string>>& itemIDs = std::nullopt);

} // namespace kestrane
