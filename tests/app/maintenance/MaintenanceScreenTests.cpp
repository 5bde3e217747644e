// The "Wartung" page in a real window over a fixture home: probes, a purge-tool stand-in, a
// recording runner and scripted developer tools; the selection, the confirmation with the
// administrator commands first, the result lines, the helper offer and emptying the Trash bins.
// A fixture Mail program asks to be quit; the live developer tools run substitute tools.
#include "app/kit/RunningAppsSource.h"
#include "app/kit/Theme.h"
#include "app/maintenance/HelperOfferState.h"
#include "app/maintenance/MaintenanceModel.h"
#include "engine/privileged/Privileged.h"
#include "engine/privileged/PrivilegedService.h"
#include "platform/Trash.h"
#include "tests/app/maintenance/MaintenanceFixture.h"
#include "tests/fixtures/FakeLaunchd.h"
#include "tests/fixtures/FileText.h"
#include "tests/support/gui/QmlHarness.h"

#include <QQuickItem>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrane::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using maintenancetest::action;
using maintenancetest::ScriptedTools;
using testing::QmlHarness;

// Gives no answer to a job. The tests look at whether a service is installed, not at what it does.
class SilentService final : public PrivilegedService {
public:
    std::optional<CommandResult> perform(const PrivilegedJob&) override { return std::nullopt; }
};

// Leaves the process-wide privileged service as it found it.
struct ServiceGuard {
    // Read on construction, so the guard has to stand before the Screen whose helper state may
    // install a service. Declared first, it is also destroyed last and restores the old service
    // after the Screen is gone.
    std::shared_ptr<PrivilegedService> before = Privileged::service();
    ~ServiceGuard() { Privileged::setService(before); }
};

// The defaults give a page with no app running and the scripted tools. Leaving running empty as an
// optional is different from an empty set: the context then keeps its own source of running apps.
struct ScreenOptions {
    // The apps the context simulates as running; none reads the process table.
    std::optional<std::set<std::string>> running = std::set<std::string>{};
    // Replaces the scripted developer tools, over this system root.
    std::shared_ptr<DeveloperTools> developerTools = nullptr;
    // Used when developerTools is set and ignored otherwise.
    fs::path systemRoot = {};
    // The running-apps source's operations where nothing is simulated.
    std::optional<RunningAppsSource::Services> apps = std::nullopt;
};

// Wires the page to fixture folders and recorded callbacks. Members are destroyed from the bottom
// up: first the window, then the helper state and model it shows, then the running-apps source the
// model points to, and last the state and folders used by the callbacks.
struct Screen {
    testing::TempDir home{"home"};
    testing::TempDir media{"media"};
    fs::path purgeTool;
    std::shared_ptr<ScriptedTools> tools = std::make_shared<ScriptedTools>();
    mutable std::mutex lock;
    std::vector<std::vector<std::string>> runList;
    std::string mountTable;
    std::unique_ptr<RunningAppsSource> apps;
    std::unique_ptr<MaintenanceModel> model;
    std::unique_ptr<HelperOfferState> helper;
    QmlHarness harness;

    explicit Screen(HelperOfferState::Services helperOperations, ScreenOptions options = {}) {
        // A Mail folder with its index, so the Mail task can run.
        testing::writeText(
            home / "Library/Mail/PersistenceInfo.plist",
            R"(<?xml version="1.0"?><plist version="1.0"><dict><key>LastUsedVersionDirectoryName</key>)"
            "<string>V10</string></dict></plist>");
        // Lies under V10 because the property list above names that as the directory last used;
        // the two have to agree.
        testing::writeText(home / "Library/Mail/V10/MailData/Envelope Index", "");
        // The path of this script is what the confirmation test looks for in the command of
        // freePurgeable.
        purgeTool = testing::script(home / "KestranePurge", "echo 0\n");
        tools->emptyAction = action("emptyTrash", "Papierkorb endgültig leeren");
        ScanContext context = testing::fixtureContext({.home = home.path()}, testing::neverTrashes());
        context.probes = maintenancetest::quietProbes();
        // An empty set still counts as given here and simulates that nothing is running.
        if (options.running) context.runningApps = RunningApps::only(std::move(*options.running));
        if (options.developerTools) context.systemRoot = options.systemRoot;
        // Has to be built before the model, which gets a plain pointer to it. Without the option
        // the model gets null.
        if (options.apps) apps = std::make_unique<RunningAppsSource>(context, std::move(*options.apps));
        MaintenanceModel::Services sources;
        sources.tools = options.developerTools ? options.developerTools : tools;
        sources.purgeTool = [tool = purgeTool] { return std::optional(tool); };
        sources.purgeEstimate = [] { return std::optional<std::int64_t>(3'000'000'000); };
        // Copies the string when called, so a test can fill in mountTable after the Screen is
        // built, as long as it does so before show().
        sources.mountTable = [this] { return std::optional(mountTable); };
        // Administrator rights can be had, whatever this machine offers.
        sources.adminUnavailable = [] { return std::optional<std::string>(); };
        // Records each batch in the order it was handed over and starts no command.
        sources.runTasks = [this](const ScanContext&, const std::vector<MaintenanceTask>& tasks) {
            std::vector<std::string> ids;
            std::map<std::string, CommandResult> results;
            for (const auto& task : tasks) {
                ids.push_back(task.id);
                // The logs fail, the rest succeeds.
                results.emplace(task.id, task.id == "eraseLogs" ? CommandResult(1, "Verweigert")
                                                                : CommandResult(0, ""));
            }
            // Taken after the results are made and held while the batch is added, matching the
            // lock in runs().
            std::lock_guard guard(lock);
            runList.push_back(ids);
            return results;
        };
        model = std::make_unique<MaintenanceModel>(context, apps.get(), std::move(sources));
        helper = std::make_unique<HelperOfferState>(std::move(helperOperations));
    }

    // Shows the page and returns once it is ready for clicks: the window is active, the Mail task
    // has been judged and at least one bin is listed. The last two arrive some time after the
    // window, hence the wait of up to 20 seconds.
    bool show() {
        if (harness.show(QStringLiteral("import Kestrane.Maintenance\nMaintenanceView {}"),
                         {{QStringLiteral("model"), QVariant::fromValue(model.get())},
                          {QStringLiteral("helper"), QVariant::fromValue(helper.get())}},
                         QSize(900, 900)) == nullptr)
            return false;
        harness.window()->requestActivate();
        return QTest::qWaitForWindowActive(harness.window()) &&
               QmlHarness::waitFor(
                   [this] { return model->mail().has_value() && !model->trashBins().empty(); }, 20s);
    }
    QQuickItem* item(const QString& name) const {
        return QmlHarness::itemBelow(harness.window()->contentItem(), name);
    }
    // A popup is not an item in the tree of the window, so it is looked up as an object first and
    // the search then starts at its content item. Gives null if either is absent.
    QQuickItem* inPopup(const QString& popup, const QString& name) const {
        QObject* sheet = harness.find(popup);
        auto* content = sheet ? sheet->property("contentItem").value<QQuickItem*>() : nullptr;
        return content ? QmlHarness::itemBelow(content, name) : nullptr;
    }
    // Qt reports opened once the entry transition is over, so waiting for this lets a popup settle
    // before it is clicked.
    bool shows(const QString& popup) const {
        QObject* sheet = harness.find(popup);
        return sheet && sheet->property("opened").toBool();
    }
    // Returns a copy made under the lock, so a test can poll it while a batch is being recorded.
    std::vector<std::vector<std::string>> runs() const {
        std::lock_guard guard(lock);
        return runList;
    }
    ConfirmationPrompt* prompt() const {
        return harness.root()->property("prompt").value<ConfirmationPrompt*>();
    }
    // The popup has two confirming buttons, one for destructive actions. Clicks that one if it is
    // visible and the plain one otherwise, so tests need not know which kind they confirm.
    void confirm() {
        QQuickItem* destroy = inPopup(QStringLiteral("confirmationPopup"), QStringLiteral("destroyButton"));
        QQuickItem* plain = inPopup(QStringLiteral("confirmationPopup"), QStringLiteral("confirmButton"));
        harness.click(destroy && destroy->isVisible() ? destroy : plain);
    }
    std::vector<std::string> taskIds() const {
        std::vector<std::string> ids;
        for (const auto& task : model->tasks())
            ids.push_back(task.id);
        return ids;
    }
};

// A Mail app bundle in a temporary folder whose program, a copy of sleep, runs as the test's child.
class FixtureMail {
public:
    // Builds the bundle before starting the program, as the live list of apps has to find the
    // property list and the executable that belong to it.
    FixtureMail() {
        const fs::path program = bundle() / "Contents/MacOS/Mail";
        fs::create_directories(program.parent_path());
        // Copied under the name that CFBundleExecutable gives below.
        fs::copy_file("/bin/sleep", program);
        testing::writeText(bundle() / "Contents/Info.plist",
                           R"(<?xml version="1.0"?><plist version="1.0"><dict>)"
                           "<key>CFBundleIdentifier</key><string>com.apple.mail</string>"
                           "<key>CFBundleExecutable</key><string>Mail</string>"
                           "<key>CFBundleName</key><string>Mail</string></dict></plist>");
        pid_ = ::fork();
        // The child becomes sleep for 60 seconds, so it goes away by itself even if the test never
        // ends it. Should execl fail, _exit leaves at once, without running the exit handlers and
        // destructors inherited from the test process.
        if (pid_ == 0) {
            ::execl(program.c_str(), "Mail", "60", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    // Kills the program and collects it so that no zombie stays behind. The check matters: pid_ is
    // -1 after a failed fork or once ended() has collected the child, and kill with -1 would
    // signal all processes the user may signal.
    ~FixtureMail() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    // A copy would kill and collect the same child a second time.
    FixtureMail(const FixtureMail&) = delete;
    FixtureMail& operator=(const FixtureMail&) = delete;

    fs::path bundle() const { return folder_ / "Mail.app"; }
    // The live operations narrowed to this bundle, so no other Mail on the machine is asked to quit.
    RunningAppsSource::Services operations() const {
        // Holds the bundle path by value, so the returned operations do not depend on this
        // object's lifetime. The list is read anew on each call.
        const auto ours = [bundle = bundle()] {
            std::vector<RunningApplication> found;
            for (auto& app : RunningAppsSource::liveApplications())
                if (app.bundle == bundle) found.push_back(std::move(app));
            return found;
        };
        return {.terminate =
                    [ours](const std::string& id) {
                        // Goes through the narrowed list, so the bundle path has to match as well
                        // as the identifier.
                        for (const auto& app : ours())
                            if (app.bundleID == id) RunningAppsSource::liveRequestQuit(app);
                    },
                .applications = ours};
    }
    // Asks the live list of apps, not the process id; just after the start the program may not be
    // listed yet.
    bool runs() const { return !operations().applications().empty(); }
    // Reaps the program once it ended.
    bool ended() {
        // With WNOHANG waitpid returns 0 while the child runs and its id once it has ended.
        // Setting pid_ to -1 then keeps the destructor from signalling an id the system may have
        // given to another process.
        if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
        return pid_ <= 0;
    }

private:
    // Removed after the destructor body has run, so the program is gone before its folder is.
    testing::TempDir folder_{"mail"};
    pid_t pid_ = -1;
};

// Fixed answers for the helper state: whether a helper is bundled, whether the user is an
// administrator and how the registration stands.
HelperOfferState::Services helperState(bool bundled, bool admin, HelperStatus status) {
    return {.isBundled = [bundled] { return bundled; },
            .userIsAdmin = [admin] { return admin; },
            .status = [status] { return status; },
            .service = [] { return std::make_shared<SilentService>(); }};
}

// Follows one selection through the whole page: tick, confirm, run, read the result lines. The
// runner fails eraseLogs on purpose, so one batch shows both outcomes.
TEST(MaintenanceScreen, TasksRunWithTheAdministratorCommandsFirst) {
    ServiceGuard guard;
    Screen screen(helperState(true, true, HelperStatus::notRegistered));
    ASSERT_TRUE(screen.show());
    const std::vector<std::string> ids = screen.taskIds();
    ASSERT_GE(ids.size(), 3u);
    EXPECT_EQ(ids.front(), "freePurgeable");
    EXPECT_EQ(ids.back(), "speedUpMail");
    // The readings are not part of what show() waits for, so they get a wait of their own.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return !screen.model->readings().empty(); }));
    QQuickItem* reading = screen.item(QStringLiteral("maintenance.reading.flushDNS"));
    ASSERT_NE(reading, nullptr);
    EXPECT_TRUE(reading->isVisible());
    EXPECT_EQ(reading->property("text").toString().toStdString(),
              screen.model->readings().at("flushDNS").line());
    // Every task's check box is the kit's: its small face, not the toolkit's plain box.
    for (const std::string& id : ids) {
        QQuickItem* check = screen.item(QStringLiteral("maintenance.check.") + QString::fromStdString(id));
        ASSERT_NE(check, nullptr) << id;
        auto* face = check->property("indicator").value<QQuickItem*>();
        ASSERT_NE(face, nullptr) << id;
        EXPECT_EQ(face->objectName(), QStringLiteral("checkFace")) << id;
        EXPECT_LE(face->height(), 16) << id;
    }
    screen.harness.screenshot(QStringLiteral("maintenance-1-loaded"));

    // "Alle auswählen" takes only the tasks that can run.
    screen.model->selectAll();
    for (const auto& task : screen.model->tasks())
        EXPECT_EQ(screen.model->selected().contains(task.id),
                  !task.unavailableReason && !task.command.empty())
            << task.id;
    // Makes sure the loop above met at least one task that can be selected.
    EXPECT_TRUE(screen.model->selected().contains("freePurgeable"));
    screen.model->deselectAll();
    EXPECT_TRUE(screen.model->selected().empty());
    EXPECT_FALSE(screen.item(QStringLiteral("maintenance.run"))->isEnabled());

    // Ticked through the page rather than the model, so the link from the check box to the
    // selection is tested too.
    for (const char* id : {"freePurgeable", "flushDNS", "eraseLogs"})
        screen.harness.click(screen.item(QStringLiteral("maintenance.check.") + QString::fromLatin1(id)));
    ASSERT_EQ(screen.model->chosenTasks().size(), 3u);
    screen.harness.click(screen.item(QStringLiteral("maintenance.run")));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.shows(QStringLiteral("confirmationPopup")); }));
    // No app is simulated as running, so the step that asks to quit apps has to be skipped.
    EXPECT_FALSE(screen.shows(QStringLiteral("quitPopup")));
    const QVariantMap texts = screen.prompt()->preparedTexts();
    EXPECT_EQ(texts.value("title").toString(), QStringLiteral("3 Wartungsaufgaben ausführen?"));
    const QStringList commands = texts.value("command").toString().split(QLatin1Char('\n'));
    ASSERT_EQ(commands.size(), 3);
    // freePurgeable comes first in the list of tasks but last here, because the two commands with
    // administrator rights move ahead of it.
    EXPECT_TRUE(commands[0].startsWith(QStringLiteral("/usr/bin/dscacheutil")));
    EXPECT_TRUE(commands[1].contains(QStringLiteral("log erase")));
    EXPECT_TRUE(commands[2].contains(QString::fromStdString(screen.purgeTool.string())));
    screen.harness.screenshot(QStringLiteral("maintenance-2-confirm"));

    screen.confirm();
    // Both conditions are needed: three results show that the batch has reported, and the empty
    // running list that the model has released the tasks.
    ASSERT_TRUE(QmlHarness::waitFor(
        [&] { return screen.model->results().size() == 3 && screen.model->running()->ids().empty(); }, 20s));
    // One batch, not three, and still in list order. Putting the administrator commands first
    // affects the text shown, not the order in which the model hands over the tasks.
    EXPECT_EQ(screen.runs(),
              (std::vector<std::vector<std::string>>{{"freePurgeable", "flushDNS", "eraseLogs"}}));
    EXPECT_TRUE(screen.model->selected().empty());
    QQuickItem* failed = screen.item(QStringLiteral("maintenance.result.eraseLogs"));
    QQuickItem* done = screen.item(QStringLiteral("maintenance.result.flushDNS"));
    ASSERT_TRUE(failed && done);
    EXPECT_EQ(done->property("text").toString(), QStringLiteral("Erledigt."));
    EXPECT_EQ(done->property("color").value<QColor>(), Theme::current().accent);
    // eraseLogs came back with exit code 1, so its line takes the attention colour, while the
    // successful one takes the accent colour.
    EXPECT_EQ(failed->property("color").value<QColor>(), Theme::current().attention);
    screen.harness.screenshot(QStringLiteral("maintenance-3-ran"));
}

// Uses a real child process in place of a simulated app, so that the quit request, the wait for
// the end and the step to the confirmation are tested together.
TEST(MaintenanceScreen, TheMailTaskAsksToQuitMailFirst) {
    ServiceGuard guard;
    FixtureMail mail;
    // The fork returns before the program is listed as an app; without this wait the page might
    // see no Mail and skip the quit step.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return mail.runs(); }, 10s));
    // Nothing is simulated as running here, which leaves the answer to the operations narrowed to
    // the fixture bundle.
    Screen screen(helperState(false, false, HelperStatus::notRegistered),
                  {.running = std::nullopt, .apps = mail.operations()});
    ASSERT_TRUE(screen.show());
    // The last row may lie below the fold; ticking is the row's own business.
    screen.model->setTaskSelected(QStringLiteral("speedUpMail"), true);
    ASSERT_EQ(screen.model->chosenTasks().size(), 1u) << screen.model->mail()->unavailableReason.value_or("");

    // Cancelling the quit step runs nothing and asks nothing.
    screen.harness.click(screen.item(QStringLiteral("maintenance.run")));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.shows(QStringLiteral("quitPopup")); }, 30s));
    EXPECT_EQ(screen.inPopup(QStringLiteral("quitPopup"), QStringLiteral("quitSheetMessage"))
                  ->property("text")
                  .toString(),
              QStringLiteral(
                  "Mail hält seine Datenbank offen. Beende Mail, damit Kestrane sie verdichten kann. Mail "
                  "wird gebeten, sich zu beenden, wie über das Dock."));
    // This task cannot go ahead beside an open Mail, so the popup must not offer to ignore it.
    EXPECT_FALSE(
        screen.inPopup(QStringLiteral("quitPopup"), QStringLiteral("quitIgnoreButton"))->isVisible());
    screen.harness.screenshot(QStringLiteral("maintenance-6-quit-mail"));
    screen.harness.click(screen.inPopup(QStringLiteral("quitPopup"), QStringLiteral("quitCancelButton")));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return !screen.shows(QStringLiteral("quitPopup")); }));
    // The popup stops counting as opened as soon as it begins to close. A confirmation following
    // it by mistake would take a moment to appear, so the test gives it that time before checking
    // that there is none.
    QTest::qWait(200);
    EXPECT_FALSE(screen.shows(QStringLiteral("confirmationPopup")));
    EXPECT_TRUE(screen.runs().empty());
    // Cancelling must leave the program running, which the second half of the test relies on.
    EXPECT_FALSE(mail.ended());

    // Quitting Mail ends its program and leads on to the confirmation.
    screen.harness.click(screen.item(QStringLiteral("maintenance.run")));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.shows(QStringLiteral("quitPopup")); }, 30s));
    screen.harness.click(screen.inPopup(QStringLiteral("quitPopup"), QStringLiteral("quitAllButton")));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.shows(QStringLiteral("confirmationPopup")); }, 30s));
    // Checked without a further wait: the confirmation may open only after the program has ended.
    EXPECT_TRUE(mail.ended());
    screen.confirm();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return !screen.runs().empty(); }, 30s));
    EXPECT_EQ(screen.runs().front(), std::vector<std::string>{"speedUpMail"});
}

// The introduction and the offer depend on three facts together, so each case turns one of them.
TEST(MaintenanceScreen, IntroAndOfferFollowTheHelper) {
    const QString passwordIntro = QStringLiteral("Wartungsaufgaben, Papierkörbe und Entwickler-Werkzeuge. "
                                                 "Für alle gewählten Aufgaben mit Schloss fragt "
                                                 "das System nur einmal nach dem Administratorpasswort.");
    const QString helperIntro =
        QStringLiteral("Wartungsaufgaben, Papierkörbe und Entwickler-Werkzeuge. Aufgaben mit "
                       "Schloss laufen über den Helfer, ohne Passwortabfrage.");
    struct Case {
        const char* name;
        bool bundled;
        bool admin;
        HelperStatus status;
        QString intro;
        bool offer;
    };
    // The helper is in use only if it is bundled, the user is an administrator and it is enabled.
    // In the absent case the status says enabled, yet nothing is bundled, so the page still
    // announces the password. The offer appears when the first two hold but the helper is not
    // registered.
    for (const Case& c :
         {Case{"absent", false, true, HelperStatus::enabled, passwordIntro, false},
          Case{"offered", true, true, HelperStatus::notRegistered, passwordIntro, true},
          Case{"active", true, true, HelperStatus::enabled, helperIntro, false},
          Case{"no administrator", true, false, HelperStatus::enabled, passwordIntro, false}}) {
        SCOPED_TRACE(c.name);
        // Made anew in each round and destroyed after the Screen, so the service installed in the
        // active case is gone before the next case expects none.
        ServiceGuard guard;
        Screen screen(helperState(c.bundled, c.admin, c.status));
        ASSERT_TRUE(screen.show());
        EXPECT_EQ(screen.item(QStringLiteral("moduleHeaderIntro"))->property("text").toString(), c.intro);
        EXPECT_EQ(screen.item(QStringLiteral("helperOffer"))->isVisible(), c.offer);
        // The service has to be installed exactly when the introduction promises to do without the
        // password.
        EXPECT_EQ(Privileged::service() != nullptr,
                  c.status == HelperStatus::enabled && c.bundled && c.admin);
    }
}

// Emptying has to cover the bins of mounted volumes too, so the page measures them before it asks
// for confirmation and the user sees the full list.
TEST(MaintenanceScreen, EmptyingMeasuresTheVolumesFirstAndListsEveryBin) {
    ServiceGuard guard;
    Screen screen(helperState(false, false, HelperStatus::notRegistered));
    const std::string uid = std::to_string(::getuid());
    const fs::path volume = screen.media / "Stick";
    // The bin of a volume carries the user id in its name, so the path is built from the id of the
    // user running the test.
    testing::writeText(volume / (".Trash-" + uid) / "files/old.txt", std::string(4000, 'x'));
    // Two mounts in the format of mountinfo: the system root and the stick, whose mount point is
    // the fixture folder. Set before show(), which starts the first load.
    screen.mountTable =
        "20 1 8:1 / / rw - ext4 /dev/sda1 rw\n21 20 8:2 / " + volume.string() + " rw - ext4 /dev/sdb1 rw\n";
    ASSERT_TRUE(screen.show());
    // Just one bin is known at first, as the volumes have not been measured; the button for
    // measuring them is therefore visible.
    ASSERT_EQ(screen.model->trashBins().size(), 1u);
    EXPECT_TRUE(screen.item(QStringLiteral("maintenance.measureVolumes"))->isVisible());

    screen.harness.click(screen.item(QStringLiteral("maintenance.emptyTrash")));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.shows(QStringLiteral("confirmationPopup")); }, 20s));
    // The click added the bin on the stick before the popup opened, taking the count from one to
    // two.
    ASSERT_EQ(screen.model->trashBins().size(), 2u);
    EXPECT_TRUE(screen.model->includesVolumes());
    const QVariantMap texts = screen.prompt()->preparedTexts();
    EXPECT_EQ(texts.value("title").toString(), QStringLiteral("Papierkorb endgültig leeren?"));
    // Compared with the text made from the bins now in the model, so the message must cover the
    // second bin as well.
    EXPECT_EQ(texts.value("message").toString().toStdString(),
              TrashInspector::emptyConfirmation(screen.model->trashBins()));
    EXPECT_TRUE(texts.value("isDestructive").toBool());
    screen.harness.screenshot(QStringLiteral("maintenance-4-empty-confirm"));

    screen.confirm();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.model->results().contains("emptyTrash"); }, 20s));
    // The emptying went through the scripted tools, which note the id and delete nothing.
    EXPECT_EQ(screen.tools->ran(), std::vector<std::string>{"emptyTrash"});
    QQuickItem* result = nullptr;
    ASSERT_TRUE(QmlHarness::waitFor([&] {
        // Looked up again on each try, since the line may not exist until the result is in; the
        // item found last is used below.
        return (result = screen.item(QStringLiteral("maintenance.trashResult"))) && result->isVisible();
    }));
    EXPECT_EQ(result->property("text").toString(), QStringLiteral("Geleert."));
    // The emptying has a result line of its own and must not appear a second time among the
    // finished runs.
    EXPECT_TRUE(screen.model->finishedRuns().empty());
    screen.harness.screenshot(QStringLiteral("maintenance-5-emptied"));

    // With every bin measured at 0 bytes there is nothing to empty.
    fs::remove_all(volume / (".Trash-" + uid));
    bool loaded = false;
    screen.model->loadTools([&] { loaded = true; });
    ASSERT_TRUE(QmlHarness::waitFor([&] { return loaded; }, 20s));
    EXPECT_FALSE(screen.item(QStringLiteral("maintenance.emptyTrash"))->isEnabled());
}

// The live developer clean-up over a substitute brew below the fixture system root: the group
// appears with Homebrew's action, its measurement reads brew's dry run, and the confirmed run
// starts brew with the clean-up arguments in Homebrew's environment. The bins can be emptied.
TEST(MaintenanceScreen, TheMachinesDeveloperToolsAreMeasuredAndRun) {
    ServiceGuard guard;
    // Declared before the Screen and so removed after it; it holds both the script and the file
    // the script writes.
    testing::TempDir root("root");
    const fs::path ran = root / "ran";
    // The dry run prints what brew would remove; the clean-up run records its arguments and
    // Homebrew's quiet setting.
    const std::string dryRun = "echo 'Would remove: /opt/homebrew/Cellar/git/2.44.0 (1,622 files, 54.1MB)'\n"
                               "echo 'Would remove: /opt/homebrew/Cellar/wget/1.21 (1.5MB)'\n";
    // Writes the arguments, a space and the variable's value, so one line shows both what was
    // asked for and in which environment.
    const std::string record = "echo \"$* $HOMEBREW_NO_AUTO_UPDATE\" > " + ran.string() + "\n";
    const fs::path brew =
        testing::script(root / "opt/homebrew/bin/brew",
                        "if [ \"$*\" = 'cleanup --dry-run' ]; then\n" + dryRun + "else\n" + record + "fi\n");
    Screen screen(helperState(false, false, HelperStatus::notRegistered),
                  {.developerTools = DeveloperTools::live(), .systemRoot = root.path()});
    ASSERT_TRUE(screen.show());
    ASSERT_TRUE(QmlHarness::waitFor([&] { return !screen.model->commandActions().empty(); }, 20s));
    // The fixture root holds brew and no other tool, so exactly one action may be offered; a
    // second would mean that tools outside the root were found.
    ASSERT_EQ(screen.model->commandActions().size(), 1u);
    EXPECT_EQ(screen.model->commandActions()[0].executable, brew);
    EXPECT_TRUE(screen.item(QStringLiteral("developerTools"))->isVisible());
    ASSERT_NE(screen.item(QStringLiteral("maintenance.command.brewCleanup")), nullptr);
    EXPECT_TRUE(screen.item(QStringLiteral("maintenance.emptyTrash"))->isVisible());

    // The rows are made anew with every change, so the status is looked up each time.
    const auto status = [&] {
        // Either lookup may fail while the rows are being replaced; the empty text then simply
        // lets the wait go on.
        QQuickItem* row = screen.item(QStringLiteral("maintenance.command.brewCleanup"));
        QQuickItem* text = row ? QmlHarness::itemBelow(row, QStringLiteral("commandStatus")) : nullptr;
        return text ? text->property("text").toString() : QString();
    };
    screen.harness.click(screen.item(QStringLiteral("maintenance.measure.brewCleanup")));
    // The dry run prints two lines, giving 2 items and 54.1 + 1.5 = 55.6 MB, shown with a decimal
    // comma. The file count of 1,622 in the first line must not enter the sum.
    ASSERT_TRUE(QmlHarness::waitFor(
        [&] { return status() == QStringLiteral("2 alte Versionen und Downloads, zusammen etwa 55,6 MB."); },
        20s))
        << status().toStdString();
    screen.harness.screenshot(QStringLiteral("maintenance-7-developer-tools"));

    screen.harness.click(screen.item(QStringLiteral("maintenance.runCommand.brewCleanup")));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.shows(QStringLiteral("confirmationPopup")); }));
    // The confirmation shows the real clean-up with the full path of the script and without
    // --dry-run.
    EXPECT_EQ(screen.prompt()->preparedTexts().value("command").toString().toStdString(),
              brew.string() + " cleanup");
    screen.confirm();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.model->results().contains("brewCleanup"); }, 20s));
    EXPECT_TRUE(screen.model->results().at("brewCleanup").succeeded());
    // The argument cleanup followed by the value 1 of HOMEBREW_NO_AUTO_UPDATE shows that the
    // variable was set for the run; the line break comes from echo.
    EXPECT_EQ(testing::readText(ran), "cleanup 1\n");
}

} // namespace
} // namespace kestrane::ui
