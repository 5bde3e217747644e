/*
 * Checks how DesktopEntry splits an Exec line into words and which program it finds behind it. The
 * second test builds a small folder of its own and puts it on PATH, since bare names are looked up
 * there. Where the program can't be told for certain, nullopt is expected rather than a guess.
 */
#include "engine/startup/DesktopEntry.h"
#include "tests/fixtures/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;

// PATH set for one test, and given back.
class SearchPath {
public:
    explicit SearchPath(const std::string& value) {
        // The value is copied before setenv, which may invalidate the pointer that getenv
        // returned.
        if (const char* old = std::getenv("PATH")) old_ = old;
        ::setenv("PATH", value.c_str(), 1);
    }
    ~SearchPath() {
        // A PATH that was not set is removed again, which differs from leaving it empty.
        if (old_)
            ::setenv("PATH", old_->c_str(), 1);
        else
            ::unsetenv("PATH");
    }

private:
    std::optional<std::string> old_;
};

TEST(DesktopEntryTest, ArgumentsFollowTheQuotingAndDropFieldCodes) {
    using Words = std::vector<std::string>;
    // A dropped field code leaves no empty word behind.
    EXPECT_EQ(DesktopEntry::arguments("/opt/a/bin/app --new %U"), (Words{"/opt/a/bin/app", "--new"}));
    EXPECT_EQ(DesktopEntry::arguments(R"("/opt/My App/run" "100%%" %f -x)"),
              (Words{"/opt/My App/run", "100%", "-x"}));
    EXPECT_EQ(DesktopEntry::arguments(R"("/a \"q\" b")"), (Words{R"(/a "q" b)"}));
    // An open quote makes the whole line invalid (nullopt), while a blank line is valid and has no
    // words.
    EXPECT_EQ(DesktopEntry::arguments(R"("/never closed)"), std::nullopt);
    EXPECT_EQ(DesktopEntry::arguments("  "), Words{});
}

TEST(DesktopEntryTest, TheProgramPassesAnEnvPrefixAndIsFoundOnPath) {
    const testing::TempDir bin("bin");
    const fs::path tool = bin / "tool";
    std::ofstream(tool) << "#!/bin/sh\n";
    ::chmod(tool.c_str(), 0755);
    std::ofstream(bin / "plain") << "not executable\n";
    // The relative folder stands first, yet the tool must be found in the second one. Declared
    // after the folder, this object restores PATH before the folder goes.
    const SearchPath path("relative/bin:" + bin.path().string());
    struct Case {
        const char* exec;
        std::optional<std::string> program;
    };
    const Case cases[] = {
        {"/opt/a/bin/app %U", "/opt/a/bin/app"},
        {"tool --flag", tool.string()},
        {"env GDK_BACKEND=x11 LANG=de_DE.UTF-8 tool %F", tool.string()},
        {"/usr/bin/env A=1 /opt/b/run", "/opt/b/run"},
        {"env", std::nullopt},
        {"env A=1", std::nullopt},
        {"env -v -- A=1 tool", tool.string()},
        {"env -u A tool", std::nullopt}, // "A" would be taken for the program
        {"env -i tool", std::nullopt},   // looked up along another PATH
        {"plain", std::nullopt},         // not executable
        {"missing", std::nullopt},       // nowhere on PATH
        {"bin/tool", std::nullopt},      // relative to nothing the launcher knows
        {"%U", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DesktopEntry::program(c.exec), c.program) << c.exec;
}

} // namespace
} // namespace kestrane
