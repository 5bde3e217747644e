#include "engine/foundation/CodeFiles.h"
#include "tests/fixtures/MachOFixture.h"
#include "tests/fixtures/TempDir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;

enum class EntryKind { plain, fifo, device, absent };

// Lays `path` out as `kind`; a device is reached through a link to the null device, since a test
// cannot count on making device nodes of its own.
void lay(const fs::path& path, EntryKind kind) {
    fs::create_directories(path.parent_path());
    switch (kind) {
    case EntryKind::plain:
        std::ofstream(path) << "code";
        break;
    case EntryKind::fifo:
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        break;
    case EntryKind::device:
        fs::create_symlink("/dev/null", path);
        break;
    case EntryKind::absent:
        break;
    }
}

// A program or its bundle's seal that is a FIFO or a device is never opened: opening a FIFO waits
// for a writer, and a device is no code at all.
TEST(CodeFiles, ReadsOnlyAProgramAndASealThatArePlainFiles) {
    struct Case {
        const char* name;
        EntryKind program;
        EntryKind seal;
        bool readable;
    };
    const Case cases[] = {
        {"plain program, plain seal", EntryKind::plain, EntryKind::plain, true},
        {"plain program, no seal", EntryKind::plain, EntryKind::absent, true},
        {"program is a FIFO", EntryKind::fifo, EntryKind::plain, false},
        {"program is a device", EntryKind::device, EntryKind::plain, false},
        {"seal is a FIFO", EntryKind::plain, EntryKind::fifo, false},
        {"seal is a device", EntryKind::plain, EntryKind::device, false},
    };
    for (const Case& c : cases) {
        kestrane::testing::TempDir dir;
        const fs::path contents = dir.path() / "Tool.app/Contents";
        lay(contents / "MacOS/Tool", c.program);
        lay(contents / "_CodeSignature/CodeResources", c.seal);
        EXPECT_EQ(CodeFiles::mayBeRead(contents / "MacOS/Tool"), c.readable) << c.name;
    }
    // Outside a bundle there is no seal to look at; the program alone decides.
    for (EntryKind kind : {EntryKind::fifo, EntryKind::device}) {
        kestrane::testing::TempDir dir;
        lay(dir.path() / "tool", kind);
        EXPECT_FALSE(CodeFiles::mayBeRead(dir.path() / "tool"));
    }
}

// Without the Mac's anchor no signature can be verified here: a file that carries none is not
// Apple's, one that carries one stays unchecked, and no file is ever taken for Apple's.
TEST(CodeFiles, SignatureVerdictOfProgramsWithAndWithoutASignature) {
    using testing::MachOFixture;
    const std::string signedThin =
        MachOFixture::thin(MachOFixture::arm64, MachOFixture::entitlements("k", {"v"}));
    const std::string unsignedThin = MachOFixture::thin(MachOFixture::arm64, std::nullopt);
    struct Case {
        const char* name;
        std::optional<std::string> content; // none: no file at all
        SignatureVerdict verdict;
    };
    const Case cases[] = {
        {"script", "#!/bin/sh\necho hi\n", SignatureVerdict::notApple},
        {"unsigned thin Mach-O", unsignedThin, SignatureVerdict::notApple},
        {"signed thin Mach-O", signedThin, SignatureVerdict::uncheckable},
        {"universal, one slice signed",
         MachOFixture::universal({{MachOFixture::x86_64, unsignedThin}, {MachOFixture::arm64, signedThin}}),
         SignatureVerdict::uncheckable},
        {"universal, none signed",
         MachOFixture::universal({{MachOFixture::x86_64, unsignedThin}, {MachOFixture::arm64, unsignedThin}}),
         SignatureVerdict::notApple},
        {"Mach-O cut after its magic", unsignedThin.substr(0, 6), SignatureVerdict::uncheckable},
        {"missing", std::nullopt, SignatureVerdict::uncheckable},
    };
    for (const Case& c : cases) {
        kestrane::testing::TempDir dir;
        const fs::path program = dir.path() / "agent";
        if (c.content) std::ofstream(program, std::ios::binary) << *c.content;
        EXPECT_EQ(CodeFiles::signature(program, 10), c.verdict) << c.name;
    }
}

} // namespace
} // namespace kestrane
