#pragma once

#include <filesystem>

namespace kestrane::RunnableProgram {

// Whether a program can be started from `path`: it leads (links followed) to a regular file this
// process may execute. What makes a tool or service read as present before it is offered.
bool at(const std::filesystem::path& path);

} // namespace kestrane::RunnableProgram
