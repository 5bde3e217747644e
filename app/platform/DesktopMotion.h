#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

namespace kestrane {

// The desktop's own wish to reduce motion.
namespace DesktopMotion {

// GNOME's "enable-animations" through gsettings, run with a short time limit: animations off
// means reduce motion. None when the tool is missing, slow, fails or answers something else.
std::optional<bool> reducesMotion();
// Starts reading the desktop's answer now, for the next `reducesMotion` to take.
void readAhead();
std::optional<bool> gnomeReducesMotion(const std::filesystem::path& gsettings,
                                       std::chrono::duration<double> limit);

} // namespace DesktopMotion

} // namespace kestrane
