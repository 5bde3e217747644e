#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// The path names a git repository's index file holds, read without any git tool. Only what the
// question "is anything in or below this folder tracked?" needs is kept. Immutable once built.
struct GitIndex {
    // Names of all non-directory entries, relative to the repository folder, sorted ascending.
    std::vector<std::string> paths;
    // Sparse directory entries, each ending in "/".
    std::set<std::string> sparseFolders;
    // The same in lower case: the lookups match the file system's default, which ignores case.
    std::vector<std::string> foldedPaths;
    std::set<std::string> foldedSparseFolders;

    GitIndex(std::vector<std::string> paths, std::set<std::string> sparseFolders);

    // Index versions 2 to 4; hashLength is 20 (SHA-1) or 32 (SHA-256). Anything malformed,
    // truncated, split (a "link" extension), with names that are not UTF-8, with extensions that
    // do not end exactly at the trailing checksum, or whose checksum does not match gives nothing.
    static std::optional<GitIndex> parse(std::span<const std::uint8_t> data, std::size_t hashLength);

    // Whether the index holds the folder itself (a submodule), something below it, or a sparse
    // directory that contains it. The folder is relative, without leading or trailing "/".
    bool tracks(std::string_view folder) const;
};

} // namespace kestrane
