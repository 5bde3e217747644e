#pragma once

#include "engine/foundation/CommandResult.h"

#include <QString>

namespace kestrane::ui {

// The colour of a command's result line: "secondary" when the run did not start or was simulated,
// else "accent" for exit code 0 and "attention" for any other.
inline QString commandTone(const CommandResult& result) {
    if (!result.didStart || result.isSimulated) return QStringLiteral("secondary");
    return result.exitCode == 0 ? QStringLiteral("accent") : QStringLiteral("attention");
}

} // namespace kestrane::ui
