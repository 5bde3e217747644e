/*
 * Checks how an installed app is traced to the Homebrew cask that owns it, and how that cask's
 * uninstall is laid out before it runs. The fixture builds a small system below a MacTree root
 * with a brew executable, a Caskroom link to the app and a config.json naming the app folder;
 * tests add an install receipt. The plan is compared whole: either steps to show and no refusal,
 * or a refusal text.
 */
#include "engine/foundation/UserHome.h"
#include "engine/homebrew/Homebrew.h"
#include "tests/fixtures/MacTree.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace kestrane {
namespace {

using testing::MacTree;

// A system root with Homebrew under /opt/homebrew, the app /Applications/Example.app and the cask
// "example" whose version folder links to it.
class CaskUninstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        brew_ = brewAt("opt/homebrew");
        app_ = root_.app("Applications", "Example", "com.example.app");
        root_.symlink("opt/homebrew/Caskroom/example/1.0/Example.app", app_);
        config(R"({"default": {"appdir": "/Applications", "fontdir": "/Library/Fonts"}})");
    }

    fs::path brewAt(const std::string& prefix) {
        const fs::path brew = root_.file(prefix + "/bin/brew", "#!/bin/sh\n");
        fs::permissions(brew, fs::perms::owner_all);
        return brew;
    }
    void config(const std::string& json) {
        root_.file("opt/homebrew/Caskroom/example/.metadata/config.json", json);
    }
    // The artifacts text goes in as raw JSON, so a test can also hand over an object or a list
    // with wrong members.
    void receipt(const std::string& artifacts) {
        root_.file("opt/homebrew/Caskroom/example/.metadata/INSTALL_RECEIPT.json",
                   R"({"source": {}, "uninstall_artifacts": )" + artifacts + "}");
    }
    std::optional<CaskUninstall> plan() const { return Homebrew::caskUninstall(app_, root_.root()); }
    // A refusal still names the token, brew and the app, but shows no steps.
    CaskUninstall refused(const std::string& reason) const { return {"example", brew_, {app_}, {}, reason}; }

    MacTree root_;
    fs::path brew_;
    fs::path app_;
};

TEST_F(CaskUninstallTest, FindsTheOwningCaskOnlyThroughALinkToTheApp) {
    EXPECT_EQ(Homebrew::cask(app_, root_.root()), (Homebrew::CaskOwner{"example", brew_}));
    // An earlier token wins; a copy, a dangling link and an invalid token never own the app.
    root_.symlink("opt/homebrew/Caskroom/aaa-early/2.0/Example.app", app_);
    // In byte order '0' and 'A' come before 'a', so each of the next three folders would beat
    // aaa-early if it counted as an owner.
    root_.app("opt/homebrew/Caskroom/0-copy/1.0", "Example", "com.example.app");
    root_.symlink("opt/homebrew/Caskroom/0-dangling/1.0/Example.app", root_ / "Applications/Gone.app");
    root_.symlink("opt/homebrew/Caskroom/Aupper/1.0/Example.app", app_);
    EXPECT_EQ(Homebrew::cask(app_, root_.root()), (Homebrew::CaskOwner{"aaa-early", brew_}));
    // The /opt/homebrew installation is asked before /usr/local.
    const fs::path local = brewAt("usr/local");
    // This token would sort first too, so the unchanged answer shows that the installation decides
    // before the token does.
    root_.symlink("usr/local/Caskroom/0-local/1.0/Example.app", app_);
    EXPECT_EQ(Homebrew::cask(app_, root_.root()), (Homebrew::CaskOwner{"aaa-early", brew_}));
    // Deleting the tree removes the links under opt without following them, so the app itself
    // stays for the next lookup.
    fs::remove_all(root_ / "opt");
    EXPECT_EQ(Homebrew::cask(app_, root_.root()), (Homebrew::CaskOwner{"0-local", local}));
    EXPECT_EQ(Homebrew::caskUninstall(root_ / "Applications/Other.app", root_.root()), std::nullopt);
}

TEST_F(CaskUninstallTest, APlanShowsEveryStepInRecordOrder) {
    receipt(R"([{"uninstall": [{"signal": [["TERM", "com.example.app"]], "quit": "com.example.app",
                                "on_upgrade": ["quit"]}],
                 "app": ["Example.app"]},
                {"binary": ["/opt/homebrew/Caskroom/example/1.0/bin/example", 3]},
                {"uninstall": [{"pkgutil": ["p1", "p2", "p3", "p4", "p5", "p6", "p7"],
                                "launchctl": {"b": "com.example.agent", "a": ["com.example.daemon"]}}]},
                {"zap": [{"trash": "~/Library/Example"}]}])");
    // Records keep their order, but inside one uninstall entry the order is fixed: quit comes
    // before signal and launchctl before pkgutil, though the receipt has them the other way round.
    // The launchctl members follow their keys, a before b. The number 3 under binary is dropped,
    // on_upgrade and zap add no step, and seven packages become five names and "2 weitere".
    const CaskUninstall expected{
        "example",
        brew_,
        {app_},
        {"beendet com.example.app", "beendet Prozesse per Signal", "entfernt Links für das Terminal: example",
         "entfernt Startobjekte: com.example.daemon, com.example.agent",
         "entfernt installierte Pakete samt ihrer Dateien (pkgutil): p1, p2, p3, p4, p5 und 2 "
         "weitere"},
        std::nullopt};
    EXPECT_EQ(plan(), expected);
    ASSERT_TRUE(expected.command());
    EXPECT_EQ(expected.command()->commandLine(), brew_.string() + " uninstall --cask --force example");
}

TEST_F(CaskUninstallTest, RefusesWhatItCannotShowOrWhatWouldRemoveMore) {
    const std::string unreadable = "Die Deinstallationsschritte des Casks sind nicht lesbar.";
    const std::string notPreviewable =
        "Der Cask enthält Deinstallationsschritte, die Kestrane nicht vorab zeigen kann.";
    // The first row is refused for its font although a later record holds an unknown step, so that
    // reason takes precedence. In the preflight row the key alone is enough, even with null as its
    // value. The last five rows either do not name this app or have the wrong JSON shape.
    const std::pair<std::string, std::string> cases[] = {
        {R"([{"font": ["Example.ttf"]}, {"uninstall": [{"bogus": true}]}])",
         "Homebrew würde weitere Teile des Casks endgültig löschen (font)."},
        {R"([{"app": ["Example.app"]}, {"uninstall": [{"quit": "x", "bogus": 1}]}])", notPreviewable},
        {R"([{"app": ["Example.app"]}, {"uninstall": ["quit"]}])", notPreviewable},
        {R"([{"app": ["Example.app"]}, {"preflight": null}])", notPreviewable},
        {R"([{"app": ["Elsewhere.app"]}])", unreadable},
        {R"([{"app": []}])", unreadable},
        {R"([])", unreadable},
        {R"({"app": ["Example.app"]})", unreadable},
        {R"([{"app": ["Example.app"]}, "text"])", unreadable},
    };
    for (const auto& [artifacts, reason] : cases) {
        receipt(artifacts);
        EXPECT_EQ(plan(), refused(reason)) << artifacts;
    }
    // Without an appdir in the config, even a receipt with the app's full path is refused.
    receipt(R"([{"app": ["/Applications/Example.app"]}])");
    config(R"({"default": {}})");
    EXPECT_EQ(plan(), refused(unreadable));
}

TEST_F(CaskUninstallTest, TargetsAndASecondAppOfTheCask) {
    // A target under ~ is expected in the user's home, an absolute one below the given root, so
    // /Tools/Tool.app becomes Tools/Tool.app under root_.
    const fs::path home = UserHome::url();
    receipt(R"([{"app": ["Example.app"]}, {"app": ["Other.app", {"target": "~/Applications/Other.app"}]},
                {"app": ["Tool.app", {"target": "/Tools/Tool.app"}]}])");
    const CaskUninstall both{"example",
                             brew_,
                             {app_, home / "Applications/Other.app", root_ / "Tools/Tool.app"},
                             {},
                             std::nullopt};
    EXPECT_EQ(plan(), both);

    // Only now does Tool.app exist on disk. The listed apps stay the same, but the plan is refused
    // because uninstalling would delete an app other than the one asked for.
    root_.app("Tools", "Tool", "com.example.tool");
    CaskUninstall withOther = both;
    withOther.refusal =
        "Weitere Apps des Casks liegen noch auf dem Mac, die Homebrew endgültig löschen würde: Tool.app.";
    EXPECT_EQ(plan(), withOther);
}

} // namespace
} // namespace kestrane
