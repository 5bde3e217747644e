#pragma once

#include "engine/foundation/CanonicalPath.h"
#include "tests/fixtures/MacTree.h"
#include "tests/fixtures/Unprivileged.h"

#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrane::testing {

// The user id of "nobody": the owner of fixture entries that belong neither to root nor to the user.
inline constexpr uid_t nobodyId = 65534;

// A fixture system root whose folders are owned by root and writable by root alone, whatever the
// umask, so that the privileged checks see what they see on a real system. Needs a root process.
class PrivilegedRoot {
public:
    PrivilegedRoot() {
        for (const char* rel :
             {"Library/Caches/com.example.app", "Library/Logs/ExampleVendor", "Library/QuickLook",
              "Library/QuickLook Disabled", "Library/Spotlight Disabled", "Library/LaunchDaemons",
              "Library/LaunchAgents", "Applications"})
            tree.folder(rel);
        tighten();
    }

    // Every folder of the fixture (and the fixture root) to mode 0755.
    void tighten() const {
        ::chmod(tree.root().c_str(), 0755);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.root()))
            if (entry.is_directory() && !entry.is_symlink()) ::chmod(entry.path().c_str(), 0755);
    }

    // The canonical absolute path of `rel`, as the app would send it.
    std::string path(const std::string& rel) const { return root + "/" + rel; }

    static bool isRoot() { return ::geteuid() == 0; }

    MacTree tree{MacTree::Kind::systemRoot};
    const std::string root = CanonicalPath::of(tree.root());
    const std::set<std::uint32_t> trusted{0};
};

} // namespace kestrane::testing
