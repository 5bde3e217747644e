/*
 * Checks which command line tools are offered for a Mac tree, what their previews report and how
 * an unavailable one is refused. Shell scripts placed at the tools' paths stand in for the real
 * programs, so recorded output leads to known numbers. CommandActions::of turns the context, an
 * environment and a link lookup into actions, and preview or run then takes one of them. The
 * lookup used here finds no links.
 */
#include "engine/cleanup/CommandActions.h"
#include "tests/fixtures/FixtureContext.h"
#include "tests/fixtures/MacTree.h"

#include <gtest/gtest.h>
#include <map>

namespace kestrane {
namespace {

namespace fs = std::filesystem;

TEST(CommandActionsTests, OffersTheContextsToolsAndRefusesWhatIsUnavailable) {
    testing::MacTree tree;
    const fs::path docker = tree.file("root/usr/bin/docker", "#!/bin/sh\necho ran\n");
    // The script needs the execute bit to be startable.
    fs::permissions(docker, fs::perms::owner_all);
    tree.folder("home");
    const ScanContext context = testing::fixtureContext({.home = tree / "home", .systemRoot = tree / "root"});
    const auto noLinks = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };

    const auto local = CommandActions::of(context, {}, noLinks);
    ASSERT_EQ(local.size(), 1u);
    EXPECT_EQ(local[0].id, "dockerPrune");

    // A DOCKER_HOST pointing elsewhere doesn't remove the action from the list. It stays, with a
    // reason why it can't be used, and run hands that reason back as its notice without starting
    // anything.
    const auto remote = CommandActions::of(context, {{"DOCKER_HOST", "ssh://elsewhere"}}, noLinks);
    ASSERT_EQ(remote.size(), 1u);
    const CommandResult refused = CommandActions::run(remote[0]);
    EXPECT_FALSE(refused.didStart);
    EXPECT_EQ(refused.notice, remote[0].unavailableReason);
    // This variable keeps brew from updating itself before it does the requested work.
    EXPECT_TRUE(CommandActions::environment().contains("HOMEBREW_NO_AUTO_UPDATE"));
}

// Substitute tools print recorded outputs of their preview commands; each answers only the exact
// preview command line the catalog is meant to give it.
TEST(CommandActionsTests, PreviewsEveryOfferedToolAsDesigned) {
    testing::MacTree tree;
    // Writes a script that joins its arguments with "$*" and compares them with `expected`. On a
    // mismatch it prints the arguments and exits with 2, so a changed command line shows up as a
    // wrong preview. `expected` stands in single quotes and must not contain one. The quoted 'EOF'
    // keeps the shell from expanding anything in `output`.
    const auto tool = [&](const fs::path& path, const std::string& expected, const std::string& output) {
        const fs::path made = tree.file(path, "#!/bin/sh\n[ \"$*\" = '" + expected +
                                                  "' ] || { echo \"unexpected $*\"; exit 2; }\n"
                                                  "cat <<'EOF'\n" +
                                                  output + "\nEOF\n");
        fs::permissions(made, fs::perms::owner_all);
    };
    // Containers and build cache add up to the expected gain: 150 MB + 1.1 GB = 1,250,000,000
    // bytes, in decimal units. The 2 GB of images appear in the text alone.
    tool("root/usr/bin/docker", "--context=default system df --format {{json .}}",
         R"j({"Reclaimable":"2GB (40%)","Type":"Images"}
{"Reclaimable":"150MB (100%)","Type":"Containers"}
{"Reclaimable":"0B","Type":"Local Volumes"}
{"Reclaimable":"1.1GB","Type":"Build Cache"})j");
    // Two "Would remove" lines give the count of 2, and 54.1 MB + 1.5 MB agree with the 55.6 MB of
    // the closing line.
    tool("root/opt/homebrew/bin/brew", "cleanup --dry-run",
         "Would remove: /opt/homebrew/Cellar/git/2.44.0 (1,622 files, 54.1MB)\n"
         "Would remove: /Users/me/Library/Caches/Homebrew/downloads/abc--wget-1.24.bottle.tar.gz (1.5MB)\n"
         "==> This operation would free approximately 55.6MB of disk space.");
    tool("root/Applications/Xcode.app/Contents/Developer/usr/bin/simctl", "list devices unavailable -j",
         R"({"devices":{"com.apple.CoreSimulator.SimRuntime.iOS-15-5":[{"isAvailable":false,
"udid":"1B2C","name":"iPhone 8","dataPathSize":734003200,"state":"Shutdown"}]}})");
    // The same image is listed by tag and by digest. It counts once, so the preview says 1 and 25
    // GB, not 2 and 50 GB.
    tool("home/.local/bin/tart", "list --source oci --format json",
         R"([{"Name":"ghcr.io/cirruslabs/macos-sonoma-base:latest","Size":25,"Source":"oci"},
{"Name":"ghcr.io/cirruslabs/macos-sonoma-base@sha256:0a1b","Size":25,"Source":"oci"}])");
    const ScanContext context = testing::fixtureContext({.home = tree / "home", .systemRoot = tree / "root"});
    const auto noLinks = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };

    // Keyed by id, so the comparison doesn't depend on the order of the actions but still fails
    // when a tool is missing or an extra one is offered.
    std::map<std::string, CommandPreview> previews;
    for (const CommandAction& action : CommandActions::of(context, {}, noLinks))
        previews.emplace(action.id, CommandActions::preview(action));
    const std::map<std::string, CommandPreview> expected{
        {"dockerPrune",
         {1'250'000'000, true, std::nullopt,
          "Gestoppte Container und Build-Cache: bis zu 1,25 GB, dazu Images ohne Namen. "
          "Ungenutzte Images mit Namen (2 GB) und Volumes bleiben erhalten.",
          std::nullopt}},
        {"brewCleanup",
         {55'600'000, false, 2, "2 alte Versionen und Downloads, zusammen etwa 55,6 MB.", std::nullopt}},
        {"simctlDeleteUnavailable",
         {734'003'200, false, 1, "1 Simulator ohne installierte Laufzeit, zusammen 734 MB.", std::nullopt}},
        {"tartPrune", {25'000'000'000, true, 1, "1 Vorlage im Cache, zusammen etwa 25 GB.", std::nullopt}},
    };
    EXPECT_EQ(previews, expected);

    // A daemon that is not running is explained; an unavailable context starts nothing.
    tool("root/usr/bin/docker", "--context=default system df --format {{json .}}",
         "Cannot connect to the Docker daemon at unix:///var/run/docker.sock. Is the docker daemon running?\n"
         "EOF\nexit 1");
    // The output above brings its own EOF line, which ends the here-document early, and the "exit
    // 1" after it makes the script fail. front() relies on docker being the first action.
    const CommandAction docker = CommandActions::of(context, {}, noLinks).front();
    EXPECT_EQ(CommandActions::preview(docker),
              CommandPreview::failed("Docker läuft nicht. Starte Docker, um den Gewinn zu messen."));
    const fs::path marker = tree / "started";
    // Overwrites the docker script with one that leaves a file behind when started, so the missing
    // marker below proves that the preview ran nothing.
    const fs::path spy = tree.file("root/usr/bin/docker", "#!/bin/sh\ntouch '" + marker.string() + "'\n");
    fs::permissions(spy, fs::perms::owner_all);
    const CommandAction remote =
        CommandActions::of(context, {{"DOCKER_HOST", "tcp://10.0.0.2:2375"}}, noLinks).front();
    EXPECT_EQ(CommandActions::preview(remote), CommandPreview::failed(*remote.unavailableReason));
    EXPECT_FALSE(fs::exists(marker));
}

} // namespace
} // namespace kestrane
