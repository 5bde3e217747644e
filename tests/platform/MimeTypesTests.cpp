/*
 * Writes a user and a system MIME database into temporary folders, loads both as one and checks
 * lookups by extension, alias and parent type.
 */
#include "platform/MimeTypes.h"
#include "tests/fixtures/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using kestrane::MimeTypes;
using kestrane::testing::TempDir;

TEST(MimeTypes, TakesTheHeaviestGlobAndFollowsAliasesAndSubclasses) {
    TempDir user, system;
    fs::create_directories(user / "mime");
    fs::create_directories(system / "mime");
    // Each line is weight:type:glob, with an optional flag. The two *.key lines differ only in
    // weight, so 80 must beat 50; "cs" makes *.C case-sensitive, which keeps "C" and "c" apart.
    std::ofstream(system / "mime/globs2") << "# comment\n"
                                             "80:application/x-keynote:*.key\n"
                                             "50:application/pgp-keys:*.key\n"
                                             "50:text/x-c++src:*.C:cs\n"
                                             "50:text/x-csrc:*.c\n"
                                             "50:application/x-old:*.old\n"
                                             "50:application/x-compressed-tar:*.tar.gz\n";
    // The user's 60 stands against the system's 50 for the same glob.
    std::ofstream(user / "mime/globs2") << "60:application/x-mine:*.old\n";
    std::ofstream(system / "mime/aliases") << "application/x-old application/x-new\n";
    std::ofstream(system / "mime/subclasses") << "application/x-new application/zip\n"
                                                 "application/zip application/octet-stream\n";
    const auto types = MimeTypes::load({user.path(), system.path()});
    // Upper case still finds *.key, because that glob has no "cs" flag.
    EXPECT_EQ(types.typeOfExtension("KEY"), "application/x-keynote");
    EXPECT_EQ(types.typeOfExtension("C"), "text/x-c++src");
    EXPECT_EQ(types.typeOfExtension("c"), "text/x-csrc");
    EXPECT_EQ(types.typeOfExtension("old"), "application/x-mine");
    EXPECT_EQ(types.typeOfExtension("gz"), std::nullopt) << "only single extensions are asked for";
    EXPECT_EQ(types.typeOfExtension(""), std::nullopt);
    EXPECT_EQ(types.canonical("application/x-old"), "application/x-new");
    // The alias is resolved first: x-old becomes x-new, whose parent is zip, whose parent is
    // octet-stream. The type itself is not in the list.
    EXPECT_EQ(types.ancestors("application/x-old"),
              (std::vector<std::string>{"application/zip", "application/octet-stream"}));
}
