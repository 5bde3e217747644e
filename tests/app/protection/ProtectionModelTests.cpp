// The protection model over a fixture home, app folder, system root and rule bundle: the scan and
// its failure, threats and hints, ignoring, the removal with its confirmation and banner, and the
// reset of a weakened setting through a substitute runner.
#include "engine/history/CleanupHistory.h"
#include "platform/Trash.h"
#include "tests/app/protection/ProtectionFixture.h"
#include "tests/fixtures/Unprivileged.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace kestrane::ui {
namespace {

using protectiontest::scanned;
using protectiontest::World;
namespace fs = std::filesystem;

// Gives one string per row, in row order, with a group's titles joined by a bar, so a match and
// its unsigned program compare as "Schadcode-Markierung|Startobjekt ohne gültige Signatur". A row
// without titles yields an empty string instead of being dropped, which keeps the number of
// strings equal to the number of rows.
QStringList titlesOf(const QVariantList& rows) {
    QStringList titles;
    for (const QVariant& row : rows)
        titles.append(row.toMap().value(QStringLiteral("titles")).toStringList().join(u'|'));
    return titles;
}

// The confirmation the model prepares for a group, once it is ready.
std::optional<ConfirmedAction> preparedRemoval(ProtectionModel& model, const ThreatGroup& group) {
    std::optional<ConfirmedAction> prepared;
    // The model hands the confirmation to a callback, so the wait below keeps the event loop
    // turning until it has come. After 30 seconds without one the caller gets nullopt and its
    // assertion fails.
    model.confirmedRemoval(group, [&](ConfirmedAction action) { prepared = std::move(action); });
    if (!QTest::qWaitFor([&] { return prepared.has_value(); }, 30000)) return std::nullopt;
    return prepared;
}

// One model goes through three scans over the same threat: without rules, with them, and without
// them again. The difference between the first and the third is whether earlier results exist to
// be kept.
TEST(ProtectionModel, AFailedRuleLoadKeepsTheLastResultsAndTheNextScanClearsIt) {
    World world;
    // The threat lies on disk before the first scan, so what changes between the scans is the rule
    // bundle alone.
    world.fooApp();
    auto model = world.model();

    // No bundle at all: the first scan fails and leaves the model unscanned.
    ASSERT_TRUE(scanned(*model));
    // scanned() tells only that the job ended, and it is true for a failed scan as well. The
    // outcome has to be read from failure().
    EXPECT_EQ(model->failure(),
              "Die Regeln ließen sich nicht laden: Die Datei „XProtect.yara“ wurde nicht gefunden.");
    EXPECT_FALSE(model->hasScanned());
    // The status stays at the step where the scan stopped, which here is loading the rules.
    EXPECT_EQ(model->status(), "Lade die Regeln von XProtect ...");
    EXPECT_EQ(model->page().value("content"), "failure");
    EXPECT_EQ(model->page().value("cardTitle"), "Prüfung nicht möglich");
    EXPECT_EQ(model->page().value("cardText"), *model->failure());

    world.installRules();
    ASSERT_TRUE(scanned(*model));
    EXPECT_FALSE(model->failure());
    EXPECT_TRUE(model->hasScanned());
    EXPECT_EQ(model->ruleCount(), 1);
    EXPECT_EQ(model->rulesVersion(), "5290");
    // The back-reference demands that the checked count equals the total without fixing the
    // number: "12 von 12" matches, "11 von 12" does not. The closing anchor matters too, since "1
    // von 12" would otherwise match on its first digit.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Prüfe Dateien: (\\d+) von \\1$"))
                    .match(model->status())
                    .hasMatch())
        << model->status().toStdString();
    ASSERT_EQ(model->threats().size(), 1u);

    // A later failure shows, but the results of the last good scan stay.
    world.removeRules();
    ASSERT_TRUE(scanned(*model));
    EXPECT_TRUE(model->failure());
    EXPECT_TRUE(model->hasScanned());
    EXPECT_EQ(model->threats().size(), 1u);
    // The bundle is gone by now, so this version can come only from the last good scan.
    EXPECT_EQ(model->rulesVersion(), "5290");
}

// One scan meets three kinds of finding at once: a program with the marker, an unsigned helper
// without it, and a weakened setting. Each has to land in its own list.
TEST(ProtectionModel, AScanSplitsThreatsFromHintsAndWordsTheirRows) {
    World world;
    // Without a version no Info.plist is written, and the rule line checked below ends after
    // "XProtect" with no version in brackets.
    world.installRules(std::nullopt);
    const fs::path foo = world.fooApp();
    world.unsignedHelper();
    world.weakenDiskImages();
    auto model = world.model();
    ASSERT_TRUE(scanned(*model));

    ASSERT_EQ(model->threats().size(), 1u);
    // The group points at the matching program inside the bundle, while a removal takes the whole
    // Foo.app.
    EXPECT_EQ(model->threats()[0].url, foo / "Contents/MacOS/Foo");
    ASSERT_EQ(model->hints().size(), 1u);
    const QVariantMap page = model->page();
    EXPECT_EQ(page.value("content"), "list");
    // The threat's own hint-kind finding shows under its match.
    EXPECT_EQ(titlesOf(page.value("threats").toList()),
              QStringList{"Schadcode-Markierung|Startobjekt ohne gültige Signatur"});
    EXPECT_EQ(titlesOf(page.value("hints").toList()), QStringList{"Startobjekt ohne gültige Signatur"});
    const QVariantMap threat = page.value("threats").toList()[0].toMap();
    EXPECT_EQ(threat.value("path"), "~/Applications/Foo.app/Contents/MacOS/Foo");
    EXPECT_EQ(threat.value("startedBy"), QStringList{"Gestartet von com.foo.agent (Benutzer-Agent)"});
    EXPECT_EQ(threat.value("canRemove"), true);
    // The help text explains why a removal is not offered, so it is empty for a row that can be
    // removed.
    EXPECT_EQ(threat.value("removeHelp"), "");
    const QVariantList weakened = page.value("weakened").toList();
    ASSERT_EQ(weakened.size(), 1);
    EXPECT_EQ(weakened[0].toMap().value("place"), "com.apple.frameworks.diskimages skip-verify");
    EXPECT_EQ(page.value("ruleLine"), "Geprüft mit 1 Regeln von XProtect.");
    // Threats are counted by group: the two titles of Foo make one, and neither the hint nor the
    // weakened setting adds to it.
    EXPECT_EQ(model->threatCount(), 1);
}

// The same model is scanned twice, first over a home with nothing to report and then with a
// weakened setting, to show what decides between the empty state and the list.
TEST(ProtectionModel, NothingFoundNamesTheRulesOrWhatStayedUnreadable) {
    World world;
    world.installRules();
    auto model = world.model();
    ASSERT_TRUE(scanned(*model));
    EXPECT_EQ(model->page().value("content"), "empty");
    EXPECT_EQ(model->page().value("emptySymbol"), "checkmark.shield.fill");
    EXPECT_EQ(model->page().value("emptyText"),
              "Nichts gefunden. Geprüft mit 1 Regeln von XProtect (Version 5290).");

    // Only weakened settings: the list, not an empty state.
    world.weakenDiskImages();
    ASSERT_TRUE(scanned(*model));
    EXPECT_EQ(model->page().value("content"), "list");
    // The list appears although it holds no threat; the weakened setting alone is enough.
    EXPECT_TRUE(model->page().value("threats").toList().isEmpty());
}

TEST(ProtectionModel, AnIgnoredGroupGoesAtOnceAndStaysOutOfLaterScans) {
    World world;
    world.installRules();
    world.fooApp();
    const fs::path helper = world.unsignedHelper();
    auto model = world.model();
    ASSERT_TRUE(scanned(*model));
    ASSERT_EQ(model->hints().size(), 1u);

    // The spy is attached after the scan, so it counts only what ignore() emits. No event loop
    // runs before the check, which means the signal and the shorter list must be there when
    // ignore() returns.
    QSignalSpy changes(model.get(), &ProtectionModel::resultsChanged);
    model->ignore(model->hints()[0]);
    EXPECT_EQ(changes.size(), 1);
    EXPECT_TRUE(model->hints().empty());
    EXPECT_EQ(model->threats().size(), 1u);
    const auto items = world.ignoreList.items(IgnoreArea::protection);
    ASSERT_EQ(items.size(), 1u);
    // The entry is keyed by the file of the helper's program, not by the label of the agent that
    // starts it.
    EXPECT_EQ(items[0].key, IgnoredItem::fileKey(helper));
    EXPECT_EQ(items[0].name, "helper");
    EXPECT_EQ(items[0].detail, "Hinweis");

    // The helper and its agent are still on disk, so the scan would list them again if it did not
    // consult the ignore list.
    ASSERT_TRUE(scanned(*model));
    EXPECT_TRUE(model->hints().empty());
    EXPECT_EQ(model->threats().size(), 1u);

    // A model without an ignore scope offers and records nothing.
    auto plain = world.model(false);
    ASSERT_TRUE(scanned(*plain));
    EXPECT_FALSE(plain->hasIgnore());
    plain->ignore(plain->threats()[0]);
    EXPECT_EQ(plain->threats().size(), 1u);
    // The one item is still the helper from the first model. A recorded threat would make it two.
    EXPECT_EQ(world.ignoreList.items(IgnoreArea::protection).size(), 1u);
}

// Follows one removal from the prepared confirmation through the Trash and the history to the
// rescan. Preparing moves nothing; the work starts with run().
TEST(ProtectionModel, ARemovalTrashesTheAppAndItsAgentAndKeepsTheBannerThroughTheRescan) {
    World world;
    world.installRules();
    const fs::path foo = world.fooApp();
    // launchd runs the agent from its file: the confirmation names its stop.
    world.disk.extensions->loadJob("com.foo.agent", world.fooAgent().string());
    auto model = world.model();
    ASSERT_TRUE(scanned(*model));
    ASSERT_EQ(model->threats().size(), 1u);

    const auto prepared = preparedRemoval(*model, model->threats()[0]);
    ASSERT_TRUE(prepared);
    const Confirmation& shown = prepared->confirmation;
    EXPECT_EQ(shown.title(), "Bedrohung in den Papierkorb legen?");
    // The sheet names the whole app instead of the matched program, then the agent's file. The
    // sentence about stopping the job depends on the job loaded above; the right-to-left test
    // below loads none and its message lacks it.
    EXPECT_EQ(shown.message,
              "~/Applications/Foo.app\n~/Library/LaunchAgents/com.foo.agent.plist\n"
              "Das Startobjekt com.foo.agent wird danach gestoppt, sofern launchd es aus dieser "
              "Datei ausführt.\nWas in den Papierkorb kommt, lässt sich wiederherstellen.");
    ASSERT_TRUE(shown.command);
    EXPECT_TRUE(shown.command->contains(QStringLiteral("com.foo.agent"))) << shown.command->toStdString();
    EXPECT_EQ(shown.button(), "In den Papierkorb");
    EXPECT_TRUE(shown.isDestructive);

    // The wait below needs both conditions: the result is there while the rescan still runs, and
    // threats() shows the new state only after that scan has ended.
    prepared->run();
    // The banner comes with the removal and stays through the scan that follows it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->hasResult() && !model->isBusy(); }, 60000));
    EXPECT_TRUE(model->threats().empty());
    const fs::path trash = Trash::homeTrash(world.disk.homePath);
    // A trashed entry has two parts: the object under "files" and a record under "info" with
    // ".trashinfo" added to its name, which a restore needs to find the old place.
    for (const char* name : {"Foo.app", "com.foo.agent.plist"}) {
        EXPECT_TRUE(fs::exists(trash / "files" / name)) << name;
        EXPECT_TRUE(fs::is_regular_file(trash / "info" / (std::string(name) + ".trashinfo"))) << name;
    }
    EXPECT_FALSE(fs::exists(foo));
    const auto entries = world.context.history->entries();
    // The app and its agent count as one removal: a single history entry with two items, named
    // after the app without its extension.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].area, AppArea::protection);
    EXPECT_EQ(entries[0].subject, "Foo");
    EXPECT_EQ(entries[0].items.size(), 2u);

    // A scan the user starts clears it.
    ASSERT_TRUE(scanned(*model));
    EXPECT_FALSE(model->hasResult());
}

// Another account's folder that everyone may write to holds the threat; after the scan that
// account puts its own file or app in the threat's place. The removal moves nothing of it and the
// banner tells why, in place of a success.
TEST(ProtectionModel, AThreatReplacedByAnotherAccountAfterTheScanStaysAsRoot) {
    // Giving the folder to another account and then acting as that account both need root.
    KESTRANE_REQUIRE_ROOT();
    const passwd& other = testing::nobody();
    struct Case {
        const char* name;
        const char* sharedFolder; // below the home, the other account's and open to all
        const char* place;        // what the removal would take, in that folder
        const char* threat;       // the file with the marker, below the place
    };
    // An empty threat means that the place is itself the marked file. In the second case the
    // marker lies deeper, at Applications/Foo.app/Contents/MacOS/Foo, while the removal would take
    // Foo.app.
    const Case cases[] = {
        {"the threat file", "Downloads/Shared", "evil.bin", ""},
        {"the app around it", "Applications", "Foo.app", "Contents/MacOS/Foo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        world.installRules();
        const fs::path shared = world.disk.homePath / c.sharedFolder;
        const fs::path place = shared / c.place;
        // The empty case is kept apart because appending an empty path adds a trailing separator:
        // "evil.bin" would become "evil.bin/", which names a folder.
        testing::writeText(std::string(c.threat).empty() ? place : place / c.threat, protectiontest::marker);
        ASSERT_EQ(::chown(shared.c_str(), other.pw_uid, other.pw_gid), 0);
        // Write access to the folder is what lets the other account rename entries it does not
        // own. This mode carries no sticky bit, which would forbid that.
        fs::permissions(shared, fs::perms::all);
        auto model = world.model();
        ASSERT_TRUE(scanned(*model));
        ASSERT_EQ(model->threats().size(), 1u);
        const auto prepared = preparedRemoval(*model, model->threats()[0]);
        ASSERT_TRUE(prepared);

        // The other account moves the threat aside and lays its own entry at its name.
        const auto swapped = testing::runAsNobody([&] {
            const fs::path aside = shared / "aside";
            // The outcome goes back as a number, with 2 for a failed rename, and is checked after
            // the call. Without the swap the rest of the case would prove nothing.
            if (std::rename(place.c_str(), aside.c_str()) != 0) return 2;
            if (std::string(c.threat).empty()) {
                testing::writeText(place, "theirs");
            } else {
                // The new app repeats the old names down to the program, so a comparison by path
                // alone could not tell the two apart.
                testing::writeText(place / c.threat, "theirs");
            }
            return 0;
        });
        ASSERT_EQ(swapped, 0);
        const fs::path theirs = std::string(c.threat).empty() ? place : place / c.threat;

        prepared->run();
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->hasResult() && !model->isBusy(); }, 60000));
        EXPECT_EQ(testing::readText(theirs), "theirs");
        const fs::path trashed = Trash::homeTrash(world.disk.homePath) / "files";
        // The Trash folder may not have been created at all; missing and empty both mean that
        // nothing was moved.
        EXPECT_TRUE(!fs::exists(trashed) || fs::is_empty(trashed));
        const CleanupResult& result = *model->lastResult();
        EXPECT_TRUE(result.trashed.empty());
        ASSERT_EQ(result.failed.size(), 1u);
        // The failure names what the removal would have taken, so in the second case it is Foo.app
        // and not the program inside.
        EXPECT_EQ(result.failed[0].item.url(), place);
        const std::string changed =
            "„" + std::string(c.place) +
            "“ konnte nicht in den Papierkorb gelegt werden: Das Objekt hat sich seit dem "
            "Scan geändert.";
        EXPECT_EQ(result.failed[0].message, changed);
        const QVariantMap banner = model->resultContent();
        EXPECT_FALSE(banner.value("isSuccess").toBool());
        QStringList lines;
        for (const QVariant& line : banner.value("lines").toList())
            lines.append(line.toMap().value("text").toString());
        EXPECT_TRUE(lines.contains(QString::fromStdString(changed))) << lines.join(u'\n').toStdString();
    }
}

// A threat names itself: an app and a job with right-to-left overrides turn only themselves in the
// paths the removal sheet lists.
TEST(ProtectionModel, TheRemovalSheetSetsTheThreatsOwnNamesApart) {
    World world;
    world.installRules();
    // The escape takes exactly four hex digits, so this is U+202E followed by "ppa.exe", which is
    // drawn as "exe.app". The label below is drawn as "foo.agent" in the same way.
    const std::string app = "\u202Eppa.exe";
    const std::string label = "\u202Etnega.oof";
    const fs::path bundle = world.disk.home.app("Applications", app, "com.foo");
    testing::writeText(bundle / "Contents/MacOS/Foo", protectiontest::marker);
    world.disk.home.plist("Library/LaunchAgents/" + label + ".plist",
                          {{"Label", label}, {"Program", (bundle / "Contents/MacOS/Foo").string()}});
    auto model = world.model();
    ASSERT_TRUE(scanned(*model));
    ASSERT_EQ(model->threats().size(), 1u);
    const auto prepared = preparedRemoval(*model, model->threats()[0]);
    ASSERT_TRUE(prepared);
    // U+2068 and U+2069 enclose just the last path component, extension included. The override
    // ends with the isolate, so the folders before it and the lines after it keep their direction.
    EXPECT_EQ(prepared->confirmation.message.toStdString(),
              "~/Applications/\u2068\u202Eppa.exe.app\u2069\n"
              "~/Library/LaunchAgents/\u2068\u202Etnega.oof.plist\u2069\n"
              "Was in den Papierkorb kommt, lässt sich wiederherstellen.");
}

// The threat lies in the system root, not in the home. It is still reported and can still be
// confirmed, but the removal leaves it where it is.
TEST(ProtectionModel, AThreatOutsideTheUsersAreasIsLeftForRemovalByHand) {
    World world;
    world.installRules();
    world.systemThreat();
    auto model = world.model();
    ASSERT_TRUE(scanned(*model));
    ASSERT_EQ(model->threats().size(), 1u);
    const QVariantMap row = model->page().value("threats").toList()[0].toMap();
    EXPECT_EQ(row.value("canRemove"), false);
    EXPECT_EQ(
        row.value("removeHelp"),
        "Liegt außerhalb der Bereiche, die die App entfernen darf; bitte im Finder von Hand entfernen.");

    const auto prepared = preparedRemoval(*model, model->threats()[0]);
    ASSERT_TRUE(prepared);
    // Both paths stand on one line, separated by a comma, and are written as seen from the system
    // root, without the fixture folder they really lie in.
    EXPECT_EQ(prepared->confirmation.message, "Bleibt liegen, bitte von Hand entfernen: /usr/local/bin/evil, "
                                              "/Library/LaunchDaemons/com.evil.daemon.plist\n"
                                              "Was in den Papierkorb kommt, lässt sich wiederherstellen.");
    EXPECT_FALSE(prepared->confirmation.command);
    prepared->run();
    // A removal that takes nothing still ends with a result, so the wait has something to end on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->hasResult() && !model->isBusy(); }, 60000));
    EXPECT_TRUE(fs::exists(world.disk.rootPath / "usr/local/bin/evil"));
    EXPECT_TRUE(model->lastResult()->trashed.empty());
}

// The reset is run twice, refused first and then accepted, with the substitute runner's exit code
// switched in between.
TEST(ProtectionModel, AResetKeepsItsResultWhileTheSettingStaysWeakened) {
    World world;
    world.installRules();
    world.weakenDiskImages();
    auto model = world.model();
    ASSERT_TRUE(scanned(*model));
    ASSERT_EQ(model->weakened().size(), 1u);
    // A copy, because the model's list is empty after the successful reset while the setting's id
    // is still needed to look up the result.
    const WeakenedSetting setting = model->weakened()[0];

    const ConfirmedAction reset = model->confirmedReset(setting);
    EXPECT_EQ(reset.confirmation.title(), "Prüfung von Disk-Images abgeschaltet: zurücksetzen?");
    EXPECT_EQ(reset.confirmation.message,
              QString::fromStdString(setting.explanation) +
                  "\nZurücksetzen löscht nur diesen einen Schlüssel; macOS nutzt danach wieder seine "
                  "Voreinstellung und prüft wieder. Der Befehl läuft so, wie er unten steht.");
    EXPECT_EQ(reset.confirmation.command,
              "/usr/bin/defaults delete com.apple.frameworks.diskimages skip-verify");
    EXPECT_EQ(reset.confirmation.button(), "Zurücksetzen");
    EXPECT_FALSE(reset.confirmation.isDestructive);

    // Refused: the setting stays, with the failure in the attention colour, also after a scan.
    *world.resetExitCode = 1;
    reset.run();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->resetResults().empty() && !model->isBusy(); }, 30000));
    // Reads the page afresh at each call. With no row left, value(0) gives an empty map, so a
    // comparison fails instead of reading past the end of the list.
    const auto row = [&] { return model->page().value("weakened").toList().value(0).toMap(); };
    EXPECT_EQ(row().value("result"), "Fehlgeschlagen (Code 1): Schlüssel gesperrt");
    EXPECT_EQ(row().value("resultTone"), "attention");
    ASSERT_TRUE(scanned(*model));
    EXPECT_EQ(row().value("resultTone"), "attention");

    // Deleted: the setting is read again and its row goes with its result.
    *world.resetExitCode = 0;
    model->confirmedReset(setting).run();
    // The refused attempt already left a result, so waiting for one would end at once. The empty
    // list is what shows that the second attempt has taken effect.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->weakened().empty() && !model->isBusy(); }, 30000));
    EXPECT_EQ(*world.resets, 2);
    // Results are kept by setting id, and the new one has replaced the refusal. It outlives its
    // row until the next scan, which keeps results only for settings that are still weakened.
    EXPECT_EQ(model->resetResults().at(setting.id()).exitCode, 0);
    ASSERT_TRUE(scanned(*model));
    EXPECT_TRUE(model->resetResults().empty());
}

// Both kinds of confirmed action are prepared while the model lives and run after it is destroyed.
// They must then do nothing, neither touching the model nor carrying out their work.
TEST(ProtectionModel, AConfirmationLeftOpenRunsNothingOnceTheModelIsGone) {
    World world;
    world.installRules();
    world.fooApp();
    world.weakenDiskImages();
    auto model = world.model();
    ASSERT_TRUE(scanned(*model));
    const auto removal = preparedRemoval(*model, model->threats()[0]);
    ASSERT_TRUE(removal);
    const ConfirmedAction reset = model->confirmedReset(model->weakened()[0]);

    model.reset();
    removal->run();
    reset.run();
    // The counter belongs to the fixture and is shared with the runner, so it can still be read
    // after the model is gone.
    EXPECT_EQ(*world.resets, 0);
    EXPECT_TRUE(fs::exists(world.disk.homePath / "Applications/Foo.app"));
    EXPECT_TRUE(world.context.history->entries().empty());
}

} // namespace
} // namespace kestrane::ui
