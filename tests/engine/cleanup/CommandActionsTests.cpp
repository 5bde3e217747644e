#include "engine/cleanup/CommandActions.h"
#include "tests/fixtures/FixtureContext.h"
#include "tests/fixtures/MacTree.h"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;

TEST(CommandActionsTests, OffersTheContextsToolsAndRefusesWhatIsUnavailable) {
    testing::MacTree tree;
    const fs::path docker = tree.file("root/usr/bin/docker", "#!/bin/sh\necho ran\n");
    fs::permissions(docker, fs::perms::owner_all);
    tree.folder("home");
    const ScanContext context = testing::fixtureContext({.home = tree / "home", .systemRoot = tree / "root"});
    const auto noLinks = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };

    const auto local = CommandActions::of(context, {}, noLinks);
    ASSERT_EQ(local.size(), 1u);
    EXPECT_EQ(local[0].id, "dockerPrune");

    const auto remote = CommandActions::of(context, {{"DOCKER_HOST", "ssh://elsewhere"}}, noLinks);
    ASSERT_EQ(remote.size(), 1u);
    const CommandResult refused = CommandActions::run(remote[0]);
    EXPECT_FALSE(refused.didStart);
    EXPECT_EQ(refused.notice, remote[0].unavailableReason);
    EXPECT_TRUE(CommandActions::environment().contains("HOMEBREW_NO_AUTO_UPDATE"));
}

} // namespace
} // namespace kestrane
