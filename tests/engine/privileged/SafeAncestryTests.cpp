/*
 * Checks when SafeAncestry::holds accepts a path: its folders must belong to the given owners, be
 * closed to other writers unless sticky, and not be links. One test compares a table of paths as
 * root, the other asks as an unprivileged user.
 */
#include "engine/privileged/SafeAncestry.h"
#include "tests/engine/privileged/PrivilegedFixture.h"
#include "tests/fixtures/Unprivileged.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using kestrane::SafeAncestry;
using kestrane::testing::nobodyId;
using kestrane::testing::PrivilegedRoot;
using kestrane::testing::runAsNobody;

namespace {

TEST(SafeAncestry, WalksEveryFolderFromTheRootAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    PrivilegedRoot fixture;
    fixture.tree.file("Library/Caches/file", "x");
    fixture.tree.folder("Library/Caches/shared/inner");
    fixture.tree.folder("Library/Caches/sticky/inner");
    fixture.tree.folder("Library/Caches/open/inner");
    fixture.tree.folder("Library/Caches/foreign/inner");
    // The target passes when reached directly, so only the link can cause the refusals.
    fixture.tree.symlink("Library/Caches/link", fixture.tree / "Library/Caches/sticky");
    fixture.tighten();
    ::chmod(fixture.path("Library/Caches/shared").c_str(), 0775);
    ::chmod(fixture.path("Library/Caches/open").c_str(), 0757);
    ::chmod(fixture.path("Library/Caches/sticky").c_str(), 01777);
    ASSERT_EQ(::chown(fixture.path("Library/Caches/foreign").c_str(), nobodyId, nobodyId), 0);

    struct Case {
        std::string path;
        bool holds;
    };
    // A missing tail is accepted and a file may end the path but not continue it. Relative and
    // empty paths are refused.
    const std::vector<Case> cases{
        {fixture.path("Library/Caches"), true},
        {fixture.path("Library/Caches/not/there/yet"), true},
        {fixture.path("Library/Caches/file"), true},
        {fixture.path("Library/Caches/file/below"), false}, // a file on the way
        {fixture.path("Library/Caches/shared/inner"), false},
        {fixture.path("Library/Caches/open/inner"), false},
        {fixture.path("Library/Caches/sticky/inner"), true},
        {fixture.path("Library/Caches/foreign"), false},
        {fixture.path("Library/Caches/link/inner"), false},
        {fixture.path("Library/Caches/link"), false},
        {"Library/Caches", false},
        {"", false},
        {"/", true},
        {fixture.path("Library//Caches/"), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafeAncestry::holds(c.path, {0}), c.holds) << c.path;
    // With no owners given, even folders owned by root are refused.
    EXPECT_FALSE(SafeAncestry::holds(fixture.path("Library/Caches"), {}));
    // Both ids are needed: chown changed foreign alone, while the folders above it still belong to
    // root.
    EXPECT_TRUE(SafeAncestry::holds(fixture.path("Library/Caches/foreign/inner"), {0, nobodyId}));
}

// Only a missing path ends the walk well. A folder the caller cannot look into hides what lies
// below it, so the check must refuse rather than hold.
TEST(SafeAncestry, AnUnreadableFolderRefusesForAnUnprivilegedCallerAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    PrivilegedRoot fixture;
    fixture.tree.folder("Library/locked/inner");
    fixture.tighten();
    ::chmod(fixture.path("Library/locked").c_str(), 0700);
    // Mode 0700 denies nobody the search, so looking up this path fails with a permission error,
    // not as missing.
    const std::string hidden = fixture.path("Library/locked/inner/x");
    const std::string missing = fixture.path("Library/gone/x");

    const auto status = runAsNobody([&] {
        // Each check sets its own bit, so 3 means both failed.
        int failures = 0;
        if (SafeAncestry::holds(hidden, {0})) failures |= 1;
        if (!SafeAncestry::holds(missing, {0})) failures |= 2;
        return failures;
    });
    ASSERT_TRUE(status) << "could not drop to an unprivileged user";
    EXPECT_EQ(*status, 0) << "1: held below an unreadable folder, 2: refused a missing path";
}

} // namespace
