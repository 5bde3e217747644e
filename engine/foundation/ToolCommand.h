#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrane {

// A command-line tool prepared for one run: what to start and with which surroundings.
struct ToolCommand {
    // Started as given, by absolute path; no search along PATH.
    std::filesystem::path executable = {};
    // The arguments after the program name.
    std::vector<std::string> arguments = {};
    // The complete environment of the tool; absent means this process's environment.
    std::optional<std::map<std::string, std::string>> environment = std::nullopt;
    // Absent means this process's working directory.
    std::optional<std::filesystem::path> workingDirectory = std::nullopt;
    // Read as the tool's standard input; the null device keeps a tool from waiting for input.
    std::filesystem::path standardInput = "/dev/null";
    // Set by runners of maintenance commands and privileged shell text, so that a test
    // process refuses them whatever their text.
    bool systemChanging = false;
};

} // namespace kestrane
