#include "engine/junk/RootPatterns.h"

#include "engine/foundation/CanonicalPath.h"

#include <system_error>

namespace fs = std::filesystem;

namespace kestrane {

std::vector<fs::path> RootPatterns::subdirectories(const fs::path& folder) {
    std::vector<fs::path> folders;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code kindError;
        // is_directory follows a link, so a link to a folder counts as one.
        if (it->is_directory(kindError)) folders.push_back(it->path());
    }
    return folders;
}

bool RootPatterns::staysBelow(const fs::path& root, const std::string& canonicalBase) {
    const std::string canonical = CanonicalPath::of(root);
    if (canonicalBase == "/") return !canonical.empty() && canonical.front() == '/';
    return canonical == canonicalBase || (canonical.size() > canonicalBase.size() &&
                                          canonical.compare(0, canonicalBase.size(), canonicalBase) == 0 &&
                                          canonical[canonicalBase.size()] == '/');
}

namespace {

std::vector<fs::path> expandOne(const std::string& pattern, const fs::path& base,
                                const std::string& canonicalBase) {
    std::vector<fs::path> list{base};
    std::size_t start = 0;
    while (start <= pattern.size()) {
        const std::size_t slash = pattern.find('/', start);
        const std::size_t stop = slash == std::string::npos ? pattern.size() : slash;
        const std::string component = pattern.substr(start, stop - start);
        start = stop + 1;
        if (component.empty()) continue;
        std::vector<fs::path> next;
        for (const auto& url : list) {
            if (component == "*") {
                auto folders = RootPatterns::subdirectories(url);
                next.insert(next.end(), folders.begin(), folders.end());
            } else {
                next.push_back(url / component);
            }
        }
        list = std::move(next);
    }
    std::vector<fs::path> roots;
    for (auto& url : list) {
        std::error_code error;
        // exists() follows links: a dangling link is no root, any other kind of entry is.
        if (!fs::exists(url, error)) continue;
        // A link somewhere along the way must not carry a root out of its base folder.
        if (!RootPatterns::staysBelow(url, canonicalBase)) continue;
        roots.push_back(std::move(url));
    }
    return roots;
}

bool parentHoldsMarker(const fs::path& root, const std::vector<std::string>& markers) {
    const fs::path parent = root.parent_path();
    for (const auto& marker : markers) {
        std::error_code error;
        if (fs::symlink_status(parent / marker, error).type() != fs::file_type::not_found && !error)
            return true;
    }
    return false;
}

} // namespace

std::vector<fs::path> RootPatterns::expand(const std::vector<std::string>& patterns, const fs::path& base) {
    const std::string canonicalBase = CanonicalPath::of(base);
    std::vector<fs::path> roots;
    for (const auto& pattern : patterns) {
        auto found = expandOne(pattern, base, canonicalBase);
        roots.insert(roots.end(), found.begin(), found.end());
    }
    return roots;
}

std::vector<fs::path> RootPatterns::expand(const JunkRule& rule, const fs::path& base) {
    const std::string canonicalBase = CanonicalPath::of(base);
    std::vector<fs::path> roots;
    for (const auto& pattern : rule.roots) {
        auto found = expandOne(pattern, base, canonicalBase);
        const auto markers = rule.rootMarkers.find(pattern);
        for (auto& root : found)
            if (markers == rule.rootMarkers.end() || parentHoldsMarker(root, markers->second))
                roots.push_back(std::move(root));
    }
    return roots;
}

} // namespace kestrane
