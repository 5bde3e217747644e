/*
 * Checks the sizes, order and wording that SystemData reports for the system's storage areas.
 * Small Mac-like roots are built in a TempDir and handed to SystemData::read with callbacks in
 * place of the live figures, and part() picks single results out by id. The locked-folder test
 * does the reading as another user and passes its findings back through a pipe. Snapshot counting
 * runs on shell scripts posing as the system's tool, and the last test compares the real root's
 * free space with df.
 */
#include "engine/storage/SystemData.h"
#include "tests/fixtures/FileBytes.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/Unprivileged.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace kestrane;
using kestrane::testing::allocatedBytes;
using kestrane::testing::TempDir;
using kestrane::testing::writeBytes;

namespace {

// The stream is a temporary, so the file is flushed and closed at the end of that statement,
// before it is run; Linux refuses to execute a file that is still open for writing.
fs::path script(const TempDir& dir, const std::string& name, const std::string& body) {
    const fs::path file = dir / name;
    std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read |
                              fs::perms::group_exec | fs::perms::others_exec);
    return file;
}

// The id has to be among the parts, because the iterator is dereferenced directly. The reference
// points into the vector, which must outlive it.
const SystemDataPart& part(const std::vector<SystemDataPart>& parts, const std::string& id) {
    return *std::find_if(parts.begin(), parts.end(), [&](const SystemDataPart& p) { return p.id == id; });
}

} // namespace

TEST(SystemData, MeasuresEachPartAndSortsUnknownSizesLast) {
    TempDir dir;
    const fs::path root = dir.path();
    writeBytes(root / "private/var/folders/a/cache.db", 3'000'000);
    // Both paths lie in the same part and share one inode. Its blocks are expected to count twice,
    // so 3 MB on disk appear as about 6 MB.
    fs::create_hard_link(root / "private/var/folders/a/cache.db", root / "private/var/folders/twice.db");
    writeBytes(root / "private/var/log/system.log", 2'000'000);
    writeBytes(root / "private/var/vm/swapfile0", 1'000'000);
    fs::create_directories(root / "Library/Caches/empty");
    // Following this link would put 2 MB into systemCaches, which is expected at exactly 0.
    fs::create_symlink(root / "private/var/log/system.log", root / "Library/Caches/link");
    fs::create_directories(root / "private/var/db");
    // "System/Volumes/Preboot" does not exist: not measured, rather than a measured-looking 0;
    // "private/var/db" is there and empty: 0, whole.

    const auto parts = SystemData::read(
        root, [] { return std::optional<std::int64_t>(2); }, [] { return std::optional<std::int64_t>(); });
    std::vector<std::string> order;
    for (const auto& p : parts)
        order.push_back(p.id);
    // Sized parts run from largest to smallest: about 6, 2 and 1 MB, then the two at 0. The four
    // without a size follow.
    EXPECT_EQ(order, (std::vector<std::string>{"temporary", "logs", "swap", "databases", "systemCaches",
                                               "preboot", "snapshots", "purgeable", "spotlight"}));
    EXPECT_EQ(part(parts, "temporary").size, 2 * allocatedBytes(root / "private/var/folders/twice.db"))
        << "a hard link counts at each path";
    EXPECT_EQ(part(parts, "systemCaches"),
              (SystemDataPart{"systemCaches", "Caches für alle Benutzer",
                              "Zwischenspeicher, die alle Benutzer dieses Macs teilen.", 0, false}));
    EXPECT_EQ(part(parts, "preboot").size, std::nullopt);
    EXPECT_FALSE(part(parts, "preboot").isLowerBound);
    EXPECT_EQ(part(parts, "databases").size, 0);
    // The first two fields agree for a missing and an empty folder; the third tells them apart,
    // and read reports no size for one and 0 for the other.
    EXPECT_EQ(SystemData::measure(root / "System/Volumes/Preboot"),
              (SystemData::Measurement{0, false, false}));
    EXPECT_EQ(SystemData::measure(root / "private/var/db"), (SystemData::Measurement{0, false, true}));
    EXPECT_EQ(
        part(parts, "snapshots").detail,
        "2 lokale Schnappschüsse. macOS löscht sie, sobald es Platz braucht; ihre Größe nennt es nicht.");
    EXPECT_EQ(part(parts, "purgeable").size, std::nullopt);
}

TEST(SystemData, UnreadableFoldersAreLowerBoundsAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    TempDir dir;
    const fs::path root = dir.path();
    writeBytes(root / "private/var/log/system.log", 2'000'000);
    writeBytes(root / "Library/Logs/App/app.log", 300'000);
    writeBytes(root / "Library/Logs/Locked/hidden.log", 300'000);
    writeBytes(root / "private/var/db/secret.db", 4'000'000);
    // The other parts' folders are there, empty: measured at 0.
    for (const char* folder :
         {"private/var/folders", "System/Volumes/Preboot", "private/var/vm", "Library/Caches"})
        fs::create_directories(root / folder);
    ::chmod((root / "Library/Logs/Locked").c_str(), 0);
    ::chmod((root / "private/var/db").c_str(), 0);
    // The logs part adds up private/var/log and Library/Logs. hidden.log is left out because its
    // folder has mode 0.
    const std::int64_t expectedLogs = allocatedBytes(root / "private/var/log/system.log") +
                                      allocatedBytes(root / "Library/Logs/App/app.log");
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    // Mode 0 does not keep root out, so the reading has to happen under another user. A return
    // value of 0 means the findings were written to the pipe in full.
    const auto status = kestrane::testing::runAsNobody([&] {
        const auto parts = SystemData::read(
            root, [] { return std::optional<std::int64_t>(); }, [] { return std::optional<std::int64_t>(); });
        std::ostringstream out;
        const auto& logs = part(parts, "logs");
        const auto& databases = part(parts, "databases");
        // "01" stands for databases having no size but being marked as a lower bound. Index 5 is
        // the place right behind the five measurable parts. With 4 KiB blocks the logs give
        // 2002944 + 303104, so the text reads "2306048 1 01 1".
        out << logs.size.value_or(-1) << ' ' << logs.isLowerBound << ' ' << databases.size.has_value()
            << databases.isLowerBound << ' ' << (parts[5].id == "databases");
        const std::string text = out.str();
        return ::write(channel[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1;
    });
    ::close(channel[1]);
    // Reading one byte less than the zeroed buffer holds keeps the text terminated.
    char buffer[128] = {};
    [[maybe_unused]] auto got = ::read(channel[0], buffer, sizeof buffer - 1);
    ::close(channel[0]);
    ASSERT_EQ(status, 0);
    // Logs: what could be counted, marked as a lower bound; databases: no size, after every sized part.
    EXPECT_EQ(std::string(buffer), std::to_string(expectedLogs) + " 1 01 1");
}

TEST(SystemData, CountsSnapshotsOnlyFromATimeMachineToolThatSucceedsInTime) {
    TempDir dir;
    // The heading in the middle does not count, so three lines of output give 2.
    const auto two =
        script(dir, "two",
               "echo com.apple.TimeMachine.2025-03-01-100000.local\n"
               "echo 'Snapshots for disk /:'\necho com.apple.TimeMachine.2025-03-02-100000.local");
    EXPECT_EQ(SystemData::localSnapshots(two), 2);
    EXPECT_EQ(SystemData::localSnapshots(script(dir, "fails", "echo com.apple.TimeMachine.x; exit 1")),
              std::nullopt);
    EXPECT_EQ(SystemData::localSnapshots(std::nullopt), std::nullopt) << "no tool here";
    const auto started = std::chrono::steady_clock::now();
    // exec puts sleep in the shell's place, so ending that one process ends the script. The line
    // printed before the wait must not be counted either.
    EXPECT_EQ(SystemData::localSnapshots(script(dir, "slow", "echo com.apple.TimeMachine.x; exec sleep 30")),
              std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    // Only one \n occurs here, so counting by newline alone would find 2. The name after \v has to
    // count as well.
    EXPECT_EQ(SystemData::snapshotCount(
                  "com.apple.TimeMachine.a\r\ncom.apple.TimeMachine.b\u2028x\vcom.apple.TimeMachine.c"),
              3);

    const auto unknown = SystemData::read(
        dir.path(), [] { return std::optional<std::int64_t>(); },
        [] { return std::optional<std::int64_t>(); });
    EXPECT_EQ(part(unknown, "snapshots").detail, "Wie viele es sind, lässt sich hier nicht lesen.");
}

TEST(SystemData, LiveNinePartsAndTheFreeSpaceDfReports) {
    const auto parts = SystemData::read("/");
    EXPECT_EQ(parts.size(), 9u);
    EXPECT_EQ(part(parts, "purgeable").size, std::nullopt) << "Linux names no purgeable space";
    // Places a Linux root does not have are not measured, not measured empty.
    if (!fs::exists("/private/var/folders")) {
        EXPECT_EQ(part(parts, "temporary").size, std::nullopt);
    }
    if (!fs::exists("/System/Volumes/Preboot")) {
        EXPECT_EQ(part(parts, "preboot").size, std::nullopt);
    }
    const auto free = StartupDisk::freeSpace();
    ASSERT_TRUE(free);
    // -B1 makes df print bytes, and tail drops the heading so that fscanf meets the number at
    // once.
    FILE* pipe = ::popen("df -B1 --output=avail / | tail -n 1", "r");
    ASSERT_NE(pipe, nullptr);
    long long reported = -1;
    ASSERT_EQ(std::fscanf(pipe, "%lld", &reported), 1);
    ::pclose(pipe);
    // Other programs write meanwhile: the two readings agree within 64 MB.
    EXPECT_NEAR(static_cast<double>(*free), static_cast<double>(reported), 64.0 * 1024 * 1024);
}
