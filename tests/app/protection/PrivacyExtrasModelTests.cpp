// The privacy extras' model over a fixture home: what a load shows, what select-all and the group
// check boxes tick, the revoke confirmation, and the outcome of revokes through a substitute runner
// that changes the fixture database.
#include "tests/app/protection/PrivacyExtrasFixture.h"
#include "tests/fixtures/NetworkManagerMock.h"
#include "tests/support/PrivateBus.h"

#include <gtest/gtest.h>

namespace kestrane::ui {
namespace {

namespace fs = std::filesystem;
using privacytest::PrivacyWorld;
using privacytest::Revoke;

// Permission ids as the model uses them: the service as stored in the database, a space, and the
// bundle identifier.
const std::string zeichnerCamera = "kTCCServiceCamera com.example.zeichner";
const std::string anruferCamera = "kTCCServiceCamera com.example.anrufer";
const std::string anruferMicrophone = "kTCCServiceMicrophone com.example.anrufer";
const std::string brennerAccessibility = "kTCCServiceAccessibility com.example.brenner";
const std::string ownCamera = "kTCCServiceCamera app.kestrane.Kestrane";
const std::string zeichnerScreen = "kTCCServiceScreenCapture com.example.zeichner";

std::vector<std::string> names(const std::vector<WiFiNetwork>& networks) {
    std::vector<std::string> shown;
    // A network without a name still gets an entry, so its place in the list is checked too.
    for (const WiFiNetwork& network : networks)
        shown.push_back(network.name.value_or("(none)"));
    return shown;
}

TEST(PrivacyExtrasModel, LoadSplitsNetworksAndGroupsPermissionsInTheServicesOrder) {
    testing::PrivateBus bus;
    // An SSID comes as raw bytes: 72, 111, 109, 101 spell "Home", while a lone 255 is not valid
    // UTF-8 and leaves the network without a name. The two entries with a "key-mgmt" value count
    // as secure, the two without one as open.
    testing::NetworkManagerMock networkManager(bus.address(), R"([
        {"id": "home", "type": "802-11-wireless", "ssid": [72, 111, 109, 101], "timestamp": 1700000000,
         "key-mgmt": "wpa-psk"},
        {"id": "cafe", "type": "802-11-wireless", "ssid": [67, 97, 102, 101]},
        {"id": "office", "type": "802-11-wireless", "ssid": [79, 102], "key-mgmt": "sae"},
        {"id": "nameless", "type": "802-11-wireless", "ssid": [255]}
    ])");
    ASSERT_TRUE(networkManager.started());
    PrivacyWorld world(bus.address());
    ASSERT_TRUE(world.load());
    const PrivacyExtrasModel& model = *world.model;

    EXPECT_EQ(names(model.secureNetworks()), (std::vector<std::string>{"Home", "Of"}));
    EXPECT_EQ(names(model.openNetworks()), (std::vector<std::string>{"Cafe", "(none)"}));
    const QVariantList open = model.openNetworkRows();
    ASSERT_EQ(open.size(), 2);
    // The network itself keeps its missing name, as the "(none)" above shows; the placeholder is
    // put in when the rows for the view are built.
    EXPECT_EQ(open[1].toMap()[QStringLiteral("name")].toString(), QStringLiteral("Unbekannt"));
    EXPECT_EQ(open[1].toMap()[QStringLiteral("date")].toString(), QString()) << "never joined: no date";
    EXPECT_FALSE(model.secureNetworkRows()[0].toMap()[QStringLiteral("date")].toString().isEmpty());

    // Reduced to service and app names, so that a mismatch shows up as one readable comparison of
    // the order of groups and members at once.
    std::vector<std::pair<PermissionService, std::vector<std::string>>> groups;
    for (const auto& [service, members] : model.groups()) {
        groups.emplace_back(service, std::vector<std::string>{});
        for (const AppPermission& permission : members)
            groups.back().second.push_back(permission.appName);
    }
    // The fixture inserts the microphone grant first and the accessibility grant fourth, yet
    // accessibility leads here. Within the camera group the rows went in as Zeichner, Anrufer,
    // Kestrane and come out by app name.
    EXPECT_EQ(groups, (std::vector<std::pair<PermissionService, std::vector<std::string>>>{
                          {PermissionService::accessibility, {"Brenner"}},
                          {PermissionService::camera, {"Anrufer", "Kestrane", "Zeichner"}},
                          {PermissionService::microphone, {"Anrufer"}},
                          {PermissionService::screenCapture, {"Zeichner"}},
                      }));
    EXPECT_TRUE(model.userDatabaseMissing() == false && model.isComplete());
}

TEST(PrivacyExtrasModel, SelectAllLeavesKeptServicesAndTheAppsOwnAloneWhileGroupBoxesTickThem) {
    PrivacyWorld world;
    ASSERT_TRUE(world.load());
    PrivacyExtrasModel& model = *world.model;
    using Ids = PrivacyExtrasModel::Ids;

    model.selectAll();
    // Three of the six default permissions: accessibility and screen capture are left out as
    // services, and the camera entry of the app itself is left out of a service that is otherwise
    // taken.
    EXPECT_EQ(model.selected(), (Ids{anruferCamera, zeichnerCamera, anruferMicrophone}));
    // "all" is measured against what select-all would tick, so three ticks out of six listed
    // permissions are enough.
    EXPECT_EQ(model.selectionStateText(), QStringLiteral("all"));

    // A group box takes the whole group, so the app's own camera entry joins the three ticks; with
    // Brenner's accessibility that makes five.
    model.setGroupSelected(QStringLiteral("kTCCServiceCamera"), true);
    model.setGroupSelected(QStringLiteral("kTCCServiceAccessibility"), true);
    EXPECT_EQ(model.selected(),
              (Ids{anruferCamera, zeichnerCamera, ownCamera, anruferMicrophone, brennerAccessibility}));
    // Unticking the group drops its three camera entries, including the two that select-all had
    // added, and leaves the other services as they were.
    model.setGroupSelected(QStringLiteral("kTCCServiceCamera"), false);
    EXPECT_EQ(model.selected(), (Ids{anruferMicrophone, brennerAccessibility}));
    // The microphone tick is one of the three that select-all offers and both camera ones are
    // missing, hence neither "all" nor "none".
    EXPECT_EQ(model.selectionStateText(), QStringLiteral("some"));

    model.setPermissionSelected(QStringLiteral("kTCCServiceCamera com.example.elsewhere"), true);
    EXPECT_EQ(model.selected().size(), 2u) << "only listed permissions are ticked";

    model.deselectAll();
    EXPECT_TRUE(model.selected().empty()) << "also what select-all would not add";
    EXPECT_EQ(model.selectionStateText(), QStringLiteral("none"));

    // Only services kept from select-all: it has nothing to offer.
    PrivacyWorld kept(std::nullopt, {testing::grantRow("kTCCServiceAccessibility", "com.example.brenner"),
                                     testing::grantRow("kTCCServiceCamera", PrivacyWorld::ownID)});
    ASSERT_TRUE(kept.load());
    // Two permissions are listed here, so the false comes from what select-all skips and not from
    // an empty list.
    EXPECT_FALSE(kept.model->canSelectAll());
    kept.model->selectAll();
    EXPECT_TRUE(kept.model->selected().empty());
}

TEST(PrivacyExtrasModel, TheConfirmationNamesOneRevokeLinePerChosenPermissionInListOrder) {
    PrivacyWorld world;
    ASSERT_TRUE(world.load());
    PrivacyExtrasModel& model = *world.model;

    world.tick({zeichnerCamera});
    // The confirmation is read but the action is not run, so nothing is revoked and this tick
    // carries over to the case with three permissions.
    const Confirmation one = model.confirmedRevoke().confirmation;
    EXPECT_EQ(one.title(), QStringLiteral("1 Berechtigung entziehen?"));
    EXPECT_EQ(one.message,
              QStringLiteral("macOS vergisst die Berechtigung und fragt dich erneut, wenn das "
                             "Programm das nächste Mal zugreifen will. Ein laufendes Programm am "
                             "besten vorher beenden."));
    // The command names the service without its "kTCCService" prefix; the fixture's runner puts
    // the prefix back to find the database row.
    EXPECT_EQ(one.command, QStringLiteral("/usr/bin/tccutil reset Camera com.example.zeichner"));
    EXPECT_EQ(one.button(), QStringLiteral("Entziehen"));
    EXPECT_FALSE(one.isDestructive);

    world.tick({anruferMicrophone, brennerAccessibility});
    const Confirmation three = model.confirmedRevoke().confirmation;
    EXPECT_EQ(three.title(), QStringLiteral("3 Berechtigungen entziehen?"));
    EXPECT_EQ(three.message,
              QStringLiteral("macOS vergisst die Berechtigungen und fragt dich erneut, wenn ein "
                             "Programm das nächste Mal zugreifen will. Laufende Programme am "
                             "besten vorher beenden."));
    // Ticked in the order camera, microphone, accessibility, but the lines follow the order of the
    // list.
    EXPECT_EQ(three.command, QStringLiteral("/usr/bin/tccutil reset Accessibility com.example.brenner\n"
                                            "/usr/bin/tccutil reset Camera com.example.zeichner\n"
                                            "/usr/bin/tccutil reset Microphone com.example.anrufer"));
}

TEST(PrivacyExtrasModel, ARevokeTellsWhatWentAndWhatStayed) {
    // One row of the table: what is ticked, how the runner treats each bundle identifier (one that
    // is not named has its grant removed), and the texts expected afterwards.
    struct Case {
        const char* name;
        std::vector<std::string> chosen;
        std::map<std::string, Revoke> revokes;
        bool simulated;
        QString summary;
        QString notice;
        QStringList failures;
    };
    // Shared ending of the notice when more than one permission stays; a single one has its own
    // wording in the singular.
    const QString pluralTail =
        QStringLiteral(". Beende die Programme und versuche es erneut, oder entziehe die "
                       "Berechtigungen in den Systemeinstellungen.");
    // What counts as revoked is decided by the database read again afterwards, not by exit codes:
    // `keeps` exits with 0 but leaves the row, so the permission is named as remaining while the
    // list of failures stays empty.
    const std::vector<Case> cases = {
        {"one stays",
         {zeichnerCamera},
         {{"com.example.zeichner", Revoke::keeps}},
         false,
         QStringLiteral("Die Berechtigung ist nicht entzogen."),
         QStringLiteral(
             "Geblieben: Zeichner (Kamera). Beende das Programm und versuche es erneut, oder entziehe "
             "die Berechtigung in den Systemeinstellungen."),
         {}},
        {"one goes", {zeichnerCamera}, {}, false, QStringLiteral("Die Berechtigung ist entzogen."), {}, {}},
        {"three, one fails",
         {zeichnerCamera, anruferCamera, brennerAccessibility},
         {{"com.example.brenner", Revoke::fails}},
         false,
         QStringLiteral("2 von 3 Berechtigungen entzogen."),
         QStringLiteral(
             "Geblieben: Brenner (Bedienungshilfen). Beende das Programm und versuche es erneut, oder "
             "entziehe die Berechtigung in den Systemeinstellungen."),
         {QStringLiteral("Brenner (Bedienungshilfen): Fehlgeschlagen (Code 1): tccutil: No such bundle "
                         "identifier")}},
        {"three, none goes",
         {zeichnerCamera, anruferCamera, brennerAccessibility},
         {{"com.example.zeichner", Revoke::keeps},
          {"com.example.anrufer", Revoke::keeps},
          {"com.example.brenner", Revoke::keeps}},
         false,
         QStringLiteral("0 von 3 Berechtigungen entzogen."),
         QStringLiteral("Geblieben: Brenner (Bedienungshilfen), Anrufer (Kamera), Zeichner (Kamera)") +
             pluralTail,
         {}},
        {"every result simulated",
         {zeichnerCamera, anruferCamera},
         {{"com.example.zeichner", Revoke::keeps}, {"com.example.anrufer", Revoke::fails}},
         true,
         QStringLiteral("0 von 2 Berechtigungen entzogen."),
         {},
         {QStringLiteral("Anrufer (Kamera): tccutil: No such bundle identifier\n")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh world for each case, because a revoke deletes rows from the fixture database and
        // the next case needs all six again.
        PrivacyWorld world;
        world.revokes = c.revokes;
        world.simulated = c.simulated;
        ASSERT_TRUE(world.load());
        world.tick(c.chosen);
        ASSERT_TRUE(world.revoke());
        // A failure does not stop the rest. In "three, one fails" the failing accessibility
        // command comes first in list order, and both camera commands still run, which gives 3.
        EXPECT_EQ(world.ran.size(), c.chosen.size());
        EXPECT_EQ(world.model->revokeSummaryText(), c.summary);
        // When every result is simulated the notice stays empty although both rows are still in
        // the database, and the failure text is the command's plain output with its newline,
        // without the "Fehlgeschlagen (Code 1)" prefix.
        EXPECT_EQ(world.model->remainedNoticeText(), c.notice);
        EXPECT_EQ(world.model->failedRevokes(), c.failures);
    }
}

TEST(PrivacyExtrasModel, AfterARevokeOnlyStillListedPermissionsThatWereNotRevokedStayTicked) {
    PrivacyWorld world;
    ASSERT_TRUE(world.load());
    world.tick({zeichnerCamera, anruferCamera});
    // The action holds on to the two camera permissions ticked at this moment; what is ticked
    // later does not change what it runs.
    const ConfirmedAction revoke = world.model->confirmedRevoke();
    // Ticked after the confirmation opened: not part of it, and still there afterwards.
    world.tick({anruferMicrophone});
    world.revokes = {{"com.example.anrufer", Revoke::keeps}};
    // Run directly instead of through world.revoke(), which would build a new action from the
    // three ticks that exist by now.
    revoke.run();
    ASSERT_TRUE(testing::QmlHarness::waitFor([&] { return !world.host->isBusy(); }));
    EXPECT_EQ(world.ran.size(), 2u);
    // Anrufer's camera grant is still listed but was part of the revoke, so it loses its tick as
    // well.
    EXPECT_EQ(world.model->selected(), (PrivacyExtrasModel::Ids{anruferMicrophone}));
    // Six default rows less Zeichner's camera grant.
    EXPECT_EQ(world.model->permissions().permissions.size(), 5u) << "the databases read again";
}

TEST(PrivacyExtrasModel, ARereadThatCannotReadTheDatabasesGivesNoVerdictAndNoNotice) {
    PrivacyWorld world;
    ASSERT_TRUE(world.load());
    world.tick({zeichnerCamera});
    world.revokes = {{"com.example.zeichner", Revoke::fails}};
    // The database turns into a link, which the re-read refuses.
    world.afterRevoke = [&] {
        // This runs inside the substitute command, before its result is returned, so the model's
        // re-read already meets the link. With one permission ticked there is one command, and the
        // rename happens once.
        fs::rename(world.database(), world.home / "elsewhere.db");
        fs::create_symlink(world.home / "elsewhere.db", world.database());
    };
    ASSERT_TRUE(world.revoke());
    EXPECT_EQ(
        world.model->revokeSummaryText(),
        QStringLiteral("Ob die Berechtigungen entzogen sind, ließ sich nicht prüfen: Die Datenbanken waren "
                       "danach nicht lesbar."));
    // Telling what stayed takes a readable database, so there is no notice; the failed command is
    // known from its own result and needs no re-read.
    EXPECT_EQ(world.model->remainedNoticeText(), QString());
    EXPECT_EQ(world.model->failureTexts().size(), 1);
    EXPECT_EQ(world.model->failedRevokes().size(), 1) << "the failed command is still listed";
}

TEST(PrivacyExtrasModel, ALoadClearsTheRevokeOutcomeUnlessItsScanWasCancelled) {
    PrivacyWorld world;
    ASSERT_TRUE(world.load());
    world.tick({zeichnerCamera, anruferCamera});
    world.revokes = {{"com.example.zeichner", Revoke::fails}};
    ASSERT_TRUE(world.revoke());
    // The revoke has cleared its own two ticks, so this is the single one that the cancelled load
    // must preserve.
    world.tick({anruferMicrophone});
    ASSERT_FALSE(world.model->revokeSummaryText().isEmpty());

    std::stop_source cancelled;
    cancelled.request_stop();
    // The stop is requested before the load begins, and the load still has to call its callback,
    // or this wait would run into its timeout.
    ASSERT_TRUE(world.load(cancelled.get_token()));
    // One entry per command: Zeichner's that failed and Anrufer's that went through.
    EXPECT_EQ(world.model->lastRevoke().size(), 2u) << "a cancelled scan changes nothing";
    EXPECT_EQ(world.model->selected().size(), 1u);

    ASSERT_TRUE(world.load());
    EXPECT_TRUE(world.model->lastRevoke().empty());
    // An empty list inside the optional, which is not the same as nullopt: it is known that
    // nothing remained.
    EXPECT_EQ(world.model->remained(),
              std::optional<std::vector<AppPermission>>(std::vector<AppPermission>{}));
    EXPECT_TRUE(world.model->selected().empty());
    EXPECT_EQ(world.model->revokeSummary(), std::nullopt);
    EXPECT_EQ(world.model->remainedNotice(), std::nullopt);
    EXPECT_TRUE(world.model->failedRevokes().isEmpty());
}

} // namespace
} // namespace kestrane::ui
