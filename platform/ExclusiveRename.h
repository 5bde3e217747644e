#pragma once

#include <filesystem>

namespace kestrane {

// Renames a file without ever replacing what lies at the target (renameat2 with
// RENAME_NOREPLACE; on a file system without it, a hard link and the removal of the old name).
// Answers 0, or the error number (EEXIST when something is at the target already).
int renameExclusively(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace kestrane
