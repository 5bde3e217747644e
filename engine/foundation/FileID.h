#pragma once

#include "platform/FileStatus.h"

namespace kestrane {

// A file's device and inode: recognises one exact copy in the Trash and a launch job's file that
// was swapped for another. A removal's identity also holds the birth time where the file system
// keeps one; the history records device and inode only.
using FileID = FileIdentity;

} // namespace kestrane
