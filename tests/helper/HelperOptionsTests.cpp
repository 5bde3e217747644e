/*
 * Checks what idle time HelperOptions::parse reads from an argument list and which lists it
 * refuses with UsageError; no helper process is started.
 */
#include "helper/HelperOptions.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using kestrane::HelperOptions;
using namespace std::chrono_literals;

// The live unit names no idle time: the helper then waits as long as it always did.
TEST(HelperOptions, TheIdleTimeIsThirtySecondsUnlessOneIsGiven) {
    const std::vector<std::string> client = {"--client", "/usr/lib/kestrane/Kestrane"};
    EXPECT_EQ(HelperOptions::parse(client).idleExit, 30s);

    struct Case {
        std::string value;
        std::optional<std::chrono::seconds> idle; // none: refused
    };
    // The upper bound is inclusive: 86400 passes, 86401 does not. "2s", "1.5" and " 3" must fail
    // as a whole instead of being read up to the first odd character, and the twenty-digit value
    // exceeds 64 bits, so overflow must be refused too.
    for (const auto& c :
         {Case{"3", 3s}, Case{"86400", 86400s}, Case{"0", std::nullopt}, Case{"-2", std::nullopt},
          Case{"86401", std::nullopt}, Case{"2s", std::nullopt}, Case{"1.5", std::nullopt},
          Case{" 3", std::nullopt}, Case{"99999999999999999999", std::nullopt}}) {
        SCOPED_TRACE(c.value);
        std::vector<std::string> arguments = client;
        arguments.insert(arguments.end(), {"--idle-exit", c.value});
        if (c.idle) {
            EXPECT_EQ(HelperOptions::parse(arguments).idleExit, *c.idle);
        } else {
            EXPECT_THROW(HelperOptions::parse(arguments), HelperOptions::UsageError);
        }
    }
    // A repeated option is an error even with two valid values; neither wins.
    EXPECT_THROW(HelperOptions::parse({"--idle-exit", "3", "--idle-exit", "4"}), HelperOptions::UsageError);
    EXPECT_THROW(HelperOptions::parse({"--idle-exit"}), HelperOptions::UsageError);
}
