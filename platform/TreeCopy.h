#pragma once

#include <filesystem>
#include <string>

namespace kestrane {

// Copies a tree without ever following a link: folders, regular files (sharing the blocks with
// FICLONE where the file system can, else copied), links as links; owner, modes, the `user.`
// attributes and times kept (FileMetadata). FIFOs, devices and sockets are refused (EINVAL), and
// other volumes are not entered (EXDEV). The copy is made as `name` inside the held folder
// `targetFolderFd` and must not exist yet. Answers 0 or the error number of the first failure;
// a partial copy stays for the caller to delete.
int copyTree(const std::filesystem::path& source, int targetFolderFd, const std::string& name);

} // namespace kestrane
