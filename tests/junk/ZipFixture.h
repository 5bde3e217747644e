#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kestrane::testing {

// Runs the real zip tool ("zip -q -X <args>") in `folder` on relative paths; fails the current
// test when zip is missing or exits with an error.
void zipIn(const std::filesystem::path& folder, std::vector<std::string> args);

} // namespace kestrane::testing
