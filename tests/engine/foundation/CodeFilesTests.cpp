#include "engine/foundation/CodeFiles.h"
#include "tests/fixtures/TempDir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;

enum class Kind { plain, fifo, device, absent };

// Lays `path` out as `kind`; a device is reached through a link to the null device, since a test
// cannot count on making device nodes of its own.
void lay(const fs::path& path, Kind kind) {
    fs::create_directories(path.parent_path());
    switch (kind) {
    case Kind::plain:
        std::ofstream(path) << "code";
        break;
    case Kind::fifo:
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        break;
    case Kind::device:
        fs::create_symlink("/dev/null", path);
        break;
    case Kind::absent:
        break;
    }
}

// A program or its bundle's seal that is a FIFO or a device is never opened: opening a FIFO waits
// for a writer, and a device is no code at all.
TEST(CodeFiles, ReadsOnlyAProgramAndASealThatArePlainFiles) {
    struct Case {
        const char* name;
        Kind program;
        Kind seal;
        bool readable;
    };
    const Case cases[] = {
        {"plain program, plain seal", Kind::plain, Kind::plain, true},
        {"plain program, no seal", Kind::plain, Kind::absent, true},
        {"program is a FIFO", Kind::fifo, Kind::plain, false},
        {"program is a device", Kind::device, Kind::plain, false},
        {"seal is a FIFO", Kind::plain, Kind::fifo, false},
        {"seal is a device", Kind::plain, Kind::device, false},
    };
    for (const Case& c : cases) {
        kestrane::testing::TempDir dir;
        const fs::path contents = dir.path() / "Tool.app/Contents";
        lay(contents / "MacOS/Tool", c.program);
        lay(contents / "_CodeSignature/CodeResources", c.seal);
        EXPECT_EQ(CodeFiles::mayBeRead(contents / "MacOS/Tool"), c.readable) << c.name;
    }
    // Outside a bundle there is no seal to look at; the program alone decides.
    for (Kind kind : {Kind::fifo, Kind::device}) {
        kestrane::testing::TempDir dir;
        lay(dir.path() / "tool", kind);
        EXPECT_FALSE(CodeFiles::mayBeRead(dir.path() / "tool"));
    }
}

} // namespace
} // namespace kestrane
