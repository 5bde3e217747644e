#pragma once

#include "engine/foundation/LocalFile.h"
#include "engine/storage/WalkedFile.h"

#include <filesystem>
#include <functional>
#include <set>
#include <stop_token>
#include <string>

namespace kestrane {

// Visits every regular file below a root that the user manages directly. Never enters the home's
// Library folder, hidden entries, packages, links, other volumes that may wait on a server, or
// names that are not UTF-8; skips files whose content is not on this machine. Marks the files that
// lie in a managed tree. Changes nothing and keeps nothing between calls.
class UserFileWalker {
public:
    using Visit = std::function<void(const WalkedFile&)>;

    // The safety policy's protected packages and the bundle types a user never manages file by file.
    static const std::set<std::string>& protectedBundleExtensions();

    // Visits in pre-order (a folder before its contents), on the caller's thread. False when the
    // stop was requested during or by the end of the walk; true otherwise, also when nothing was
    // visited. Never throws.
    static bool walk(const std::filesystem::path& root, const std::filesystem::path& home, const Visit& visit,
                     std::stop_token stop = {});
    // The same with a substitute for the test of content that is elsewhere.
    static bool walk(const std::filesystem::path& root, const std::filesystem::path& home, const Visit& visit,
                     std::stop_token stop, const LocalFile::DatalessTest& isDataless);

    // Whether the path or one of its ancestors lies where the walker never goes.
    static bool isInsideExcludedArea(const std::filesystem::path& path, const std::string& library);

    UserFileWalker() = delete;
};

} // namespace kestrane
