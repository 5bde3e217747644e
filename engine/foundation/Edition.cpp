#include "engine/foundation/Edition.h"

#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/SafetyPolicy.h"

namespace kestrane {

namespace {

// A file URL's standardized path: "." and ".." resolved lexically, no trailing slash.
std::string standardized(const std::filesystem::path& location) {
    std::string path = location.lexically_normal().string();
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

std::set<std::string> Edition::spellings(const std::filesystem::path& location) {
    return {standardized(location), CanonicalPath::of(location)};
}

const std::vector<std::string>& Edition::sandboxedOutFolders() {
    static const std::vector<std::string> folders{"Library/Containers", "Library/Group Containers",
                                                  "Library/Mobile Documents", "Library/CloudStorage",
                                                  "Library/Photos"};
    return folders;
}

const std::set<std::string>& Edition::sandboxedOutPackageExtensions() {
    static const std::set<std::string> extensions = SafetyPolicy::photoLibraryExtensions();
    return extensions;
}

const std::string& Edition::updateSources() {
    static const std::string sources = "App Store, Homebrew, Update-Feeds der Apps";
    return sources;
}

} // namespace kestrane
