/*
 * Runs the built benchmarks as child processes through a shell and judges them from outside: by
 * exit status, by the text on either stream and by what they leave on disk. runIn does one run and
 * returns a Ran; bench picks a program by file name from the list that benches splits out of
 * KESTRANE_BENCHES. The tests expect status 0 for help and finished work, 2 for a bad command line
 * and 1 for a missing base folder.
 */
#include "tests/fixtures/FileText.h"
#include "tests/fixtures/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace kestrane {
namespace {

namespace fs = std::filesystem;

struct Ran {
    bool signalled = false;
    // Stays -1 when the shell did not exit normally, so it can never equal a status the tests
    // expect.
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a benchmark with `words` in an empty working folder, with an empty temporary folder, and
// fails the test when either is no longer empty afterwards: reading the command line makes nothing.
Ran runIn(const testing::TempDir& dir, const fs::path& bench, const std::string& words) {
    const fs::path work = dir / "work";
    const fs::path temporary = dir / "tmp";
    fs::create_directories(work);
    fs::create_directories(temporary);
    // The words stay unquoted so that the shell splits them: "folder 12 many" arrives as three
    // arguments. Paths stand in single quotes and so must not hold one. Both output files lie
    // beside the two watched folders, since inside them they would spoil the emptiness checks, and
    // > truncates them, so a second run in the same dir reads only its own text. A hung benchmark
    // is ended after 60 seconds with status 124, which no test accepts.
    const std::string command = "cd '" + work.string() + "' && TMPDIR='" + temporary.string() +
                                "' timeout 60 '" + bench.string() + "' " + words + " >'" +
                                (dir / "out").string() + "' 2>'" + (dir / "err").string() + "'";
    const int raw = std::system(command.c_str());
    Ran ran;
    ran.signalled = !WIFEXITED(raw);
    ran.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    ran.out = testing::readText(dir / "out");
    ran.err = testing::readText(dir / "err");
    EXPECT_TRUE(fs::is_empty(work)) << bench.filename() << " " << words
                                    << " made something in its working folder";
    EXPECT_TRUE(fs::is_empty(temporary))
        << bench.filename() << " " << words << " made something in the temporary folder";
    return ran;
}

std::vector<fs::path> benches() {
    std::vector<fs::path> found;
    // KESTRANE_BENCHES has to be a string of paths joined by colons. Empty parts are dropped, so
    // "a::b:" gives two paths.
    std::stringstream list(KESTRANE_BENCHES);
    for (std::string path; std::getline(list, path, ':');)
        if (!path.empty()) found.emplace_back(path);
    return found;
}

fs::path bench(const std::string& name) {
    for (const fs::path& path : benches())
        if (path.filename() == name) return path;
    // Records the failure without ending the test, so the caller goes on with an empty path.
    ADD_FAILURE() << name << " is not built";
    return {};
}

TEST(BenchCommandLineTest, EveryBenchAnswersHelpAndRefusesAWordItDoesNotKnow) {
    // With an empty list the loop below would pass without running anything.
    ASSERT_FALSE(benches().empty());
    for (const fs::path& path : benches()) {
        SCOPED_TRACE(path.filename().string());
        testing::TempDir dir;
        const Ran help = runIn(dir, path, "--help");
        EXPECT_EQ(help.status, 0) << help.err;
        // A backward search from position 0 can match only at the start, so this asks whether the
        // help begins with the usage line.
        EXPECT_EQ(help.out.rfind("usage: " + path.filename().string(), 0), 0u) << help.out;

        const Ran unknown = runIn(dir, path, "--no-such-option");
        EXPECT_EQ(unknown.status, 2) << unknown.out << unknown.err;
        EXPECT_NE(unknown.err.find("--no-such-option"), std::string::npos) << unknown.err;
        EXPECT_NE(unknown.err.find("usage: " + path.filename().string()), std::string::npos) << unknown.err;
    }
}

// Words a benchmark must refuse before it measures or makes anything.
TEST(BenchCommandLineTest, MalformedValuesEndTheBenchWithItsUsage) {
    // A count of 0 is a number and is still refused. In "--base --help" the last word must not be
    // taken as a request for help, which would end with 0.
    const struct {
        const char* bench;
        const char* words;
    } cases[] = {
        {"leftover_bench", "--help-me"},
        {"leftover_bench", "folder 12 many"},
        {"leftover_bench", "folder 12 20 more"},
        {"descriptor_removal_bench", "--rounds three"},
        {"descriptor_removal_bench", "--rounds 0"},
        {"descriptor_removal_bench", "--base"},
        {"descriptor_removal_bench", "--base --help"},
        {"storage_bench", "--files 10x"},
        {"junkscan_bench", "--home"},
        {"menubar_bench", "60 -5"},
        {"app_start_bench", "--limit soon"},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(std::string(one.bench) + " " + one.words);
        testing::TempDir dir;
        const Ran ran = runIn(dir, bench(one.bench), one.words);
        EXPECT_EQ(ran.status, 2) << ran.out << ran.err;
        EXPECT_NE(ran.err.find(std::string("usage: ") + one.bench), std::string::npos) << ran.err;
    }
}

TEST(BenchCommandLineTest, TheRemovalBenchNamesABaseFolderThatIsNotThere) {
    testing::TempDir dir;
    for (const fs::path& base : {dir / "missing", dir / "missing" / "deeper"}) {
        const Ran ran = runIn(dir, bench("descriptor_removal_bench"), "--base '" + base.string() + "'");
        EXPECT_FALSE(ran.signalled);
        EXPECT_EQ(ran.status, 1) << ran.err;
        EXPECT_NE(ran.err.find(base.string()), std::string::npos) << ran.err;
    }
    // The base lies outside the folders that runIn watches, so its absence has to be checked here.
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

// --remove takes only a home the bench made in this run: never one it was given, nor what lies
// beside the home.
TEST(BenchCommandLineTest, TheJunkBenchRemovesOnlyTheHomeItMade) {
    testing::TempDir dir;
    const fs::path around = dir / "around";
    fs::create_directories(around / "given" / "Documents");
    testing::writeText(around / "beside.txt", "stays");
    testing::writeText(around / "given" / "Documents" / "note.txt", "stays");
    // "given" already holds a note, while "made" does not exist yet. Both runs must end with 0, so
    // --remove with a given home is not an error.
    for (const char* name : {"given", "made"}) {
        SCOPED_TRACE(name);
        const Ran ran = runIn(dir, bench("junkscan_bench"),
                              "--home '" + (around / name).string() + "' --folders 1 --files 1 --remove");
        EXPECT_EQ(ran.status, 0) << ran.err;
    }
    EXPECT_EQ(testing::readText(around / "beside.txt"), "stays");
    EXPECT_EQ(testing::readText(around / "given" / "Documents" / "note.txt"), "stays");
    EXPECT_FALSE(fs::exists(around / "made"));
}

} // namespace
} // namespace kestrane
