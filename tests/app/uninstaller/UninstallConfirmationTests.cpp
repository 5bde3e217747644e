/*
 * Pins the German wording and the shell lines a user confirms before an app is uninstalled or
 * reset. Small builders at the top make leftovers and cask records in memory, and most tests pass
 * them as a Subject and a Prepared to the free functions that compose title, message parts,
 * commands and button. The last test goes the whole way instead: a Caskroom on disk, a model that
 * prepares the confirmation, and a substitute removal routine that records the request. Its rounds
 * share one model and one growing list of requests, so each waits until the model is idle before
 * the next begins.
 */
#include "app/uninstaller/UninstallConfirmation.h"
#include "app/uninstaller/UninstallerModel.h"
#include "engine/foundation/DockTiles.h"
#include "tests/fixtures/FixtureContext.h"
#include "tests/fixtures/MacTree.h"
#include "tests/support/gui/QmlHarness.h"

#include <gtest/gtest.h>

namespace kestrane::ui {
namespace {

namespace fs = std::filesystem;
using namespace UninstallConfirmation;
using testing::MacTree;
using testing::QmlHarness;

// The name "Notes" and the path recur literally in the expected sentences and in the builders
// below, so a change here has to be carried into them.
const InstalledApp notesApp{"/Applications/Notes.app", "Notes", "com.example.notes", std::nullopt, 100};

// The kind is set after construction and decides how the wording treats the item: file, system
// file, login item or Dock tile. "Grund" is a filler reason that none of the expectations look at.
Leftover leftover(Leftover::Kind kind, const std::string& path, std::int64_t size = 10) {
    Leftover made{ScanItem(path, size), "Grund"};
    made.kind = kind;
    return made;
}

// `files` user-area files and `system` system-folder files, plus the leftovers in `more`.
std::vector<Leftover> chosen(int files, int system, std::vector<Leftover> more = {}) {
    // The order is user files, system files, then the extras. chosen(2, 1) gives f0 and f1 in the
    // user's Library and s0 in /Library, which a title counts as 3.
    std::vector<Leftover> made;
    for (int i = 0; i < files; ++i)
        made.push_back(leftover(Leftover::Kind::file, "/home/u/Library/f" + std::to_string(i)));
    for (int i = 0; i < system; ++i)
        made.push_back(leftover(Leftover::Kind::systemFile, "/Library/s" + std::to_string(i)));
    made.insert(made.end(), more.begin(), more.end());
    return made;
}

// Both carry the app's own path and size 0, since they stand for an entry that points at the app
// rather than for a file to remove.
const Leftover loginLeftover = leftover(Leftover::Kind::loginItem, "/Applications/Notes.app", 0);
const Leftover dockLeftover = leftover(Leftover::Kind::dockTile, "/Applications/Notes.app", 0);

// A refusal is a sentence saying why Homebrew is not called; without one the cask may be handed
// over. The default token "notes" is what ends the expected brew lines.
CaskUninstall cask(std::vector<std::string> steps, std::optional<std::string> refusal = std::nullopt,
                   std::string token = "notes") {
    return {std::move(token), "/opt/homebrew/bin/brew", {notesApp.url}, std::move(steps), std::move(refusal)};
}

// The closing sentence when nothing is deleted for good. It is compared with whole messages as
// well as with the system note alone, so it must match to the letter.
const char* trashNote = "Alles lässt sich aus dem Papierkorb wiederherstellen.";

TEST(UninstallConfirmation, TitlesCountFilesAndSayWhetherSomethingIsDeletedForGood) {
    // Each case holds whether the app is removed (false means reset), the chosen leftovers and the
    // title. A single system file changes the verb for the whole title from "in den Papierkorb
    // legen" to "entfernen": chosen(2, 0) still goes to the Trash, chosen(2, 1) does not. With
    // nothing to count, an uninstall drops the clause about leftovers, while a reset says "0
    // gewählte Reste".
    const std::vector<std::tuple<bool, std::vector<Leftover>, std::string>> cases = {
        {true, chosen(0, 0), "Notes in den Papierkorb legen?"},
        // Login items and Dock tiles are not counted.
        {true, chosen(0, 0, {loginLeftover, dockLeftover}), "Notes in den Papierkorb legen?"},
        {true, chosen(1, 0), "Notes und einen gewählten Rest in den Papierkorb legen?"},
        {true, chosen(2, 0), "Notes und 2 gewählte Reste in den Papierkorb legen?"},
        {true, chosen(0, 1, {loginLeftover}), "Notes und einen gewählten Rest entfernen?"},
        {true, chosen(2, 1), "Notes und 3 gewählte Reste entfernen?"},
        {false, chosen(0, 0), "Notes zurücksetzen und 0 gewählte Reste in den Papierkorb legen?"},
        {false, chosen(1, 0), "Notes zurücksetzen und einen gewählten Rest in den Papierkorb legen?"},
        {false, chosen(3, 0), "Notes zurücksetzen und 3 gewählte Reste in den Papierkorb legen?"},
        {false, chosen(0, 1), "Notes zurücksetzen und einen gewählten Rest entfernen?"},
        {false, chosen(1, 1), "Notes zurücksetzen und 2 gewählte Reste entfernen?"},
    };
    // The size printed on failure is that of the whole list, uncounted kinds included: the second
    // case prints "1 2" although its title counts nothing.
    for (const auto& [removing, leftovers, expected] : cases)
        EXPECT_EQ(title({notesApp, removing, leftovers, std::nullopt}).toStdString(), expected)
            << removing << " " << leftovers.size();
}

TEST(UninstallConfirmation, ButtonsAndTheSystemNote) {
    // The button depends on whether there are system items, not on how many; the note also states
    // their number and total size.
    const std::vector<ScanItem> none, two{ScanItem("/Library/a", 1000), ScanItem("/Library/b", 24)};
    EXPECT_EQ(confirmButtonTitle(none, true), "Deinstallieren");
    EXPECT_EQ(confirmButtonTitle(two, true), "Deinstallieren, Systemobjekte endgültig löschen");
    EXPECT_EQ(confirmButtonTitle(none, false), "Zurücksetzen");
    EXPECT_EQ(confirmButtonTitle(two, false), "Zurücksetzen, Systemobjekte endgültig löschen");

    EXPECT_EQ(systemNote(none, true), trashNote);
    // The flag chooses between the password prompt (false) and the privileged helper (true). The
    // formatted size stands between the checked start and the checked end, so this test does not
    // depend on how sizes are written.
    const QString prompted = systemNote(two, false);
    EXPECT_TRUE(prompted.startsWith("Objekte aus Systemordnern, hier 2 Objekte mit "))
        << prompted.toStdString();
    EXPECT_TRUE(prompted.endsWith(", werden endgültig gelöscht. Das System fragt dafür einmal nach dem "
                                  "Administratorpasswort. Diese Objekte lassen sich nicht wiederherstellen. "
                                  "Alles andere kommt in den Papierkorb."))
        << prompted.toStdString();
    EXPECT_TRUE(
        systemNote(two, true).contains("Das läuft über den Helfer für Administratorrechte, ohne "
                                       "Passwortabfrage; nur wenn er nicht antwortet, fragt das System nach "
                                       "dem Passwort."));
}

TEST(UninstallConfirmation, CaskNotes) {
    const std::string brew = "/opt/homebrew/bin/brew uninstall --cask --force notes";
    // Without steps the sentence ends at the removal from Homebrew's records; with steps they
    // follow a colon, joined by "; ".
    EXPECT_EQ(caskNote(cask({}), "Notes"),
              "Notes wurde mit Homebrew installiert. Liegt die App im Papierkorb, "
              "trägt Homebrew sie aus. Die gewählten Reste entfernt Kestrane selbst.");
    EXPECT_EQ(caskNote(cask({"A", "B"}), "Notes"),
              "Notes wurde mit Homebrew installiert. Liegt die App im Papierkorb, trägt Homebrew sie aus und "
              "führt die Schritte des Casks aus: A; B. Die gewählten Reste entfernt Kestrane selbst.");
    // A refusal wins over the steps: "A" does not appear, and the user gets the line to run in the
    // Terminal instead.
    EXPECT_EQ(
        caskNote(cask({"A"}, "Zu viel."), "Notes")->toStdString(),
        "Notes wurde mit Homebrew installiert. Kestrane ruft Homebrew dafür nicht auf: Zu viel. Austragen "
        "im Terminal mit: " +
            brew);
    // A token with a space gives no note at all rather than a command line built from it.
    EXPECT_EQ(caskNote(cask({}, std::nullopt, "Bad Token"), "Notes"), std::nullopt);
}

// Every note at once, in the fixed order, for an uninstall and for a reset.
TEST(UninstallConfirmation, MessagePartsAndCommandLinesKeepTheirOrder) {
    // Both extras are ordinary user files; their flags alone call for the extra sentences expected
    // below.
    Leftover experimental = leftover(Leftover::Kind::file, "/home/u/.notes");
    experimental.isExperimental = true;
    Leftover profile = leftover(Leftover::Kind::file, "/home/u/Library/Notes/Profile");
    profile.isBrowserProfile = true;
    const LaunchItem agent{"/home/u/Library/LaunchAgents/n.plist", "com.example.notes.agent", std::nullopt,
                           LaunchItem::Scope::user};
    const LaunchItem daemon{"/Library/LaunchDaemons/n.plist", "com.example.notes.daemon", std::nullopt,
                            LaunchItem::Scope::daemon};
    // Stops come from two places: the user's jobs each bring their own command, while the daemon
    // belongs to the plan, whose single command covers the system part. The message has to name
    // both in one sentence.
    Prepared prepared;
    prepared.userStops = {ShownStop{PromisedStop{agent, std::nullopt}, "launchctl bootout gui/501/agent"}};
    prepared.plan = {"sudo rm -rf /Library/s0", {PromisedStop{daemon, std::nullopt}}};
    prepared.cask = cask({"A"});
    const Subject uninstall{notesApp, true,
                            chosen(0, 1, {experimental, profile, loginLeftover, dockLeftover}),
                            VendorUninstall{VendorUninstall::Reason::ownUninstaller, std::nullopt}};

    const std::vector<QString> parts = messageParts(uninstall, prepared, false);
    // One beginning per part, compared by position, so a swapped pair fails. The first is cut from
    // the engine's own notice, which keeps its wording out of this test.
    const std::vector<std::string> starts = {
        VendorUninstall{}.notice("Notes", false, false).substr(0, 20),
        "Notes wurde mit Homebrew installiert. Liegt",
        "Darunter sind experimentell gefundene Ordner",
        "Darunter ist ein Browserprofil",
        "Die Startobjekte com.example.notes.agent, com.example.notes.daemon werden",
        "Das Anmeldeobjekt von Notes wird danach entfernt.",
        "Das Symbol von Notes wird danach aus dem Dock entfernt; das Dock startet dafür kurz neu.",
        "Objekte aus Systemordnern, hier 1 Objekt mit ",
    };
    // Must stop the test on a mismatch, because the loop indexes both lists with the same counter.
    ASSERT_EQ(parts.size(), starts.size());
    for (std::size_t i = 0; i < parts.size(); ++i)
        EXPECT_TRUE(parts[i].startsWith(QString::fromStdString(starts[i]))) << parts[i].toStdString();
    // User stops come first, then the Dock command, the brew line and last the system plan. The
    // confirmation joins them with line breaks, which is why its command is checked for ending in
    // a new line with the plan.
    EXPECT_EQ(commandLines(uninstall, prepared),
              (std::vector<QString>{
                  "launchctl bootout gui/501/agent", QString::fromStdString(DockTiles::shownCommand()),
                  "/opt/homebrew/bin/brew uninstall --cask --force notes", "sudo rm -rf /Library/s0"}));
    const Confirmation whole = confirmation(uninstall, prepared, false);
    EXPECT_EQ(whole.button(), "Deinstallieren, Systemobjekte endgültig löschen");
    EXPECT_TRUE(whole.isDestructive);
    EXPECT_TRUE(whole.command->endsWith("\nsudo rm -rf /Library/s0"));

    // A reset names no vendor, a refused cask has no brew line, and without anything else the
    // message is the reset note and the Trash sentence, with no command.
    prepared.cask = cask({}, "Zu viel.");
    // The vendor is passed on purpose: the cask note is expected at index 1, directly after the
    // reset note, which leaves no room for a vendor note. This choice holds no Dock tile either,
    // so the Dock command is gone too.
    const Subject reset{notesApp, false, chosen(0, 1), uninstall.vendor};
    EXPECT_EQ(commandLines(reset, prepared),
              (std::vector<QString>{"launchctl bootout gui/501/agent", "sudo rm -rf /Library/s0"}));
    EXPECT_TRUE(messageParts(reset, prepared, false)[1].contains("Kestrane ruft Homebrew dafür nicht auf"));
    const Confirmation bare = confirmation({notesApp, false, chosen(1, 0), std::nullopt}, Prepared{}, false);
    EXPECT_EQ(bare.title(), "Notes zurücksetzen und einen gewählten Rest in den Papierkorb legen?");
    // The parts are joined by one space.
    EXPECT_EQ(bare.message.toStdString(),
              std::string("Notes bleibt installiert und startet beim nächsten Mal "
                          "ohne die entfernten Einstellungen und Daten. ") +
                  trashNote);
    EXPECT_EQ(bare.command, std::nullopt);
    EXPECT_EQ(bare.button(), "Zurücksetzen");
}

// Whether `text` names `name` and every mention is set apart: U+2068 before it, U+2069 after it.
bool namesIsolated(const QString& text, const QString& name) {
    // A text without the name counts as a failure, so a sentence that lost the name cannot pass.
    // The check for position 0 keeps the index before it in range, and mid() gives an empty string
    // at the end of the text, which differs from the closing mark. Every mention is visited,
    // because one bare mention is enough to turn the text around it.
    qsizetype at = text.indexOf(name);
    if (at < 0) return false;
    for (; at >= 0; at = text.indexOf(name, at + 1))
        if (at == 0 || text[at - 1] != QChar(0x2068) || text.mid(at + name.size(), 1) != QChar(0x2069))
            return false;
    return true;
}

// An app's name (its bundle decides it) and a job's label with a right-to-left override turn only
// themselves in the title and in each sentence that names them, the engine's included.
TEST(UninstallConfirmation, ANameThatTurnsTextTurnsOnlyItself) {
    // U+202E makes the characters after it display from right to left until it is ended, so
    // unisolated it would also turn the rest of the sentence.
    const QString name = QStringLiteral("\u202Etxt.exe");
    InstalledApp app = notesApp;
    app.name = name.toStdString();
    // The label begins with the app's name, so a search for the name also hits the label.
    const LaunchItem agent{"/home/u/Library/LaunchAgents/n.plist", name.toStdString() + ".agent",
                           std::nullopt, LaunchItem::Scope::user};
    Prepared prepared;
    prepared.userStops = {ShownStop{PromisedStop{agent, std::nullopt}, "launchctl bootout gui/501/agent"}};
    prepared.cask = cask({"A"});
    for (const auto& vendor :
         {VendorUninstall::Reason::ownUninstaller, VendorUninstall::Reason::endpointSecurity}) {
        const Subject uninstall{app, true, chosen(1, 0, {loginLeftover, dockLeftover}),
                                VendorUninstall{vendor, std::nullopt}};
        EXPECT_TRUE(namesIsolated(title(uninstall), name)) << title(uninstall).toStdString();
        const std::vector<QString> parts = messageParts(uninstall, prepared, false);
        qsizetype naming = 0;
        for (const QString& part : parts) {
            if (!part.contains(name)) continue;
            ++naming;
            // In the job's sentence the name is followed by ".agent" and not by the closing mark,
            // so the whole label has to be looked up there; the bare name would fail although the
            // label is set apart properly.
            EXPECT_TRUE(namesIsolated(part, part.contains(name + ".agent") ? name + ".agent" : name))
                << part.toStdString();
        }
        // The vendor's note, the cask's, the stopped job, the login item and the Dock tile.
        EXPECT_EQ(naming, 5);
    }
    // With no vendor and nothing prepared, the first part is the sentence that the app stays
    // installed.
    const Subject reset{app, false, chosen(1, 0), std::nullopt};
    EXPECT_TRUE(namesIsolated(messageParts(reset, Prepared{}, false).front(), name));
}

// A fixture Caskroom under the system root: the cask whose version folder links to the app gives
// the designed note, and the confirmed run hands the cask to the removal only without a refusal.
TEST(UninstallConfirmation, AFixtureCaskroomGivesTheNotesAndTheCaskToForget) {
    MacTree tree;
    const fs::path root = tree / "root";
    const fs::path app = tree.app("root/Applications", "Example Notes", "com.example.notes");
    const fs::path brew = tree.file("root/opt/homebrew/bin/brew", "#!/bin/sh\n");
    fs::permissions(brew, fs::perms::owner_all);
    tree.symlink("root/opt/homebrew/Caskroom/example-notes/1.0/Example Notes.app", app);
    // The appdir is written without the fixture's root, although the app itself lies below that
    // root.
    tree.file("root/opt/homebrew/Caskroom/example-notes/.metadata/config.json",
              R"({"default": {"appdir": "/Applications", "fontdir": "/Library/Fonts"}})");
    tree.folder("home/Library");
    ScanContext context = testing::fixtureContext({tree / "home", {root / "Applications"}, root});
    // Names a file this test does not create, so no real Spotlight query runs.
    context.spotlightTool = tree / "no-spotlight";
    UninstallerModel model(context, nullptr, std::nullopt, {}, nullptr);
    std::vector<ScanContextRemoval::Request> requests;
    // Records the request and returns an empty result. Nothing is moved, so the app is still in
    // place for the next receipt.
    model.setRemove([&](const ScanContext&, const ScanContextRemoval::Request& request) {
        requests.push_back(request);
        return CleanupResult{};
    });
    const InstalledApp installed{app, "Example Notes", "com.example.notes", std::nullopt, 4096};
    const std::string installedBy = "Example Notes wurde mit Homebrew installiert. ";
    const std::string brewLine = brew.string() + " uninstall --cask --force example-notes";

    // Each receipt holds the list of artifacts, the expected note and whether the cask is handed
    // to the removal. A plain app and a quit step are accepted; a font, or a second app that is
    // still installed, leads to a refusal that names it.
    const std::vector<std::tuple<std::string, std::string, bool>> receipts = {
        {R"([{"app": ["Example Notes.app"]}])",
         installedBy + "Liegt die App im Papierkorb, trägt Homebrew sie aus. Die gewählten Reste entfernt "
                       "Kestrane selbst.",
         true},
        {R"([{"uninstall": [{"quit": "com.example.notes"}]}, {"app": ["Example Notes.app"]}])",
         installedBy + "Liegt die App im Papierkorb, trägt Homebrew sie aus und führt die Schritte des Casks "
                       "aus: beendet com.example.notes. Die gewählten Reste entfernt Kestrane selbst.",
         true},
        {R"([{"app": ["Example Notes.app"]}, {"font": ["Notes.ttf"]}])",
         installedBy +
             "Kestrane ruft Homebrew dafür nicht auf: Homebrew würde weitere Teile des Casks "
             "endgültig löschen (font). Austragen im Terminal mit: " +
             brewLine,
         false},
        {R"([{"app": ["Example Notes.app"]}, {"app": ["Helper.app"]}])",
         installedBy +
             "Kestrane ruft Homebrew dafür nicht auf: Weitere Apps des Casks liegen noch auf dem Mac, "
             "die Homebrew endgültig löschen würde: Helper.app. Austragen im Terminal mit: " +
             brewLine,
         false},
    };
    // Helper.app has to exist before the fourth receipt is read, as that refusal rests on it still
    // being there. The other receipts do not list it, so it leaves them unaffected.
    tree.app("root/Applications", "Helper", "com.example.helper");
    for (const auto& [receipt, note, forgets] : receipts) {
        // Replaces the receipt of the round before, so each confirmation has to be prepared from
        // the file as it is now.
        tree.file("root/opt/homebrew/Caskroom/example-notes/.metadata/INSTALL_RECEIPT.json",
                  R"({"source": {}, "uninstall_artifacts": )" + receipt + "}");
        // The confirmation arrives through a callback, so the test waits for it; an empty optional
        // means it has not come yet.
        std::optional<ConfirmedAction> action;
        model.confirmedUninstall(installed, [&](ConfirmedAction made) { action = std::move(made); });
        ASSERT_TRUE(QmlHarness::waitFor([&] { return action.has_value(); }, std::chrono::seconds(20)));
        const Confirmation& shown = action->confirmation;
        // Not the selected app: removed bare, so the cask note and the Trash sentence are all.
        EXPECT_EQ(shown.title(), "Example Notes in den Papierkorb legen?");
        EXPECT_EQ(shown.message.toStdString(), note + " " + trashNote) << receipt;
        // The brew line is the only command here. When refused it stands in the message as advice,
        // and the confirmation shows no command.
        EXPECT_EQ(shown.command,
                  forgets ? std::optional<QString>(QString::fromStdString(brewLine)) : std::nullopt)
            << receipt;

        // The requests of earlier rounds stay in the list, so a new one shows by the count. The
        // model can still be busy when the request is recorded, hence the second condition.
        const std::size_t before = requests.size();
        action->run();
        ASSERT_TRUE(QmlHarness::waitFor([&] { return requests.size() > before && !model.isBusy(); },
                                        std::chrono::seconds(20)));
        // A refused cask still leads to a request: the app is removed, but no cask is attached.
        const auto& forgetting = requests.back().forgettingCask;
        ASSERT_EQ(forgetting.has_value(), forgets) << receipt;
        if (forgets) {
            EXPECT_EQ(forgetting->app, app);
            // The command that would run is the very line the user confirmed.
            EXPECT_EQ(forgetting->action.commandLine(), brewLine);
        }
    }
}

} // namespace
} // namespace kestrane::ui
