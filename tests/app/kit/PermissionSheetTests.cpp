/*
 * Checks the permission sheets and banner, and the C++ objects behind them, against scripted
 * answers instead of the real system. The access check and the helper offer take their system
 * calls as lambdas, and these read local variables or a HelperScript that a test changes while the
 * QML is running. A test loads a small QML page, hands it the C++ object as a property, clicks or
 * presses keys, then changes an answer and waits for the view to pick it up. The objects and the
 * variables behind them are declared before the harness, so they outlive the page that uses them.
 * The probe test stands apart: it sets up real folders and asks the question as another user.
 */
#include "app/core/settings/UserDefaults.h"
#include "app/kit/AdminHelperOffer.h"
#include "app/kit/FullDiskAccessCheck.h"
#include "app/kit/FullDiskAccessProbe.h"
#include "platform/Error.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/Unprivileged.h"
#include "tests/support/gui/QmlHarness.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using kestrane::FullDiskAccessProbe;
using kestrane::HelperStatus;
using kestrane::UserDefaults;
using kestrane::testing::QmlHarness;
using kestrane::testing::TempDir;
using kestrane::ui::AdminHelperOffer;
using kestrane::ui::FullDiskAccessCheck;

// Wraps a pointer for the property list given to the harness. The variant does not own the object,
// so the caller keeps it alive for as long as the page may read it.
QVariant object(QObject* object) {
    return QVariant::fromValue(object);
}

// The assertion leaves this helper and not the test that called it: a missing item is recorded as
// a failure and not clicked, but the test goes on with its next line.
void click(QmlHarness& harness, const QString& name) {
    auto* item = qobject_cast<QQuickItem*>(harness.find(name));
    ASSERT_NE(item, nullptr) << name.toStdString();
    harness.click(item);
}

// Root owns the folders made here, so mode 0700 shuts out the unprivileged user who asks, while
// 0755 lets that user read. That stands in for a system that protects the folders itself.
TEST(FullDiskAccessProbe, GrantedUnlessAProtectedFolderRefusesReadingAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    struct Case {
        const char* name;
        // Paths relative to the temporary home, with the mode the last folder of each path gets.
        std::vector<std::pair<std::string, mode_t>> folders;
        bool granted;
    };
    // The rule has two sides: with no protected folder present, nothing refuses and the answer is
    // granted; with several, one that can be read outweighs one that refuses. So Mail at 0700
    // alone gives false, but Mail at 0700 beside Safari at 0755 gives true.
    const std::vector<Case> cases = {
        {"nothing there", {}, true},
        {"a refusing folder", {{"Library/Mail", 0700}}, false},
        {"one readable folder is enough", {{"Library/Mail", 0700}, {"Library/Safari", 0755}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home("home");
        for (const auto& [folder, mode] : c.folders) {
            fs::create_directories(home / folder);
            // The parent must be open to others whatever the umask left it at. Otherwise nobody
            // could not get through Library to Safari, and the readable case would look like a
            // refusing one. The folder's own mode is set by chmod afterwards for the same reason:
            // create_directories applies the umask.
            fs::permissions(home / "Library", fs::perms(0755));
            ::chmod((home / folder).c_str(), mode);
        }
        // Root reads everything; the answer is asked as nobody.
        const auto status = kestrane::testing::runAsNobody(
            [&] { return FullDiskAccessProbe::isGranted(home.path()) ? 1 : 0; });
        // An empty optional means there was no answer at all, so the test stops here before the
        // value is dereferenced.
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, c.granted ? 1 : 0);
    }
}

// Walks the banner from missing to granted. The check reads the local flag by reference, so
// setting the flag is enough; the banner has to find out through its own polling.
TEST(FullDiskAccessBanner, ShowsWhileMissingAndFollowsTheChecks) {
    bool granted = false;
    int checks = 0;
    int opened = 0;
    FullDiskAccessCheck access({.check =
                                    [&] {
                                        ++checks;
                                        // The flag is read anew on each call, so a later change
                                        // reaches the check object already built.
                                        return granted;
                                    },
                                .openSettings =
                                    [&] {
                                        ++opened;
                                        return true;
                                    }});
    QmlHarness harness;
    ASSERT_NE(
        harness.show(
            QStringLiteral(
                "import Kestrane.Kit\nimport QtQuick\n"
                "Rectangle { color: Palette.window; property alias access: banner.access\n"
                "  property int steps: 0\n"
                "  FullDiskAccessBanner { id: banner; width: parent.width; y: 20; onShowSteps: steps++ } }"),
            {{QStringLiteral("access"), object(&access)}}, QSize(900, 130)),
        nullptr);
    auto* strip = qobject_cast<QQuickItem*>(harness.find(QStringLiteral("fullDiskAccessStrip")));
    ASSERT_NE(strip, nullptr);
    EXPECT_TRUE(strip->isVisible());
    QObject* polling = harness.find(QStringLiteral("fullDiskAccessPolling"));
    // While access is missing the banner asks every 2 seconds, so that a grant shows soon; once
    // granted, the interval is expected to grow to 30.
    EXPECT_EQ(polling->property("interval").toDouble(), 2);
    harness.screenshot(QStringLiteral("kit-full-disk-access-banner"));

    click(harness, QStringLiteral("fullDiskAccessStepsButton"));
    click(harness, QStringLiteral("fullDiskAccessGrantButton"));
    // The two buttons take different ways out: the steps button emits a signal that the page
    // counts, the grant button goes through the access object to the openSettings lambda.
    EXPECT_EQ(harness.root()->property("steps").toInt(), 1);
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(strip->isVisible()) << "the buttons change nothing in the banner";

    granted = true;
    // The limit covers one full 2-second interval plus 1.5 seconds of slack for a slow machine.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return !strip->isVisible(); }, std::chrono::milliseconds(3500)));
    EXPECT_EQ(polling->property("interval").toDouble(), 30);

    // A hidden window checks nothing.
    harness.window()->hide();
    // Gives the hide time to reach the polling before the count is taken, so a check made just
    // before it is not mistaken for one made while hidden.
    QTest::qWait(100);
    const int before = checks;
    QTest::qWait(2500);
    EXPECT_EQ(checks, before);
}

// A grant is one-way for the sheet: once it has shown the granted form, a later negative answer
// must not bring the missing form back.
TEST(FullDiskAccessSheet, TurnsGrantedByItselfAndStaysSo) {
    bool granted = false;
    int opened = 0;
    FullDiskAccessCheck access({.check = [&] { return granted; },
                                .openSettings =
                                    [&] {
                                        ++opened;
                                        return true;
                                    }});
    QmlHarness harness;
    ASSERT_NE(
        harness.show(QStringLiteral("import Kestrane.Kit\nimport QtQuick\n"
                                    "Rectangle { color: Palette.window; property alias access: sheet.access\n"
                                    "  property int dismissed: 0\n"
                                    "  FullDiskAccessSheet { id: sheet; anchors.centerIn: parent; "
                                    "onDismissRequested: dismissed++ } }"),
                     {{QStringLiteral("access"), object(&access)}}, QSize(600, 720)),
        nullptr);
    QObject* title = harness.find(QStringLiteral("fullDiskAccessTitle"));
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("Festplattenvollzugriff gewähren"));
    EXPECT_EQ(harness.find(QStringLiteral("fullDiskAccessSymbol"))->property("name").toString(),
              QStringLiteral("lock.shield"));
    harness.screenshot(QStringLiteral("kit-full-disk-access-sheet"));

    click(harness, QStringLiteral("fullDiskAccessOpenButton"));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(harness.root()->property("dismissed").toInt(), 0)
        << "opening the settings leaves the sheet open";
    // The sheet merely asks to be dismissed, and this page counts the request without closing
    // anything. That is why the same sheet can be used further and the count reaches 2 at the end.
    click(harness, QStringLiteral("fullDiskAccessSkipButton"));
    EXPECT_EQ(harness.root()->property("dismissed").toInt(), 1);

    granted = true;
    ASSERT_TRUE(QmlHarness::waitFor(
        [&] {
            return title->property("text").toString() == QStringLiteral("Festplattenvollzugriff gewährt");
        },
        std::chrono::milliseconds(2500)));
    EXPECT_EQ(harness.find(QStringLiteral("fullDiskAccessSymbol"))->property("name").toString(),
              QStringLiteral("checkmark.shield.fill"));
    // The instructions and the way to skip them make no sense once access is there, so the granted
    // form hides both and offers the continue button instead.
    EXPECT_FALSE(qobject_cast<QQuickItem*>(harness.find(QStringLiteral("fullDiskAccessSteps")))->isVisible());
    EXPECT_FALSE(
        qobject_cast<QQuickItem*>(harness.find(QStringLiteral("fullDiskAccessSkipButton")))->isVisible());
    harness.screenshot(QStringLiteral("kit-full-disk-access-sheet-granted"));

    // Takes the answer back and waits, so that a sheet still following the check would have time
    // to lose its granted title.
    granted = false;
    QTest::qWait(1300);
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("Festplattenvollzugriff gewährt"));
    click(harness, QStringLiteral("fullDiskAccessContinueButton"));
    EXPECT_EQ(harness.root()->property("dismissed").toInt(), 2);
}

// A scripted helper registration.
struct HelperScript {
    // Must hold at least one status before an offer is built from the script, since status() takes
    // the last index from the size.
    std::vector<HelperStatus> statuses;
    // Keeps counting past the end of the list. A test that swaps the statuses sets it back to 0,
    // so the new list is read from its start.
    std::size_t next = 0;
    // When set, registration throws it as an error; when empty, registration returns normally,
    // which does not mean that the status changes.
    std::optional<std::string> registrationError;
    // Why no administrator can be asked; none by default.
    std::optional<std::string> adminMissing;
    bool admin = true;
    int registrations = 0;
    int approvals = 0;
    // Each call of applyService in order, as the status and whether the user is an administrator.
    std::vector<std::pair<HelperStatus, bool>> services;
    // Declared before the defaults because their path is built from it. Members are destroyed in
    // reverse order, so the folder also outlasts the store that uses it.
    TempDir folder{"defaults"};
    UserDefaults defaults{folder / "defaults.json"};

    // The statuses in turn; the last one stays.
    HelperStatus status() {
        // With three statuses, successive reads use the indexes 0, 1, 2, 2, 2: the smaller of the
        // counter and the last index.
        const HelperStatus status = statuses[std::min(next, statuses.size() - 1)];
        ++next;
        return status;
    }

    // The lambdas capture this and the store is a pointer to a member, so the script must outlive
    // the offer and stay at its address. In return, fields changed later act on an offer that
    // already exists.
    AdminHelperOffer::Services operations() {
        return {.status = [this] { return status(); },
                .registerHelper =
                    [this] {
                        // Counted before the throw, so a refused registration still shows up as an
                        // attempt.
                        ++registrations;
                        if (registrationError) throw kestrane::Error(*registrationError);
                    },
                .userIsAdmin = [this] { return admin; },
                .applyService = [this](HelperStatus s, bool a) { services.emplace_back(s, a); },
                .openApproval = [this] { ++approvals; },
                .store = &defaults,
                .adminMissing = [this] { return adminMissing; }};
    }
};

TEST(AdminHelperOffer, SetUpRegistersAndExplainsWhatCameOfIt) {
    const QString refused = QStringLiteral("Die Einrichtung wurde abgebrochen.");
    // Expected when registration raised no error and yet the helper is still not there afterwards:
    // success is judged by the status, not by the call returning.
    const QString notTaken = QStringLiteral(
        "Der Helfer läuft noch nicht als Systemdienst. Versuche es später in den Einstellungen erneut.");
    const std::string noPolkit =
        "Auf diesem System antwortet kein polkit-Dienst, der Administratorrechte erteilt";
    // The bare reason gets a German lead-in and a closing full stop here, whereas an error thrown
    // by registration is expected word for word.
    const QString noPolkitProblem =
        QStringLiteral("Der Helfer für Administratorrechte ließ sich nicht einrichten: ") +
        QString::fromStdString(noPolkit) + u'.';
    struct Case {
        const char* name;
        std::vector<HelperStatus> statuses; // at creation, then at each later read
        std::optional<std::string> error;
        // A reason here comes before everything else: neither registration nor approval may start,
        // and the problem carries this reason. The case that also scripts a registration error
        // proves it, as that text must never appear.
        std::optional<std::string> adminMissing;
        int registrations;
        // Approval is opened when the status is, or ends up as, requiresApproval. That outcome
        // also wins over a refused registration: the case throwing "Abgelehnt." expects one
        // approval and an empty problem.
        int approvals;
        QString problem;
        bool enabled;
    };
    // A single status answers every read, so nothing changes by registering. Lists of three put
    // the new status at the third read: creation and the first read after it still see
    // notRegistered, and the outcome appears after that.
    const std::vector<Case> cases = {
        {"approval pending: no second registration",
         {HelperStatus::requiresApproval},
         std::nullopt,
         std::nullopt,
         0,
         1,
         {},
         false},
        {"missing helper refused",
         {HelperStatus::notFound},
         "Die Einrichtung wurde abgebrochen.",
         std::nullopt,
         1,
         0,
         refused,
         false},
        {"missing helper not taken",
         {HelperStatus::notFound},
         std::nullopt,
         std::nullopt,
         1,
         0,
         notTaken,
         false},
        {"refused but approval pending",
         {HelperStatus::notRegistered, HelperStatus::notRegistered, HelperStatus::requiresApproval},
         "Abgelehnt.",
         std::nullopt,
         1,
         1,
         {},
         false},
        {"registered and enabled",
         {HelperStatus::notRegistered, HelperStatus::notRegistered, HelperStatus::enabled},
         std::nullopt,
         std::nullopt,
         1,
         0,
         {},
         true},
        // Without a polkit authority no prompt is started: the reason in German, not pkexec's error.
        {"no polkit: neither registered",
         {HelperStatus::notRegistered},
         "Error getting authority",
         noPolkit,
         0,
         0,
         noPolkitProblem,
         false},
        {"no polkit: nor approved",
         {HelperStatus::requiresApproval},
         std::nullopt,
         noPolkit,
         0,
         0,
         noPolkitProblem,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HelperScript script;
        script.statuses = c.statuses;
        script.registrationError = c.error;
        script.adminMissing = c.adminMissing;
        // Built after the script is filled in, because creating the offer already takes the first
        // status.
        AdminHelperOffer offer(script.operations());
        offer.setUp();
        EXPECT_EQ(script.registrations, c.registrations);
        EXPECT_EQ(script.approvals, c.approvals);
        EXPECT_EQ(offer.problem(), c.problem);
        EXPECT_EQ(offer.isEnabled(), c.enabled);
    }
}

// The offer remembers the last status and compares. Here notFound read again does nothing, then
// notRegistered and enabled count as one change each.
TEST(AdminHelperOffer, ReadActsOnlyOnAChangedStatus) {
    HelperScript script;
    script.statuses = {HelperStatus::notFound, HelperStatus::notFound, HelperStatus::notFound};
    script.registrationError = "Nein.";
    AdminHelperOffer offer(script.operations());
    // Attached after creation, so the first status is not counted as a change.
    QSignalSpy changed(&offer, &AdminHelperOffer::statusChanged);
    offer.setUp();
    ASSERT_FALSE(offer.problem().isEmpty());

    // Switched off so that the service calls further down must carry false, which shows that the
    // offer asks for the user's role and does not assume it.
    script.admin = false;
    offer.read();
    EXPECT_TRUE(script.services.empty()) << "an unchanged status touches no service";
    EXPECT_EQ(changed.count(), 0);

    // A change to another status without the helper keeps the problem; enabled clears it.
    script.statuses = {HelperStatus::notRegistered};
    script.next = 0;
    offer.read();
    EXPECT_FALSE(offer.problem().isEmpty());
    script.statuses = {HelperStatus::enabled};
    script.next = 0;
    offer.read();
    EXPECT_TRUE(offer.problem().isEmpty());
    EXPECT_EQ(changed.count(), 2);
    const std::vector<std::pair<HelperStatus, bool>> services = {{HelperStatus::notRegistered, false},
                                                                 {HelperStatus::enabled, false}};
    EXPECT_EQ(script.services, services) << "enabled for a user outside the admin group installs no client";
}

// Where the desktop has no settings pane for Full Disk Access (every desktop but the Mac), the
// buttons that would open it say so where they were pressed; and the sheet's granted form takes
// Return and Escape like its missing form.
TEST(FullDiskAccess, ButtonsToTheMacSettingsExplainThatThisSystemHasNoneAndKeysWorkInEachForm) {
    // One access object serves both banner and sheet, and its openSettings reports failure, which
    // is what brings up the notice. Return and Escape arrive as the sheet's accepted and rejected
    // signals and are passed to the content, which decides what they mean in its current form.
    bool granted = false;
    FullDiskAccessCheck access({.check = [&] { return granted; }, .openSettings = [] { return false; }});
    QmlHarness harness;
    ASSERT_NE(harness.show(
                  QStringLiteral(
                      "import Kestrane.Kit\nimport QtQuick\nimport QtQuick.Controls\n"
                      "ApplicationWindow { width: 900; height: 760; visible: true; color: Palette.window\n"
                      "  property alias access: sheetContent.access\n  property int dismissed: 0\n"
                      "  FullDiskAccessBanner { width: parent.width; y: 10; access: sheetContent.access }\n"
                      "  Sheet { id: sheet; objectName: \"sheet\"; framed: false\n"
                      "    onAccepted: sheetContent.acceptByKey(); onRejected: sheetContent.rejectByKey()\n"
                      "    contentItem: FullDiskAccessSheet { id: sheetContent\n"
                      "      onDismissRequested: { dismissed++; sheet.close() } } } }"),
                  {{QStringLiteral("access"), object(&access)}}),
              nullptr);
    // Builds a condition for waitFor. The notice is looked up afresh on each try, so one that does
    // not exist yet counts as not open; the name is captured by value because the returned lambda
    // outlives this call.
    const auto noticeOpen = [&](const char* name) {
        return [&harness, name] {
            QObject* notice = harness.find(QString::fromLatin1(name));
            return notice != nullptr && notice->property("opened").toBool() &&
                   notice->property("text").toString() == FullDiskAccessCheck::noSettingsNotice();
        };
    };
    // Shortcuts act in the active window only.
    harness.window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(harness.window()));
    click(harness, QStringLiteral("fullDiskAccessGrantButton"));
    ASSERT_TRUE(QmlHarness::waitFor(noticeOpen("bannerSettingsNotice")));
    harness.screenshot(QStringLiteral("kit-full-disk-access-banner-no-settings"));
    // Closes the banner's notice before the sheet opens, so that it does not take the keys meant
    // for the sheet.
    QTest::keyClick(harness.window(), Qt::Key_Escape);

    QObject* sheet = harness.find(QStringLiteral("sheet"));
    QMetaObject::invokeMethod(sheet, "open");
    ASSERT_TRUE(QmlHarness::waitFor([&] { return sheet->property("opened").toBool(); }));
    // Return presses "Systemeinstellungen öffnen": the notice, and the sheet stays.
    QTest::keyClick(harness.window(), Qt::Key_Return);
    ASSERT_TRUE(QmlHarness::waitFor(noticeOpen("sheetSettingsNotice")));
    harness.screenshot(QStringLiteral("kit-full-disk-access-sheet-no-settings"));
    // This Escape belongs to the notice on top. The short wait after it gives a key that wrongly
    // went through to the sheet time to close it, before the sheet is checked to be still open.
    QTest::keyClick(harness.window(), Qt::Key_Escape);
    QTest::qWait(100);
    EXPECT_TRUE(sheet->property("opened").toBool());

    // Granted: Return is "Weiter".
    granted = true;
    ASSERT_TRUE(QmlHarness::waitFor(
        [&] {
            return harness.find(QStringLiteral("fullDiskAccessTitle"))->property("text").toString() ==
                   QStringLiteral("Festplattenvollzugriff gewährt");
        },
        std::chrono::milliseconds(2500)));
    harness.screenshot(QStringLiteral("kit-full-disk-access-sheet-granted-over-window"));
    QTest::keyClick(harness.window(), Qt::Key_Return);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return !sheet->property("opened").toBool(); }));
    // The handler counts before it closes the sheet, so the number is settled once the sheet is
    // shut. Exactly 1 also shows that the earlier Return and Escape dismissed nothing.
    EXPECT_EQ(harness.root()->property("dismissed").toInt(), 1);
    // And Escape in the granted form leaves too.
    QMetaObject::invokeMethod(sheet, "open");
    ASSERT_TRUE(QmlHarness::waitFor([&] { return sheet->property("opened").toBool(); }));
    QTest::keyClick(harness.window(), Qt::Key_Escape);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return !sheet->property("opened").toBool(); }));
    // Access is still granted when the sheet opens again, so this second dismissal comes from
    // Escape in the granted form.
    EXPECT_EQ(harness.root()->property("dismissed").toInt(), 2);
}

TEST(AdminHelperSheet, RecordsTheOfferAndShowsTheApprovalWhenItComes) {
    HelperScript script;
    script.statuses = {HelperStatus::notRegistered};
    AdminHelperOffer offer(script.operations());
    QmlHarness harness;
    ASSERT_NE(
        harness.show(QStringLiteral("import Kestrane.Kit\nimport QtQuick\n"
                                    "Rectangle { color: Palette.window; property alias offer: sheet.offer\n"
                                    "  property int dismissed: 0\n"
                                    "  AdminHelperSheet { id: sheet; anchors.centerIn: parent; "
                                    "onDismissRequested: dismissed++ } }"),
                     {{QStringLiteral("offer"), object(&offer)}}, QSize(600, 640)),
        nullptr);
    // No button has been pressed yet: showing the sheet is enough to record in the settings that
    // the offer was made.
    const auto shown = script.defaults.object(AdminHelperOffer::shownKey);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(*shown, kestrane::PreferenceValue(true));
    QObject* title = harness.find(QStringLiteral("adminHelperTitle"));
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("Ohne ständige Passwortabfrage"));

    script.statuses = {HelperStatus::notFound};
    script.next = 0;
    script.registrationError = "Die Einrichtung wurde abgebrochen.";
    click(harness, QStringLiteral("adminHelperSetUpButton"));
    // Read straight after the click, without waiting: the refused registration has to be on the
    // sheet by then.
    EXPECT_EQ(harness.find(QStringLiteral("adminHelperProblem"))->property("text").toString(),
              QStringLiteral("Die Einrichtung wurde abgebrochen."));
    harness.screenshot(QStringLiteral("kit-admin-helper-sheet"));

    // Without a polkit service the sheet says so in German, and nothing is registered.
    const int registrations = script.registrations;
    // The registration error from above is still scripted, so the text can only change if this
    // reason is asked for before any registration is tried.
    script.adminMissing = "Auf diesem System antwortet kein polkit-Dienst, der Administratorrechte erteilt";
    click(harness, QStringLiteral("adminHelperSetUpButton"));
    EXPECT_EQ(
        harness.find(QStringLiteral("adminHelperProblem"))->property("text").toString(),
        QStringLiteral("Der Helfer für Administratorrechte ließ sich nicht einrichten: Auf diesem System "
                       "antwortet kein polkit-Dienst, der Administratorrechte erteilt."));
    // Compared with the count taken just before this click, since the first click did register
    // once.
    EXPECT_EQ(script.registrations, registrations);
    harness.screenshot(QStringLiteral("kit-admin-helper-sheet-no-polkit"));
    script.adminMissing.reset();

    // Approved elsewhere: the polling shows it within about a second.
    script.statuses = {HelperStatus::enabled};
    script.next = 0;
    // Nothing is clicked here; the sheet has to notice the new status by reading it again by
    // itself.
    ASSERT_TRUE(QmlHarness::waitFor(
        [&] { return title->property("text").toString() == QStringLiteral("Helfer eingerichtet"); },
        std::chrono::milliseconds(2500)));
    EXPECT_FALSE(harness.find(QStringLiteral("adminHelperProblem"))->property("visible").toBool());
    // The earlier move to another status may have left entries too, so the last one is compared:
    // enabled, for a user who is an administrator by the script's default.
    EXPECT_EQ(script.services.back(), std::make_pair(HelperStatus::enabled, true));
    harness.screenshot(QStringLiteral("kit-admin-helper-sheet-enabled"));
    click(harness, QStringLiteral("adminHelperContinueButton"));
    EXPECT_EQ(harness.root()->property("dismissed").toInt(), 1);
}

} // namespace
