#pragma once

#include <filesystem>
#include <string>

namespace kestrane {

// Renames without ever replacing what lies at the target: renameat2 with RENAME_NOREPLACE. Where
// the file system (or the kernel) refuses that flag, the one fallback is a hard link at the target
// and the removal of the old name, since link(2) never replaces either; a folder (or anything the
// file system will not link) is then not moved at all and the answer is the refusal of the flag.
// A plain rename is never the fallback: it would replace whatever appeared at the target since the
// caller looked. Answers 0, or the error number (EEXIST when something is at the target already).
int renameExclusively(const std::filesystem::path& from, const std::filesystem::path& to);
// The same, relative to held folders (AT_FDCWD names the working folder): `fromName` in
// `fromFolder` becomes `toName` in `toFolder`. Each name is resolved in its folder only, so a
// rename between descriptors acts on the very folders the caller holds.
int renameExclusivelyAt(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName);

} // namespace kestrane
