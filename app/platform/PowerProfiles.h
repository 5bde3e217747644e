#pragma once

#include <optional>
#include <string>

namespace kestrane::ui {

// The power-profiles daemon on the system bus.
namespace PowerProfiles {

// Its active profile ("power-saver", "balanced", "performance"); none without the daemon.
std::optional<std::string> active();

} // namespace PowerProfiles

} // namespace kestrane::ui
