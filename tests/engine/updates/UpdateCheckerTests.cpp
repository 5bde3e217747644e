/*
 * Tests the update checker at two levels: one end-to-end run with real HTTP requests to a loopback
 * server and a shell script in the place of brew, and smaller cases whose commands and downloads
 * are answered from tables in memory. In both, an UpdateChecker is built from a fetcher, a command
 * runner and an optional brew path, check() takes a list of apps, and the returned report is
 * compared with the expected statuses. The end-to-end fixture joins brew and the server through
 * the disk: the script leaves a marker in the tree, and the request handler looks for it.
 */
#include "engine/cleanup/ScanContext.h"
#include "engine/homebrew/Homebrew.h"
#include "engine/updates/CurlFetcher.h"
#include "engine/updates/FetchError.h"
#include "engine/updates/ProcessCommandRunner.h"
#include "engine/updates/UpdateChecker.h"
#include "tests/fixtures/MacTree.h"
#include "tests/support/LoopbackHttpServer.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <mutex>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace kestrane {
namespace {

using testing::LoopbackHttpServer;
using testing::MacTree;
using Response = LoopbackHttpServer::Response;

// Lists Firefox alone. Visual Studio Code is known only to infoJSON, so it stands for a cask that
// brew manages and does not call outdated.
const char* const outdatedJSON =
    R"({"formulae": [], "casks": [{"name": "firefox", "installed_versions": ["120.0"], "current_version": "121.0"}]})";
// The app artifacts tie a cask to a bundle on disk: "Visual Studio Code.app" leads to the token
// visual-studio-code, which differs from the app's name.
const char* const infoJSON = R"({"casks": [
  {"token": "firefox", "installed": "120.0", "version": "121.0", "artifacts": [{"app": ["Firefox.app"]}]},
  {"token": "visual-studio-code", "installed": "1.85", "version": "1.85", "artifacts": [{"app": ["Visual Studio Code.app"]}]}]})";

// Of the four items only the last suits a Mac on 14.5.0: 900 is in the beta channel, 800 is for
// Windows and 700 asks for system 99.0. Picking simply the highest number would give 900 instead
// of 200. The enclosure of the last item is a relative path, so it must be resolved against the
// address of the feed.
const char* const betaFeed = R"(<?xml version="1.0" encoding="utf-8"?>
<rss xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel>
<item><sparkle:version>900</sparkle:version><sparkle:channel>beta</sparkle:channel>
  <enclosure url="https://example.com/beta.zip"/></item>
<item><enclosure url="https://example.com/win.zip" sparkle:version="800" sparkle:os="windows"/></item>
<item><sparkle:version>700</sparkle:version><sparkle:minimumSystemVersion>99.0</sparkle:minimumSystemVersion></item>
<item><sparkle:version>200</sparkle:version><sparkle:shortVersionString>2.0</sparkle:shortVersionString>
  <enclosure url="/downloads/Feed-2.0.zip"/>
  <sparkle:releaseNotesLink>https://example.com/notes/2.0</sparkle:releaseNotesLink></item>
</channel></rss>)";

// A fixture app folder, a loopback server for the feeds and the store, and a fake brew that
// answers the two queries slowly and marks when it is done.
class UpdateCheckerEndToEnd : public ::testing::Test {
protected:
    UpdateCheckerEndToEnd()
        : server_([this](const LoopbackHttpServer::Request& request) { return answer(request); }) {}

    // The flag is set here and never cleared, so a single request that arrives before brew has
    // finished is enough to fail the check at the end of the test.
    Response answer(const LoopbackHttpServer::Request& request) {
        if (!fs::exists(tree_ / "brew-done")) requestBeforeBrew_ = true;
        if (request.target == "/beta.xml") return {200, betaFeed};
        // The delay keeps these requests open long enough to overlap, which the check for more
        // than one request in flight depends on.
        if (request.target == "/slow.xml") return {200, betaFeed, std::nullopt, {}, 100ms};
        // The whole target is compared, so a lookup with another bundle identifier or country
        // falls through to the 404 below.
        if (request.target == "/lookup?bundleId=com.example.store&country=de")
            return {
                200,
                R"({"resultCount": 1, "results": [{"bundleId": "com.example.store", "kind": "mac-software",
                "version": "3.0", "trackId": 42, "trackViewUrl": "https://apps.example.com/store/42",
                "minimumOsVersion": "10.13"}]})"};
        return {404, "<html>missing</html>"};
    }

    // Without a feed the key SUFeedURL is left out of the property list altogether, which is how
    // an app ends up with no feed to ask.
    fs::path app(const std::string& name, const std::string& id, const std::string& version,
                 std::optional<std::string> feed) {
        const fs::path bundle = tree_.app("Applications", name, id, version);
        std::map<std::string, std::string> info{{"CFBundleIdentifier", id},
                                                {"CFBundleShortVersionString", version}};
        if (feed) info["SUFeedURL"] = *feed;
        tree_.plist("Applications/" + name + ".app/Contents/Info.plist", info);
        return bundle;
    }

    // The script finds the tree's root by climbing three folders from its own place in
    // opt/homebrew/bin, so it has to stay at that depth. It logs its arguments and two environment
    // variables, then sleeps, which gives a request sent too early time to arrive before the
    // marker. Only the info query writes the marker, so it stands for the end of both queries as
    // long as outdated runs first; the order of the log lines confirms that.
    fs::path fakeBrew() {
        tree_.file("outdated.json", outdatedJSON);
        tree_.file("info.json", infoJSON);
        const fs::path brew =
            tree_.file("opt/homebrew/bin/brew",
                       "#!/bin/sh\n"
                       "here=\"$(dirname \"$0\")/../../..\"\n"
                       "echo \"$* $HOMEBREW_NO_AUTO_UPDATE $HOMEBREW_CURLRC\" >> \"$here/brew.log\"\n"
                       "sleep 0.3\n"
                       "case \"$1\" in\n"
                       "  outdated) cat \"$here/outdated.json\" ;;\n"
                       "  info) cat \"$here/info.json\"; touch \"$here/brew-done\" ;;\n"
                       "esac\n");
        // This includes the right to execute, without which the script could not be started.
        fs::permissions(brew, fs::perms::owner_all);
        return brew;
    }

    // The order of these members matters: the server's handler reads the tree and sets the flag,
    // so both must be built before the server and destroyed after it.
    MacTree tree_;
    // Atomic because the server's handler may set it from another thread than the one running the
    // test.
    std::atomic<bool> requestBeforeBrew_{false};
    LoopbackHttpServer server_;
};

// The position in the list decides what is expected: 0 has a feed, 1 a store receipt, 2 and 3 are
// casks, 4 and 6 have no source, 5 has a feed that is missing, and 7 to 18 share the slow feed.
TEST_F(UpdateCheckerEndToEnd, OneVerdictPerAppFromItsOneSource) {
    const fs::path feed = app("Beta Feed", "com.example.feed", "1.0", server_.url("/beta.xml"));
    const fs::path store = app("Store", "com.example.store", "2.0", std::nullopt);
    // The receipt is what sets this app apart from Plain, which also has no feed and no cask.
    tree_.file("Applications/Store.app/Contents/_MASReceipt/receipt", "receipt");
    // This app has a feed as well as a cask. Homebrew must win, so a request for /never.xml would
    // be an error.
    const fs::path firefox = app("Firefox", "org.mozilla.firefox", "120.0", server_.url("/never.xml"));
    const fs::path code = app("Visual Studio Code", "com.microsoft.VSCode", "1.85", std::nullopt);
    const fs::path plain = app("Plain", "com.example.plain", "1.0", std::nullopt);
    const fs::path broken = app("Broken Feed", "com.example.broken", "1.0", server_.url("/missing.xml"));
    std::vector<InstalledApp> apps;
    // Plain is listed twice on purpose: a duplicate must get a result of its own, at its own
    // position.
    for (const fs::path& bundle : {feed, store, firefox, code, plain, broken, plain})
        apps.push_back({bundle, bundle.stem().string(), "com.example." + bundle.stem().string(),
                        bundle == code      ? "1.85"
                        : bundle == firefox ? "120.0"
                        : bundle == store   ? "2.0"
                                            : "1.0"});
    // The loop derived com.example.Store from the folder name, while the property list and the
    // server's lookup use the lower-case form.
    apps[1].bundleID = "com.example.store";
    // Twelve apps are twice the allowed number of simultaneous checks, so the limit is put to use.
    // They are already at the feed's 2.0 and therefore add requests but no updates.
    for (int index = 0; index < 12; ++index) {
        const std::string name = "Slow " + std::to_string(index);
        const fs::path bundle =
            app(name, "com.example.slow" + std::to_string(index), "2.0", server_.url("/slow.xml"));
        apps.push_back({bundle, name, "com.example.slow", "2.0"});
    }

    const fs::path brew = fakeBrew();
    const fs::path privateFolder = tree_.folder("private");
    // Leaves rights to the owner alone on the folder whose curl configuration path brew is
    // expected to receive.
    fs::permissions(privateFolder, fs::perms::owner_all, fs::perm_options::replace);
    // The last argument sends store lookups to the loopback server and supplies the host of the
    // expected macappstore link, so the test does not depend on the public store. The first "de"
    // is the country in the lookup.
    const UpdateChecker checker(
        std::make_shared<CurlFetcher>(UpdateChecker::userAgent),
        std::make_shared<ProcessCommandRunner>(120, Homebrew::environment(privateFolder)), brew, "14.5.0",
        "de", UpdateChecker::maxConcurrentChecks, "de", {server_.url(""), "apps.example.com"});
    const UpdateReport report = checker.check(apps);

    // Stops the test on a wrong count, because the status lambda below indexes the results without
    // checking bounds.
    ASSERT_EQ(report.results.size(), apps.size());
    for (std::size_t index = 0; index < apps.size(); ++index)
        EXPECT_EQ(report.results[index].app, apps[index]);
    const auto status = [&](std::size_t index) { return report.results[index].status; };

    // The download address is the feed's relative path made absolute with the server's address.
    // The field after it, which holds the store link in the next check, stays empty for a feed.
    EXPECT_EQ(status(0), UpdateStatus(UpdateChecked{AppUpdate{UpdateSource::sparkle,
                                                              "1.0",
                                                              "2.0",
                                                              true,
                                                              server_.url("/downloads/Feed-2.0.zip"),
                                                              std::nullopt,
                                                              "https://example.com/notes/2.0",
                                                              {OpenApp{feed}}}}));
    // The link is put together from the configured host and the trackId: 42 becomes /app/id42. The
    // last address is the trackViewUrl as the store sent it.
    EXPECT_EQ(status(1), UpdateStatus(UpdateChecked{
                             AppUpdate{UpdateSource::appStore,
                                       "2.0",
                                       "3.0",
                                       true,
                                       std::nullopt,
                                       "macappstore://apps.example.com/app/id42",
                                       "https://apps.example.com/store/42",
                                       {OpenAppStore{"macappstore://apps.example.com/app/id42"}}}}));
    const AppUpdate firefoxUpdate = std::get<UpdateChecked>(status(2)).update;
    EXPECT_EQ(firefoxUpdate.source, UpdateSource::homebrew);
    EXPECT_EQ(firefoxUpdate.installedVersion, "120.0");
    EXPECT_EQ(firefoxUpdate.latestVersion, "121.0");
    ASSERT_EQ(firefoxUpdate.actions.size(), 2u);
    // The command names the brew that was passed to the checker by its full path, so it does not
    // depend on the search path.
    EXPECT_EQ(std::get<RunCommand>(firefoxUpdate.actions[0]).action.commandLine(),
              brew.string() + " upgrade --cask firefox");
    EXPECT_EQ(firefoxUpdate.actions[1], UpdateAction(OpenApp{firefox}));
    // Installed but not reported as outdated: the installed version is also given as the latest,
    // with no update.
    EXPECT_EQ(status(3),
              UpdateStatus(UpdateChecked{AppUpdate{UpdateSource::homebrew, "1.85", "1.85", false}}));
    EXPECT_EQ(status(4), UpdateStatus(NoUpdateSource{}));
    // One failing feed is reported for its own app and leaves the results of the others alone.
    EXPECT_EQ(status(5), UpdateStatus(UpdateFailed{UpdateSource::sparkle, "HTTP 404 von 127.0.0.1"}));
    EXPECT_EQ(status(6), UpdateStatus(NoUpdateSource{}));
    EXPECT_EQ(report.homebrewProblem, std::nullopt);
    // The three are Beta Feed, Store and Firefox.
    EXPECT_EQ(report.summary(), "3 Updates");
    // Only Broken Feed counts as a gap; the entries without any source do not.
    EXPECT_EQ(report.gapSummary(), "1 Programm ließ sich nicht prüfen.");

    // The server saw the designed requests, never a cookie, at most six at once and none before
    // both brew queries had ended.
    const auto served = server_.servedAtLeast(15);
    // One request for the beta feed, one lookup, one for the missing feed and twelve for the slow
    // one make 15. The casks and the apps without a source add none.
    EXPECT_EQ(served.size(), 15u);
    for (const auto& answer : served) {
        EXPECT_EQ(answer.request.headers.at("user-agent"), "Kestrane-UpdateChecker");
        EXPECT_EQ(answer.request.headers.at("accept-language"), "en");
        EXPECT_FALSE(answer.request.headers.contains("cookie"));
        EXPECT_NE(answer.request.target, "/never.xml");
    }
    // The two bounds belong together: the first holds the limit, the second shows that the checks
    // do run side by side and not one after another.
    EXPECT_LE(server_.mostInFlight(), 6);
    EXPECT_GT(server_.mostInFlight(), 1);
    EXPECT_FALSE(requestBeforeBrew_);
    std::ifstream log(tree_ / "brew.log");
    const std::string curlrc = (privateFolder / Homebrew::curlConfigName).string();
    std::string line;
    std::getline(log, line);
    // After the arguments come the values of HOMEBREW_NO_AUTO_UPDATE, here 1, and HOMEBREW_CURLRC,
    // as the script logged them.
    EXPECT_EQ(line, "outdated --cask --greedy --json=v2 1 " + curlrc);
    std::getline(log, line);
    EXPECT_EQ(line, "info --cask --json=v2 --installed 1 " + curlrc);
}

// Answers every command from a table and notes what ran.
class ScriptedRunner : public CommandRunning {
public:
    explicit ScriptedRunner(std::map<std::string, CommandResult> answers) : answers_(std::move(answers)) {}
    // Only the first argument selects the answer, so "outdated" and "info" are enough as keys. The
    // call is noted before the lookup, and a command missing from the table throws
    // std::out_of_range.
    CommandResult run(const fs::path&, const std::vector<std::string>& arguments,
                      std::stop_token) const override {
        std::lock_guard guard(lock_);
        ran_.push_back(arguments.front());
        return answers_.at(arguments.front());
    }
    std::vector<std::string> ran() const {
        std::lock_guard guard(lock_);
        return ran_;
    }

private:
    std::map<std::string, CommandResult> answers_;
    // Mutable, like the list it guards, because run() is const and still has to record the call.
    mutable std::mutex lock_;
    mutable std::vector<std::string> ran_;
};

// An address without an entry behaves like a missing page and throws the FetchError whose text the
// tests expect word for word. The table is not changed after construction, so concurrent calls
// need no lock.
class ScriptedFetcher : public HttpFetching {
public:
    explicit ScriptedFetcher(std::map<std::string, std::string> bodies) : bodies_(std::move(bodies)) {}
    std::string data(const std::string& url, std::stop_token) const override {
        const auto found = bodies_.find(url);
        if (found == bodies_.end()) throw FetchError("HTTP 404 von example.com");
        return found->second;
    }

private:
    std::map<std::string, std::string> bodies_;
};

// The app has both a cask and a feed, but the fetcher knows no address at all. A 404 from Sparkle
// therefore proves that the feed was tried, and a checked status that Homebrew answered.
TEST(UpdateChecker, HomebrewProblemsLeaveTheOtherSources) {
    MacTree tree;
    const fs::path firefox = tree.app("Applications", "Firefox", "org.mozilla.firefox", "120.0");
    tree.plist("Applications/Firefox.app/Contents/Info.plist",
               {{"CFBundleIdentifier", "org.mozilla.firefox"}, {"SUFeedURL", "https://example.com/ff.xml"}});
    const InstalledApp app{firefox, "Firefox", "org.mozilla.firefox", "120.0"};
    auto fetcher = std::make_shared<ScriptedFetcher>(std::map<std::string, std::string>{});
    struct Case {
        CommandResult outdated;
        CommandResult info;
        std::optional<std::string> problem;
        std::vector<std::string> ran;
        bool homebrewAnswers;
    };
    // A failing exit code from outdated ends the Homebrew part before info runs, whereas
    // unreadable output is noticed although both have run. In "not json" the n could still begin
    // null, so byte 2 is the first that cannot be JSON. If only info fails, Firefox is still
    // found, because its name matches the cask.
    const Case cases[] = {
        {{1, ""}, {0, infoJSON}, "brew outdated endete mit Code 1", {"outdated"}, false},
        {{0, "not json"},
         {0, infoJSON},
         "Ausgabe von brew outdated nicht lesbar: kein gültiges JSON (Byte 2)",
         {"outdated", "info"},
         false},
        {{0, outdatedJSON},
         {2, ""},
         "brew info endete mit Code 2; Zuordnung nur über den Namen",
         {"outdated", "info"},
         true},
        {{0, outdatedJSON}, {0, infoJSON}, std::nullopt, {"outdated", "info"}, true},
    };
    for (const Case& c : cases) {
        // A fresh runner for each case, so that ran() lists the commands of this case alone.
        auto runner = std::make_shared<ScriptedRunner>(
            std::map<std::string, CommandResult>{{"outdated", c.outdated}, {"info", c.info}});
        const UpdateChecker checker(fetcher, runner, "/opt/homebrew/bin/brew", "14.5.0", "de", 3);
        const UpdateReport report = checker.check({app});
        EXPECT_EQ(report.homebrewProblem, c.problem);
        EXPECT_EQ(runner->ran(), c.ran);
        ASSERT_EQ(report.results.size(), 1u);
        // Without Homebrew's answer the app falls through to its feed.
        EXPECT_EQ(std::holds_alternative<UpdateChecked>(report.results[0].status), c.homebrewAnswers);
        if (!c.homebrewAnswers) {
            EXPECT_EQ(report.results[0].status,
                      UpdateStatus(UpdateFailed{UpdateSource::sparkle, "HTTP 404 von example.com"}));
        }
    }
    // No brew: nothing runs; an empty list still asks Homebrew.
    auto runner = std::make_shared<ScriptedRunner>(
        std::map<std::string, CommandResult>{{"outdated", {0, outdatedJSON}}, {"info", {0, infoJSON}}});
    // A missing brew is not a problem to report, even though this runner would have had good
    // answers.
    EXPECT_EQ(UpdateChecker(fetcher, runner, std::nullopt, "14.5.0", "de", 6).check({app}).homebrewProblem,
              std::nullopt);
    EXPECT_TRUE(runner->ran().empty());
    EXPECT_TRUE(UpdateChecker(fetcher, runner, "/b", "14.5.0", "de", 6).check({}).results.empty());
    // The runner was still unused before the check with the empty list, so both commands come from
    // that check.
    EXPECT_EQ(runner->ran().size(), 2u);
}

// The app could be claimed by all three sources: it has a receipt, a feed and a matching cask.
// Each expected status names the App Store, including the failures, so a bad store answer must not
// fall back to another source.
TEST(UpdateChecker, AStoreReceiptWinsAndTheStoreDecides) {
    MacTree tree;
    const fs::path bundle = tree.app("Applications", "Firefox", "org.mozilla.firefox", "3.0");
    tree.plist("Applications/Firefox.app/Contents/Info.plist",
               {{"CFBundleIdentifier", "org.mozilla.firefox"}, {"SUFeedURL", "https://example.com/ff.xml"}});
    tree.file("Applications/Firefox.app/Contents/_MASReceipt/receipt", "r");
    const std::string lookup = "https://itunes.apple.com/lookup?bundleId=org.mozilla.firefox&country=";
    const auto mac = [](const std::string& minimum) {
        return R"({"results": [{"bundleId": "org.mozilla.firefox", "kind": "mac-software", "version": "3.0",
                   "trackId": 7, "minimumOsVersion": ")" +
               minimum + R"("}]})";
    };
    // The country selects the case: de requires system 15.0, above the 14.5.0 in use; us requires
    // 10.13; fr finds nothing; gb finds an entry that is not of the kind mac-software.
    auto fetcher = std::make_shared<ScriptedFetcher>(std::map<std::string, std::string>{
        {lookup + "de", mac("15.0")},
        {lookup + "us", mac("10.13")},
        {lookup + "fr", R"({"results": []})"},
        {lookup + "gb", R"({"results": [{"bundleId": "org.mozilla.firefox", "kind": "software"}]})"}});
    auto runner = std::make_shared<ScriptedRunner>(
        std::map<std::string, CommandResult>{{"outdated", {0, outdatedJSON}}, {"info", {0, infoJSON}}});
    const InstalledApp app{bundle, "Firefox", "org.mozilla.firefox", "3.0"};
    // Works on a copy so that a changed version does not leak into the next call. The checker is
    // built anew because the country is fixed when it is constructed.
    const auto statusIn = [&](const std::string& country, std::optional<std::string> version = "3.0") {
        InstalledApp copy = app;
        copy.version = std::move(version);
        return UpdateChecker(fetcher, runner, "/b", "14.5.0", country, 2).check({copy}).results.at(0).status;
    };
    // The installed 3.0 equals the offered 3.0, yet the result is not "up to date": the required
    // system is decisive here, whatever the versions say.
    EXPECT_EQ(statusIn("de"), UpdateStatus(NoCompatibleRelease{UpdateSource::appStore}));
    EXPECT_EQ(statusIn("us"),
              UpdateStatus(UpdateChecked{AppUpdate{UpdateSource::appStore, "3.0", "3.0", false, std::nullopt,
                                                   "macappstore://apps.apple.com/app/id7"}}));
    // With no installed version there is nothing to compare, so no update is claimed, but the
    // store's version and link are still reported.
    EXPECT_EQ(statusIn("us", std::nullopt),
              UpdateStatus(UpdateChecked{AppUpdate{UpdateSource::appStore, std::nullopt, "3.0", false,
                                                   std::nullopt, "macappstore://apps.apple.com/app/id7"}}));
    EXPECT_EQ(statusIn("fr"),
              UpdateStatus(UpdateFailed{UpdateSource::appStore,
                                        "Im App Store (Frankreich) nicht mehr zu finden, etwa weil "
                                        "die App einen Nachfolger unter neuem Namen hat."}));
    EXPECT_EQ(statusIn("gb"),
              UpdateStatus(UpdateFailed{UpdateSource::appStore,
                                        "Im App Store nur als iPhone- und iPad-App geführt; die "
                                        "Mac-Version lässt sich darüber nicht abfragen."}));
}

TEST(UpdateChecker, PlatformFacts) {
    EXPECT_EQ(UpdateChecker::storeCountry({"de", "DE"}), "de");
    // Only a region of exactly two letters is used. A missing one, digits, a letter with a digit
    // and three letters all lead to "us", even though the other value given is "de".
    for (const std::optional<std::string>& region :
         {std::optional<std::string>(), std::optional<std::string>("419"), std::optional<std::string>("D1"),
          std::optional<std::string>("DEU")})
        EXPECT_EQ(UpdateChecker::storeCountry({"de", region}), "us");
    EXPECT_EQ(UpdateChecker::regionName("de", "de"), "Deutschland");
    // A code without a known name comes back unchanged.
    EXPECT_EQ(UpdateChecker::regionName("qx", "de"), "qx");

    MacTree root;
    // A system root without the version file yields zeros and no exception; below, the two-part
    // 15.1 is filled up to 15.1.0.
    EXPECT_EQ(UpdateChecker::runningSystemVersion(root.root()), "0.0.0");
    root.plist("System/Library/CoreServices/SystemVersion.plist", {{"ProductVersion", "15.1"}});
    EXPECT_EQ(UpdateChecker::runningSystemVersion(root.root()), "15.1.0");

    const auto fetcher = std::make_shared<ScriptedFetcher>(std::map<std::string, std::string>{});
    const auto runner = std::make_shared<ScriptedRunner>(std::map<std::string, CommandResult>{});
    // The requested number is brought into the range 1 to 6: 0 becomes 1 and 7 becomes 6.
    EXPECT_EQ(UpdateChecker(fetcher, runner, std::nullopt, "1.0.0", "us", 0).concurrency(), 1);
    EXPECT_EQ(UpdateChecker(fetcher, runner, std::nullopt, "1.0.0", "us", 7).concurrency(), 6);
}

TEST(UpdateChecker, APreCancelledRunReportsTheCancelledOutdatedQuery) {
    MacTree tree;
    // If it were started, the script would leave brew.ran beside itself, so the missing file at
    // the end shows that the real runner never launched it.
    const fs::path brew = tree.file("brew", "#!/bin/sh\ntouch \"$0.ran\"\n");
    fs::permissions(brew, fs::perms::owner_all);
    const UpdateChecker checker(std::make_shared<ScriptedFetcher>(std::map<std::string, std::string>{}),
                                std::make_shared<ProcessCommandRunner>(120, Homebrew::quietEnvironment()),
                                brew, "14.5.0", "us", 6);
    std::stop_source stop;
    stop.request_stop();
    // The message names outdated alone: the cancelled first query ends the Homebrew part with code
    // -1.
    EXPECT_EQ(checker.check({}, stop.get_token()).homebrewProblem, "brew outdated endete mit Code -1");
    EXPECT_FALSE(fs::exists(tree / "brew.ran"));
}

} // namespace
} // namespace kestrane
