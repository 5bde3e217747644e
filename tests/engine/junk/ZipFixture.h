#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kestrane::testing {

// Runs the real zip tool ("zip -q -X <args>") in `folder` on relative paths; fails the current
// test when zip is missing or exits with an error.
void zipIn(const std::filesystem::path& folder, std::vector<std::string> args);

// Whether the real unzip tool finds the archive sound ("unzip -t", every member unpacked and its
// CRC checked; a wrong password is given so that it never asks for one). Fails the current test
// when unzip is missing.
bool unzipAccepts(const std::filesystem::path& zip);

} // namespace kestrane::testing
