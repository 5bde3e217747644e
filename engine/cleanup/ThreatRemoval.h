#pragma once

#include "engine/cleanup/HeldContext.h"
#include "engine/cleanup/ScanContextRemoval.h"
#include "engine/foundation/CleanupResult.h"
#include "engine/protection/ThreatFinding.h"
#include "engine/startup/ProtectedLabels.h"

namespace kestrane {

// A threat of the malware scan removed through the one removal routine: what the context's
// policy lets go moves to the Trash, the launch jobs whose property list goes with it are
// stopped, and one history entry of the protection area records it. Blocks; never throws.
namespace ThreatRemoval {

// The routine's request for a group's plan: each removable target with its allocated size, and a
// promised stop for each job of the plan.
ScanContextRemoval::Request request(const ScanPlaces& places, const ThreatGroup::RemovalPlan& plan);

// The group's plan under the context's policy and the protected labels, carried out.
CleanupResult remove(const HeldContext& context, const ThreatGroup& group,
                     const ProtectedLabels& protectedLabels);

} // namespace ThreatRemoval

} // namespace kestrane
