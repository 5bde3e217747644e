/*
 * Checks two steps of switching the helper's socket unit on or off: reading the wanted change from
 * the arguments, and building the systemctl commands for it. The commands are compared as data and
 * not run.
 */
#include "helper/HelperRegistration.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace kestrane {
namespace {

using Change = HelperRegistration::Change;

TEST(HelperRegistration, OnlyALoneRegistrationOptionIsAChange) {
    const std::vector<std::pair<std::vector<std::string>, std::optional<Change>>> cases{
        {{"--register"}, Change::enable},
        {{"--unregister"}, Change::disable},
        {{}, std::nullopt},
        {{"--register", "--unregister"}, std::nullopt},
        {{"--register", "--client", "/usr/lib/kestrane/Kestrane"}, std::nullopt},
        {{"--client", "/usr/lib/kestrane/Kestrane"}, std::nullopt},
        {{"register"}, std::nullopt},
    };
    for (const auto& [arguments, change] : cases) {
        // front() on an empty vector is undefined, so the empty case gets a label of its own.
        SCOPED_TRACE(arguments.empty() ? std::string("(none)") : arguments.front());
        EXPECT_EQ(HelperRegistration::requested(arguments), change);
    }
}

// The units are the package's, already where systemd reads them: registering only switches the
// socket on, removing switches it off and ends a helper still running.
TEST(HelperRegistration, SwitchesTheSocketUnitWithSystemctl) {
    // Checks the tool path and the systemChanging flag of each command, then returns the argument
    // lists in order, so the comparisons below also pin the sequence.
    const auto runs = [](Change change) {
        std::vector<std::vector<std::string>> result;
        for (const ToolCommand& command :
             HelperRegistration::commands(change, "app.kestrane.Kestrane", "/bin/sc")) {
            EXPECT_EQ(command.executable, "/bin/sc");
            EXPECT_TRUE(command.systemChanging);
            result.push_back(command.arguments);
        }
        return result;
    };
    EXPECT_EQ(runs(Change::enable),
              (std::vector<std::vector<std::string>>{
                  {"daemon-reload"}, {"enable", "--now", "app.kestrane.Kestrane.helper.socket"}}));
    // The socket goes first: while it still listened, a new connection could start the service
    // again right after the stop.
    EXPECT_EQ(runs(Change::disable), (std::vector<std::vector<std::string>>{
                                         {"disable", "--now", "app.kestrane.Kestrane.helper.socket"},
                                         {"stop", "app.kestrane.Kestrane.helper.service"}}));
}

} // namespace
} // namespace kestrane
