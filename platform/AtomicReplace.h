#pragma once

#include <filesystem>
#include <string>

namespace kestrane {

// Whether the folder that now holds the new name is flushed to disk after the rename, so that the
// rename itself outlives a crash (not only the bytes of the new file).
enum class FolderFlush { none, afterRename };

// Puts a file written anew in the place of the old one in one step: a reader of the target sees the
// old file or the new one, never neither nor a part of one. Whatever lies at the target (a file, a
// link, never written through) is replaced; a folder there refuses. The caller has made the new
// file's bytes durable first (fsync). A failed flush of the folder is not reported: the rename has
// happened and either file is whole. Answers 0, or the error number of the rename.
int replaceAtomically(const std::filesystem::path& from, const std::filesystem::path& to, FolderFlush flush);
// The same, relative to held folders (AT_FDCWD names the working folder); each name is resolved in
// its folder only, and the folder flushed is the one that holds `toName` (a folder held by O_PATH
// as well).
int replaceAtomicallyAt(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName,
                        FolderFlush flush);

} // namespace kestrane
