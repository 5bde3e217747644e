#include "engine/junk/GitTracking.h"

#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/UnicodeText.h"
#include "platform/BoundedRead.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <sys/stat.h>
#include <vector>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

// Follows links: a link counts only when what it points to exists.
bool existsThroughLinks(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

bool isFolder(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The user's files, each read whole: bounded well above what git writes (the index of a very
// large repository holds some hundred megabytes), never by what a sparse file claims.
constexpr std::size_t largestIndex = std::size_t{1} << 30;
constexpr std::size_t largestText = std::size_t{16} << 20;

std::optional<std::string> readWhole(const fs::path& path, std::size_t limit) {
    return BoundedRead::ofFile(path, true, limit).bytes;
}

std::optional<std::string> readText(const fs::path& path) {
    auto bytes = readWhole(path, largestText);
    if (!bytes || !UnicodeText::isValidUtf8(*bytes)) return std::nullopt;
    return bytes;
}

// A path named in a git file: absolute, or relative to the folder holding that file.
fs::path named(const std::string& text, const fs::path& base) {
    return text.starts_with('/') ? fs::path(text) : base / text;
}

// Component-wise: a home "/u/al" holds "/u/al/x" but not "/u/alice".
bool isAtOrBelow(const std::string& path, const std::string& folder) {
    if (path == folder) return true;
    if (folder == "/") return path.starts_with('/');
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

} // namespace

GitTracking::GitTracking(const fs::path& home) : home_(CanonicalPath::of(home)) {}

GitTracking::State GitTracking::state(const fs::path& folder) {
    const std::string canonical = CanonicalPath::of(folder);
    const std::string home = home_.string();
    fs::path candidate = fs::path(canonical).parent_path();
    while (isAtOrBelow(candidate.string(), home)) {
        const fs::path dotGit = candidate / ".git";
        if (existsThroughLinks(dotGit)) {
            const auto& found = index(dotGit);
            if (!found) return State::unreadable();
            std::string base = candidate.string();
            if (!base.ends_with('/')) base += '/';
            const std::string relative = canonical.substr(base.size());
            return found->tracks(relative) ? State::tracked(candidate) : State::untracked(candidate);
        }
        if (candidate.string() == home) break;
        const fs::path parent = candidate.parent_path();
        if (parent == candidate) break;
        candidate = parent;
    }
    return State::outsideRepository();
}

const std::optional<GitIndex>& GitTracking::index(const fs::path& dotGit) {
    const std::string key = dotGit.string();
    if (const auto cached = indexes_.find(key); cached != indexes_.end()) return cached->second;

    const auto locate = [&]() -> std::optional<fs::path> {
        if (isFolder(dotGit)) return dotGit;
        const auto text = readText(dotGit);
        if (!text || !text->starts_with("gitdir:")) return std::nullopt;
        const std::string target = UnicodeText::trimmed(std::string_view(*text).substr(7));
        if (target.empty()) return std::nullopt;
        return named(target, dotGit.parent_path());
    };
    const auto read = [&]() -> std::optional<GitIndex> {
        const auto gitFolder = locate();
        if (!gitFolder) return std::nullopt;
        const fs::path file = *gitFolder / "index";
        if (!existsThroughLinks(file)) {
            // Nothing staged yet: a repository that tracks nothing.
            if (isFolder(*gitFolder)) return GitIndex({}, {});
            return std::nullopt;
        }
        const auto bytes = readWhole(file, largestIndex);
        if (!bytes) return std::nullopt;
        const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes->data());
        return GitIndex::parse(std::span(begin, bytes->size()), hashLength(*gitFolder));
    };
    return indexes_.emplace(key, read()).first->second;
}

std::size_t GitTracking::hashLength(const fs::path& gitFolder) {
    fs::path configFolder = gitFolder;
    // A worktree's own git folder names the shared one, which holds the configuration.
    if (const auto common = readText(gitFolder / "commondir")) {
        const std::string target = UnicodeText::trimmed(*common);
        if (!target.empty()) configFolder = named(target, gitFolder);
    }
    std::string config = readText(configFolder / "config").value_or("");
    std::transform(config.begin(), config.end(), config.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    const bool sha256 = config.find("objectformat = sha256") != std::string::npos ||
                        config.find("objectformat=sha256") != std::string::npos;
    return sha256 ? 32 : 20;
}

} // namespace kestrane
