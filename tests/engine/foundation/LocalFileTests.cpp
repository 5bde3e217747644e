#include "engine/foundation/LocalFile.h"
#include "tests/fixtures/TempDir.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using kestrane::LocalFile;
using kestrane::testing::TempDir;
using Refusal = LocalFile::Refusal;

namespace {

int openDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

void writeSized(const fs::path& file, std::size_t bytes) {
    std::ofstream(file) << std::string(bytes, 'x');
}

std::optional<Refusal> refusalOf(const std::variant<int, Refusal>& opened) {
    if (const int* fd = std::get_if<int>(&opened)) {
        ::close(*fd);
        return std::nullopt;
    }
    return std::get<Refusal>(opened);
}

} // namespace

TEST(LocalFile, OpensOnlyLocalRegularFilesWithinTheLimit) {
    TempDir dir;
    writeSized(dir / "ten", 10);
    writeSized(dir / "empty", 0);
    fs::create_symlink(dir / "ten", dir / "link");
    fs::create_directories(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

    struct Case {
        const char* name;
        std::int64_t maximum;
        std::optional<Refusal> refusal;
    };
    const Case cases[] = {
        {"ten", 10, std::nullopt},
        {"ten", 9, Refusal::tooLarge()},
        {"empty", 0, std::nullopt},
        {"link", LocalFile::noLimit, Refusal::cannotOpen(ELOOP)},
        {"folder", LocalFile::noLimit, Refusal::notLocal()},
        {"fifo", LocalFile::noLimit, Refusal::notLocal()},
        {"missing", LocalFile::noLimit, Refusal::cannotOpen(ENOENT)},
    };
    const int before = openDescriptors();
    for (const auto& c : cases)
        EXPECT_EQ(refusalOf(LocalFile::openDescriptor(dir / c.name, c.maximum)), c.refusal) << c.name;
    EXPECT_EQ(openDescriptors(), before);

    EXPECT_TRUE(LocalFile::status(dir / "ten"));
    EXPECT_EQ(LocalFile::status(dir / "ten")->size, 10);
    EXPECT_FALSE(LocalFile::status(dir / "link"));
    EXPECT_FALSE(LocalFile::status(dir / "fifo"));
    EXPECT_EQ(LocalFile::contents(dir / "ten", 10), std::vector<std::uint8_t>(10, 'x'));
    EXPECT_FALSE(LocalFile::contents(dir / "ten", 9));
    EXPECT_FALSE(LocalFile::contents(dir / "empty", 10)) << "reading to the end at once answers nothing";
    EXPECT_TRUE(LocalFile::open(dir / "empty"));
}

TEST(LocalFile, RefusesContentThatIsElsewhere) {
    TempDir dir;
    writeSized(dir / "evicted", 10);
    const auto evicted = LocalFile::status(dir / "evicted");
    ASSERT_TRUE(evicted);
    const auto isDataless = [&](std::uint64_t device, std::uint64_t inode) {
        return device == evicted->device && inode == evicted->inode;
    };
    EXPECT_EQ(refusalOf(LocalFile::openDescriptor(dir / "evicted", 100, &LocalFile::systemOpen, isDataless)),
              Refusal::notLocal());
    EXPECT_FALSE(LocalFile::status(dir / "evicted", isDataless));
}

TEST(LocalFile, NeverOpensWhatWasSwappedInThroughTheOpeningStep) {
    TempDir dir;
    writeSized(dir / "checked", 10);
    writeSized(dir / "other", 10);
    const int before = openDescriptors();
    const auto noneDataless = [](std::uint64_t, std::uint64_t) { return false; };

    // Another file renamed over the checked one between the check and the opening.
    const auto swapFile = [&](const char* path, int flags) {
        fs::rename(dir / "other", dir / "checked");
        return LocalFile::systemOpen(path, flags);
    };
    EXPECT_EQ(refusalOf(LocalFile::openDescriptor(dir / "checked", 100, swapFile, noneDataless)),
              Refusal::notLocal());

    // A FIFO put in its place: the opening does not wait for a writer.
    const auto swapFifo = [&](const char* path, int flags) {
        fs::remove(dir / "checked");
        if (::mkfifo(path, 0600) != 0) return -1;
        return LocalFile::systemOpen(path, flags);
    };
    writeSized(dir / "checked", 10);
    EXPECT_EQ(refusalOf(LocalFile::openDescriptor(dir / "checked", 100, swapFifo, noneDataless)),
              Refusal::notLocal());
    EXPECT_EQ(openDescriptors(), before) << "a refusal leaves no descriptor open";
}
