#pragma once

#include <filesystem>
#include <string>

namespace kestrane {

// The metadata a rewritten file keeps from the file it replaces.
namespace FileMetadata {

// Copies, from one open regular file to another: the owner and group, the permission bits
// (set-id and sticky bits included, after the owner so that changing it cannot clear them),
// every extended attribute of the `user.` namespace (where the Mac's attributes live here, as
// "user.com.apple.…"), and last the access and modification times. Answers 0, or the error
// number of the first call that failed.
int copy(int from, int to);

// One extended attribute of the entry at `path` itself (a link is not followed). `value` gets the
// whole value; answers 0 or the error number (ENODATA when the entry has no such attribute).
int attribute(const std::filesystem::path& path, const std::string& name, std::string& value);
// Sets or removes one attribute of the entry itself; 0 or the error number.
int setAttribute(const std::filesystem::path& path, const std::string& name, const std::string& value);
int removeAttribute(const std::filesystem::path& path, const std::string& name);

} // namespace FileMetadata

} // namespace kestrane
