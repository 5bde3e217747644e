#pragma once

#include "engine/junk/GitIndex.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

namespace kestrane {

// Whether the nearest git repository above a folder in the home tracks anything inside it: tells
// regenerable output (dependencies, builds) from content under version control. Reads the
// repository's own files only; never starts git and never writes. One instance per scan: its
// index cache is unsynchronised and never invalidated.
class GitTracking {
public:
    struct State {
        enum class Kind { tracked, untracked, outsideRepository, unreadable };

        Kind kind = Kind::outsideRepository;
        // The folder holding ".git"; empty for outsideRepository and unreadable.
        std::filesystem::path repository = {};

        static State tracked(std::filesystem::path repository) {
            return {Kind::tracked, std::move(repository)};
        }
        static State untracked(std::filesystem::path repository) {
            return {Kind::untracked, std::move(repository)};
        }
        static State outsideRepository() { return {Kind::outsideRepository, {}}; }
        static State unreadable() { return {Kind::unreadable, {}}; }

        friend bool operator==(const State&, const State&) = default;
    };

    explicit GitTracking(const std::filesystem::path& home);

    // The home folder in canonical form; the search for a repository never leaves it.
    const std::filesystem::path& home() const { return home_; }

    // The folder need not exist. A folder that holds ".git" itself is judged by the repositories
    // above it. Each repository's index is read at most once per instance.
    State state(const std::filesystem::path& folder);

    // 32 when the repository names its objects with SHA-256, else 20.
    static std::size_t hashLength(const std::filesystem::path& gitFolder);

private:
    // The index behind a ".git" entry (folder, or file with a "gitdir:" line); nothing when it
    // cannot be located or read.
    const std::optional<GitIndex>& index(const std::filesystem::path& dotGit);

    std::filesystem::path home_;
    std::unordered_map<std::string, std::optional<GitIndex>> indexes_;
};

} // namespace kestrane
