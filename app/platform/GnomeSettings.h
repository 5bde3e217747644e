#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace kestrane {

// GNOME's desktop settings, read through its gsettings tool.
namespace GnomeSettings {

// The value of a key of "org.gnome.desktop.interface" as gsettings prints it (trimmed), run with a
// time limit. None when the tool is missing, slow or fails.
std::optional<std::string> interfaceValue(const std::filesystem::path& gsettings, const std::string& key,
                                          std::chrono::duration<double> limit);

} // namespace GnomeSettings

} // namespace kestrane
