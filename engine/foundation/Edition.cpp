/*
 * Supplies the comparison spellings of a location and the edition's fixed lists. The lists are
 * function-local statics, built at the first call, so the returned references stay valid and later
 * calls cost no rebuilding.
 */
#include "engine/foundation/Edition.h"

#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/SafetyPolicy.h"

namespace kestrane {

std::set<std::string> Edition::spellings(const std::filesystem::path& location) {
    // The set merges equal spellings; they differ when, for example, a symbolic link lies on the
    // way.
    return {CanonicalPath::lexical(location), CanonicalPath::of(location)};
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
