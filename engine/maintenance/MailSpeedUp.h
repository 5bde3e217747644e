#pragma once

#include "engine/foundation/CommandResult.h"

#include <string_view>

namespace kestrane {

// The maintenance task that compacts Mail's index.
class MailSpeedUp {
public:
    MailSpeedUp() = delete;

    static constexpr std::string_view taskID = "speedUpMail";

    // Answered instead of running the task while Mail runs: nothing started, nothing changed.
    static const CommandResult& mailRunningRefusal();
};

} // namespace kestrane
