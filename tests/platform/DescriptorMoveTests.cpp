#include "platform/DescriptorMove.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/Unprivileged.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using kestrane::DescriptorMove;
using kestrane::testing::TempDir;

// A plug-in moved between its enabled and disabled folders, as the helper does it for root.
TEST(DescriptorMove, MovesOnlyBetweenRootedFoldersAndNeverReplacesAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    TempDir dir("move");
    const fs::path library = dir / "Library";
    const auto make = [&] {
        fs::create_directories(library / "QuickLook/A.qlgenerator");
        fs::create_directories(dir / "elsewhere/QuickLook Disabled");
        ::chmod(dir.path().c_str(), 0755);
        for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
            if (entry.is_directory() && !entry.is_symlink()) ::chmod(entry.path().c_str(), 0755);
    };
    const std::set<std::uint32_t> root{0};
    const std::string from = (library / "QuickLook/A.qlgenerator").string();
    const std::string to = (library / "QuickLook Disabled/A.qlgenerator").string();

    // An entry the caller does not take stays where it is, and nothing is made for it.
    make();
    struct stat confirmed {};
    ASSERT_EQ(::lstat(from.c_str(), &confirmed), 0);
    const auto isConfirmed = [&](const kestrane::FileIdentity& entry) {
        return entry == kestrane::FileIdentity::ofStatus(confirmed);
    };
    fs::rename(from, library / "QuickLook/Away.qlgenerator");
    fs::create_directory(from);
    EXPECT_EQ(DescriptorMove::move(from, to, root, isConfirmed),
              "An seinem Platz liegt nicht mehr der bestätigte Eintrag.");
    EXPECT_FALSE(fs::exists(library / "QuickLook Disabled"));
    fs::remove(from);
    fs::rename(library / "QuickLook/Away.qlgenerator", from);

    // The destination folder is created as mkdir -p would.
    EXPECT_EQ(DescriptorMove::move(from, to, root, isConfirmed), std::nullopt);
    EXPECT_TRUE(fs::is_directory(to));
    EXPECT_FALSE(fs::exists(from));

    // Anything at the destination, even a dangling link, stays and refuses.
    make();
    fs::remove(to);
    fs::create_symlink(dir / "nowhere", to);
    EXPECT_EQ(DescriptorMove::move(from, to, root), "Am Ziel liegt schon etwas.");
    EXPECT_TRUE(fs::is_directory(from));
    EXPECT_TRUE(fs::is_symlink(to));

    // A destination folder that is a link to elsewhere is never entered.
    fs::remove(to);
    fs::remove(library / "QuickLook Disabled");
    fs::create_directory_symlink(dir / "elsewhere/QuickLook Disabled", library / "QuickLook Disabled");
    EXPECT_TRUE(DescriptorMove::move(from, to, root).has_value());
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere/QuickLook Disabled"));
    EXPECT_TRUE(fs::is_directory(from));

    // Nor is a source folder on a way through a link.
    fs::remove(library / "QuickLook Disabled");
    fs::create_directory_symlink(library, dir / "linked");
    EXPECT_TRUE(
        DescriptorMove::move((dir / "linked/QuickLook/A.qlgenerator").string(), to, root).has_value());
    EXPECT_TRUE(fs::is_directory(from));
}
