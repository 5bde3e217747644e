#pragma once

#include "engine/foundation/CommandResult.h"
#include "engine/privileged/PrivilegedJob.h"

#include <optional>

namespace kestrane {

// The road from engine code in the app to the root helper. The app's helper client implements it;
// engine code reaches it only through Privileged::service(). Implementations must be callable from
// any thread and from several threads at once.
class PrivilegedService {
public:
    virtual ~PrivilegedService() = default;

    // Blocks until the helper has answered. Nothing means the helper could not be used and nothing
    // ran; a result means the helper answered, possibly with a refusal (exit code -1) or a failure.
    virtual std::optional<CommandResult> perform(const PrivilegedJob& job) = 0;
};

} // namespace kestrane
