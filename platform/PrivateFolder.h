#pragma once

#include <filesystem>

namespace kestrane {

// A folder of the suite that only its user may enter (the data, settings and cache folders):
// what lies in it stays private even where the home can be entered by others.
namespace PrivateFolder {

// Makes `folder` with mode 0700 (missing parents as usual) or, when it is there already, closes
// it to everybody else: only a real folder of this user, opened without following a link, is
// changed. A link the user put at the name, or a folder of another user, is left as it is: the
// reads and writes there say what this user may do. 0, or the error number when no folder could
// be made at the name (ENOTDIR for a file there).
int ensure(const std::filesystem::path& folder);

// Takes the group's and others' rights from an open file or folder of this user; anything of
// another user stays as it is. 0 or the error number.
int closeToOthers(int fd);

} // namespace PrivateFolder

} // namespace kestrane
