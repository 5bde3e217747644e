#pragma once

#include "app/kit/BundleProgram.h"

#include <optional>
#include <string>

namespace kestrane::ui {

// One line of the quit sheet.
struct AppToQuit {
    // A bundle identifier, or "process:<pid>" for a single process found inside a bundle; the quit
    // sheet also remembers under it when it asked.
    std::string id;
    std::string name;
    // Present for single processes; absent when the entry stands for every running instance of a
    // bundle identifier.
    std::optional<BundleProgram> process;

    bool operator==(const AppToQuit&) const = default;

    // The id of the entry for one process: "process:" and the pid in decimal.
    static std::string processID(std::int32_t pid);
};

} // namespace kestrane::ui
