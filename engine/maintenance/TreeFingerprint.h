#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kestrane {

// What an app's tree looked like, entry by entry, so that a later look tells whether anything
// was added, removed, replaced or rewritten in between: one text per entry, its path, device,
// inode, size and status-change time ("path:dev:ino:size:sec.nsec"), in pre-order and the order
// the file system lists them. Links are described, never followed; other volumes are not entered.
// An entry that cannot be examined or a folder that cannot be read adds "path:-" and ends the
// list, so an unreadable tree never equals a readable one.
namespace TreeFingerprint {

std::vector<std::string> of(const std::filesystem::path& root);

} // namespace TreeFingerprint

} // namespace kestrane
