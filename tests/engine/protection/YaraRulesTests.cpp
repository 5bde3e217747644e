/*
 * Runs YaraRules over files laid out in a MacTree and compares the matches, the refusals and their
 * German texts. The tests take their rule set from the fixture, except the last, which compiles a
 * slow one of its own. Large files are sparse, so the size limit can be tried from both sides
 * without writing the data. Bad input and overrun time both arrive as a YaraScanError, whose
 * reason holds either a LocalFile refusal or a YARA error number.
 */
#include "engine/protection/YaraRules.h"
#include "tests/fixtures/MacTree.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <unistd.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;

// Three rules over the marker "EVIL-MARKER": one with two descriptions (the last wins) and an
// integer meta, one without any description, and one that never matches.
constexpr const char* markerRules = R"(
rule Marker { meta: description = "erste" severity = 3 description = "Schadcode-Markierung"
  strings: $m = "EVIL-MARKER" condition: $m }
rule Bare { strings: $m = "EVIL-MARKER" condition: $m }
rule Never { strings: $n = "NEVER-THERE" condition: $n }
)";

// A sparse file of `size` bytes (no data blocks), with the marker at its start when asked.
fs::path sparseFile(const fs::path& file, std::uintmax_t size, bool marked) {
    // An ofstream does not create folders, so the parent must exist before the file is opened.
    fs::create_directories(file.parent_path());
    {
        // The inner block closes the stream, so the marker is on disk before the size changes.
        std::ofstream out(file, std::ios::binary);
        if (marked) out << "EVIL-MARKER";
    }
    // Growing the file keeps the marker at offset 0 and makes the rest read as zero bytes.
    fs::resize_file(file, size);
    return file;
}

class YaraScan : public ::testing::Test {
protected:
    testing::MacTree tree;
    // The last argument is the time limit; the slow rule set below gets 1 instead of 10.
    YaraRules rules{{{"XProtect.yara", markerRules}}, "1", 10};
};

TEST_F(YaraScan, ReportsMatchingRulesWithTheirLastDescription) {
    const auto matches = rules.scan(tree.file("a/evil.bin", "xx EVIL-MARKER yy"));
    // Bare has no description, so its name stands in for one. Matches come in the order of the
    // rules, and Never is left out.
    EXPECT_EQ(matches, (std::vector<YaraMatch>{{"Marker", "Schadcode-Markierung"}, {"Bare", "Bare"}}));
    EXPECT_TRUE(rules.scan(tree.file("a/clean.bin", "nothing here")).empty());
    EXPECT_TRUE(rules.scan(tree.file("a/empty.bin")).empty());
}

TEST_F(YaraScan, RefusalsAndTheirGermanTexts) {
    // The target holds the marker, so a scan that followed the link would return matches instead
    // of throwing ELOOP.
    const fs::path link = tree.symlink("a/link", tree.file("a/evil.bin", "EVIL-MARKER"));
    struct Case {
        const char* name;
        fs::path file;
        LocalFile::Refusal refusal;
        std::string text;
    };
    // The size limit is inclusive: 250'000'001 bytes are refused here, 250'000'000 are scanned in
    // the next test. The system's own strerror text is used because its wording differs between
    // platforms.
    const std::vector<Case> cases{
        {"link", link, LocalFile::Refusal::cannotOpen(ELOOP),
         std::string("link ließ sich nicht öffnen (") + std::strerror(ELOOP) + ")"},
        {"missing", tree / "a/gone", LocalFile::Refusal::cannotOpen(ENOENT),
         std::string("gone ließ sich nicht öffnen (") + std::strerror(ENOENT) + ")"},
        {"folder", tree / "a", LocalFile::Refusal::notLocal(), "a ist keine lokale Datei"},
        {"one byte over", sparseFile(tree / "a/huge.bin", 250'000'001, true), LocalFile::Refusal::tooLarge(),
         "huge.bin ist zu groß"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            rules.scan(c.file);
            // A non-fatal failure, so the remaining cases still run.
            ADD_FAILURE() << "must be refused";
        } catch (const YaraScanError& error) {
            EXPECT_EQ(error.reason(), YaraScanError::Reason(c.refusal));
            EXPECT_EQ(error.file(), c.file);
            EXPECT_EQ(std::string(error.what()), c.text);
        }
    }
    EXPECT_EQ(YaraScanError::describe(26, "/x/slow.bin"), "YARA-Fehler 26 bei slow.bin");
}

TEST_F(YaraScan, AFileOfExactlyTheLimitIsScanned) {
    const fs::path file = sparseFile(tree / "a/limit.bin", 250'000'000, true);
    EXPECT_EQ(rules.scan(file).size(), 2u);
}

TEST_F(YaraScan, ManyThreadsOnOneRuleSetFindWhatOneFinds) {
    std::vector<fs::path> files;
    // Indexes 0, 3, … 30 get the marker: 11 files match and 21 do not.
    for (int i = 0; i < 32; ++i)
        files.push_back(tree.file("m/" + std::to_string(i), i % 3 == 0 ? "..EVIL-MARKER.." : "plain"));
    // The results of one thread are collected first and serve as the reference for the others.
    std::vector<std::vector<YaraMatch>> alone;
    for (const auto& file : files)
        alone.push_back(rules.scan(file));
    std::vector<std::future<std::vector<std::vector<YaraMatch>>>> workers;
    // The async policy forces real threads; without it the work could be deferred until get() and
    // run one after another. The futures are destroyed before the files they refer to, and their
    // destructors wait for the threads.
    for (int t = 0; t < 8; ++t)
        workers.push_back(std::async(std::launch::async, [&] {
            std::vector<std::vector<YaraMatch>> found;
            for (const auto& file : files)
                found.push_back(rules.scan(file));
            return found;
        }));
    for (auto& worker : workers)
        EXPECT_EQ(worker.get(), alone);
}

TEST_F(YaraScan, AScanOverItsTimeLimitFailsWithoutMatches) {
    // Two nested loops compare bytes pair by pair, so a file of 1'000'000 bytes can ask for about
    // 10^12 comparisons, far more than the limit of 1 allows.
    const YaraRules slow({{"slow.yara", "rule Slow { meta: description = \"x\" condition: "
                                        "for all i in (0..filesize) : (for all j in (0..filesize) : "
                                        "(uint8(i) == uint8(j))) }"}},
                         std::nullopt, 1);
    const fs::path file = sparseFile(tree / "a/slow.bin", 1'000'000, false);
    try {
        slow.scan(file);
        FAIL() << "must run out of time";
    } catch (const YaraScanError& error) {
        EXPECT_EQ(error.reason(), YaraScanError::Reason(26)) << error.what();
    }
}

} // namespace
} // namespace kestrane
