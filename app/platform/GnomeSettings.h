#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace kestrane {

// GNOME's desktop settings, read through its gsettings tool.
namespace GnomeSettings {

// Where the desktop keeps the tool, and how long the app waits for one of its answers.
inline const std::filesystem::path tool = "/usr/bin/gsettings";
constexpr std::chrono::seconds answerLimit{2};

// The value of a key of "org.gnome.desktop.interface" as gsettings prints it (trimmed), run with a
// time limit. None when the tool is missing, slow or fails.
std::optional<std::string> interfaceValue(const std::filesystem::path& gsettings, const std::string& key,
                                          std::chrono::duration<double> limit);

// Starts reading `key` now, on a thread of its own, so that the next `interfaceValue` of that tool
// and key takes this answer instead of starting the tool and waiting for it (the tool costs a start
// of its own, which the app's start would otherwise wait for). The answer serves once: a later
// question reads the setting again.
void readAhead(const std::filesystem::path& gsettings, const std::string& key,
               std::chrono::duration<double> limit);

} // namespace GnomeSettings

} // namespace kestrane
