#pragma once

#include "engine/startup/LaunchItem.h"
#include "engine/startup/ShownStop.h"

#include <QString>
#include <optional>
#include <vector>

namespace kestrane::ui {

// The command text of the launch jobs a removal will stop, one command per line in the order of
// `stops` (a confirmation's `command`); absent when nothing is stopped.
std::optional<QString> stopCommands(const std::vector<ShownStop>& stops);

// The sentence naming the startup items that will be stopped after a removal; absent for none.
// Singular or plural follows the number of items, not of distinct labels.
std::optional<QString> launchItemStopNote(const std::vector<LaunchItem>& items);

} // namespace kestrane::ui
