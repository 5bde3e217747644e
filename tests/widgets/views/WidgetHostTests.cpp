// The widget host on a real X server: every kind and family drawn, the records followed as the
// app rewrites them or announces a change, and a click handed to the app's link handler.
#include "app/platform/SessionSignals.h"
#include "app/platform/WindowRoles.h"
#include "engine/foundation/UnicodeText.h"
#include "shared/locale/GermanFormats.h"
#include "shared/widgets/KeepAwakeSnapshot.h"
#include "shared/widgets/WidgetSummary.h"
#include "tests/fixtures/TempDir.h"
#include "tests/support/gui/HostileNames.h"
#include "tests/support/gui/QmlHarness.h"
#include "widgets/views/SymbolImages.h"
#include "widgets/views/WidgetHost.h"
#include "widgets/views/WidgetPanel.h"

#include <QDir>
#include <QLocale>
#include <QProcess>
#include <QProcessEnvironment>
#include <QQmlEngine>
#include <QQmlPropertyMap>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>

// Registers the statically linked QML plugin by referring to its symbol. Without that reference
// the linker may drop the plugin, and the engine would not find the module's types.
Q_IMPORT_QML_PLUGIN(Kestrane_WidgetPlugin)

namespace kestrane::widgets {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;
using kestrane::testing::QmlHarness;

// Creates the folder and returns it, so a host built afterwards starts with a folder that exists.
// The folder is the live one, shared by the tests in this process, and what one test leaves there
// the next one finds.
fs::path widgetFolder() {
    const auto folder = WidgetSummary::liveFolder();
    EXPECT_TRUE(folder);
    fs::create_directories(*folder);
    return *folder;
}

// Writes a session that began a second ago and ends `endIn` from now, so 75min gives an end 75
// minutes ahead. nullopt leaves the end unset, which the widget shows as "An, bis du es beendest"
// rather than as a countdown. The session's fields are filled by position, so their order matters
// here.
void writeSession(const fs::path& folder, std::optional<Clock::duration> endIn) {
    const auto now = Clock::now();
    std::optional<Clock::time_point> end;
    if (endIn) end = now + *endIn;
    KeepAwakeSnapshot{
        KeepAwakeSnapshot::Session{now - 1s, end, std::nullopt, false, true, true, std::nullopt}}
        .write(folder / KeepAwakeSnapshot::fileName);
}

// Reads the "text" entry of the nested "state" map in the panel's face. A missing key gives an
// empty string instead of an error, so a comparison with an expected text simply fails.
QString stateText(const WidgetPanel& panel) {
    return panel.face().value(QStringLiteral("state")).toMap().value(QStringLiteral("text")).toString();
}

// Looks the item up by name below the window's root. Callers must check for null before use: most
// assert on it, while the layout check in the first test uses it to skip windows without that
// item.
QQuickItem* itemIn(QQuickWindow* window, const char* name) {
    return QmlHarness::itemBelow(window->contentItem(), QString::fromLatin1(name));
}

const nlohmann::json scheme{{"KestraneURLScheme", "kestrane-test"}};

class WidgetHostTest : public ::testing::Test {
protected:
    // The expected texts are German. The default locale belongs to the whole process, so what is
    // set here reaches beyond the panel under test and TearDown has to replace it.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    void TearDown() override { kestrane::GermanFormats::apply(); }
    // As a fixture member the engine outlives the hosts, which are locals of the test bodies and
    // are destroyed before the fixture.
    QQmlEngine engine;
};

// One host shows the whole catalogue at once, and `choices`, `windows()` and `panels()` are read
// by the same index. A change to the catalogue's size or order therefore touches the count of
// seven and the fixed index 2 further down.
TEST_F(WidgetHostTest, ShowsEveryKindAndFamily) {
    const fs::path folder = widgetFolder();
    writeSession(folder, 75min);
    // The temporary stream closes at the end of the statement, so the record is complete on disk
    // before the host is built.
    std::ofstream(folder / WidgetSummary::fileName)
        << R"({"lastCleanup":"2024-01-01T10:00:00Z","lastFreed":4200000000})";
    std::vector<WidgetChoice> choices;
    for (const auto& widget : widgetCatalog())
        for (const auto family : widget.families)
            choices.push_back({widget.kind, family});
    WidgetHost host(engine, choices, scheme);
    ASSERT_TRUE(host.show());
    ASSERT_EQ(host.windows().size(), 7u);
    // Starting at -1 lets the first window stand at y = 0. After that each window must begin
    // strictly lower than the one before it.
    int top = -1;
    for (std::size_t index = 0; index < choices.size(); ++index) {
        QQuickWindow* window = host.windows()[index];
        // The window has to be exposed first, since the checks that follow read its final size,
        // its native id and its drawn pixels.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        EXPECT_EQ(window->size(), WidgetHost::size(choices[index].family));
        EXPECT_EQ(ui::WindowRoles::read(window->winId()), WidgetHost::role());
        // Stacked down the right edge of the screen.
        EXPECT_GT(window->y(), top);
        top = window->y();
        const QString name =
            QStringLiteral("widget-%1-%2").arg(host.panels()[index]->kind(), host.panels()[index]->family());
        // Runs the event loop for 50 ms so that pending updates are handled before the picture is
        // taken.
        QTest::qWait(50);
        const QImage image = window->grabWindow();
        QDir().mkpath(QStringLiteral(KESTRANE_SCREENSHOT_DIR));
        EXPECT_TRUE(image.save(QStringLiteral(KESTRANE_SCREENSHOT_DIR "/") + name + QStringLiteral(".png")));
        // The widget's background, not the toolkit's.
        EXPECT_EQ(image.pixelColor(4, 4).red(), 15) << name.toStdString();
        // The large widget's sections stand in its middle, not at the top over an empty third.
        if (QQuickItem* content = itemIn(window, "overviewContent")) {
            // The two gaps must match. With a parent 300 high and content 200 high at y = 50, both
            // are 50. A tolerance of 1 allows for rounding an odd remainder, and the lower bound
            // of 8 rules out content that fills the widget or sits at its top.
            const qreal above = content->y();
            const qreal below = content->parentItem()->height() - content->y() - content->height();
            EXPECT_GT(above, 8);
            EXPECT_NEAR(above, below, 1);
        }
    }
    // The keep-awake widget counts down while the session runs.
    QQuickItem* state = itemIn(host.windows()[2], "keepAwakeState");
    ASSERT_NE(state, nullptr);
    const QString first = state->property("text").toString();
    // 75 minutes is 1:15:00, and a little less by now, such as 1:14:52. The prefix "1:1" holds
    // down to 1:10:00, which leaves five minutes for drawing and saving the windows above.
    EXPECT_TRUE(first.startsWith(QStringLiteral("1:1"))) << first.toStdString();
    EXPECT_TRUE(QmlHarness::waitFor([&] { return state->property("text").toString() != first; }, 3s));
}

// A session kept while an app runs names that app in the widget: as written, set apart from the
// words around it, fetching nothing.
TEST_F(WidgetHostTest, AnAppsNameIsShownAsWritten) {
    // Declared outside the loop so that it sees every name's run, and `fetched()` can be asked
    // once at the end for all of them.
    kestrane::testing::HostileNames names;
    const fs::path folder = widgetFolder();
    for (const QString& name : names.all()) {
        SCOPED_TRACE(name.toStdString());
        KeepAwakeSnapshot{KeepAwakeSnapshot::Session{Clock::now() - 1s, std::nullopt, name.toStdString(),
                                                     false, true, true, std::nullopt}}
            .write(folder / KeepAwakeSnapshot::fileName);
        // A new host for each name reads the record at its start, so no text from the previous
        // name can satisfy the wait below.
        WidgetHost host(engine, {{WidgetKind::keepAwake, WidgetFamily::small}}, scheme);
        ASSERT_TRUE(host.show());
        QQuickWindow* window = host.windows()[0];
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        // The name goes through the isolating function before it is put into the sentence, so the
        // expected text has the marks that set it apart. A single `arg` call does not scan the
        // inserted text again, so a name that itself contains "%1" stays as it is.
        const QString said =
            QStringLiteral("Solange %1 läuft")
                .arg(QString::fromStdString(kestrane::UnicodeText::isolated(name.toStdString())));
        ASSERT_TRUE(QmlHarness::waitFor([&] {
            return !kestrane::testing::HostileNames::shownAsWritten(window->contentItem(), said).isEmpty();
        }));
        EXPECT_EQ(names.guessedTexts(window->contentItem()), QStringList());
    }
    EXPECT_FALSE(names.fetched());
}

TEST_F(WidgetHostTest, FollowsTheRecordAndTheReloadSignal) {
    const fs::path folder = widgetFolder();
    // An empty object is a readable record without a session, and the widget shows it as "Aus".
    std::ofstream(folder / KeepAwakeSnapshot::fileName) << "{}";
    WidgetHost host(engine, {{WidgetKind::keepAwake, WidgetFamily::small}}, scheme);
    ASSERT_TRUE(host.show());
    WidgetPanel& panel = *host.panels()[0];
    EXPECT_EQ(stateText(panel), QStringLiteral("Aus"));

    // The app rewrites the record by a rename into the folder.
    writeSession(folder, std::nullopt);
    EXPECT_TRUE(QmlHarness::waitFor(
        [&] { return stateText(panel) == QStringLiteral("An, bis du es beendest"); }, 1s));
    // A session that ends turns to "Aus" at its end without another read.
    writeSession(folder, 1500ms);
    // The session has 1.5 seconds to run, so the text begins with "0:00:0" for that short time
    // only. The first wait must catch it within a second, and the next one allows three seconds
    // for the end to pass.
    EXPECT_TRUE(
        QmlHarness::waitFor([&] { return stateText(panel).startsWith(QStringLiteral("0:00:0")); }, 1s));
    EXPECT_TRUE(QmlHarness::waitFor([&] { return stateText(panel) == QStringLiteral("Aus"); }, 3s));

    // A folder the watch does not see changes only on the app's signal.
    kestrane::testing::TempDir elsewhere;
    panel.sources.folder = [&elsewhere] { return std::optional(elsewhere.path()); };
    // Reads the new folder while it is still empty. The session written next can then only appear
    // through a later reading, which is what the signal has to cause.
    panel.reload();
    writeSession(elsewhere.path(), std::nullopt);
    ASSERT_TRUE(ui::SessionSignals::reloadAllTimelines());
    EXPECT_TRUE(QmlHarness::waitFor(
        [&] { return stateText(panel) == QStringLiteral("An, bis du es beendest"); }, 1s));
}

TEST_F(WidgetHostTest, ACountdownTickChangesOnlyTheCountdown) {
    const fs::path folder = widgetFolder();
    writeSession(folder, 2h);
    WidgetHost host(engine, {{WidgetKind::keepAwake, WidgetFamily::small}}, scheme);
    ASSERT_TRUE(host.show());
    WidgetPanel& panel = *host.panels()[0];
    QQuickItem* shown = itemIn(host.windows()[0], "keepAwakeState");
    ASSERT_NE(shown, nullptr);
    // Both spies are attached after the host is shown, so the signals of the first reading are not
    // counted.
    QSignalSpy faces(&panel, &WidgetPanel::faceChanged);
    QSignalSpy ticks(&panel, &WidgetPanel::countdownChanged);
    const QString first = panel.countdown();
    EXPECT_EQ(shown->property("text").toString(), first);
    // Runs the event loop until the countdown signals a change, and gives up after three seconds.
    // A countdown in seconds should tick well within that.
    ASSERT_TRUE(ticks.wait(3000));
    // The view shows the new second, and the rest of the face was left to stand.
    EXPECT_NE(panel.countdown(), first);
    EXPECT_EQ(shown->property("text").toString(), panel.countdown());
    // `face()` carries the current countdown although `faceChanged` was not emitted. Code that
    // reads the face on demand gets the right second, while bindings on the face are not evaluated
    // again at each tick.
    EXPECT_EQ(stateText(panel), panel.countdown());
    EXPECT_EQ(faces.count(), 0);

    // When the session ends the face changes and the countdown is gone.
    std::ofstream(folder / KeepAwakeSnapshot::fileName) << "{}";
    // Reloads directly, and the event loop does not run between the write and the checks. A notice
    // from the folder watch that waits in the loop cannot add to the count, so exactly one change
    // is expected.
    panel.reload();
    EXPECT_EQ(faces.count(), 1);
    EXPECT_EQ(panel.countdown(), QString());
    EXPECT_EQ(shown->property("text").toString(), QStringLiteral("Aus"));
}

TEST_F(WidgetHostTest, ANewReadingNotifiesOnlyThePartsItChanged) {
    kestrane::testing::TempDir records;
    // Builds the record around the date and overwrites the file. The freed amount is the same each
    // time, so two calls differ in the date alone.
    const auto cleanedUp = [&](const char* date) {
        std::ofstream(records / WidgetSummary::fileName)
            << R"({"lastCleanup":")" << date << R"(","lastFreed":4200000000})";
    };
    cleanedUp("2024-01-01T10:00:00Z");
    WidgetHost host(engine, {{WidgetKind::overview, WidgetFamily::large}}, scheme);
    ASSERT_TRUE(host.show());
    WidgetPanel& panel = *host.panels()[0];
    // The source below captures this variable by reference, so moving it changes what the next
    // reload reads as the start time.
    auto boot = Clock::now() - 3h;
    // Every source is replaced by a fixed answer. Real disk, memory or battery values could change
    // between two reloads and notify parts that the test expects to stand still.
    panel.sources.folder = [&records] { return std::optional(records.path()); };
    panel.sources.startupVolume = [] { return std::optional(Mounts::Space{4096, 1000000, 300000, false}); };
    panel.sources.memoryPressure = [] { return std::optional(MemoryPressure::normal); };
    panel.sources.swap = [] { return std::optional<SwapUsage>(); };
    panel.sources.battery = [] { return std::optional<BatteryState>(); };
    panel.sources.bootTime = [&boot] { return std::optional(boot); };
    // Takes the first reading from the fixed sources before the spies exist. The counts below then
    // start at zero from a known state.
    panel.reload();

    QQmlPropertyMap& parts = *panel.parts();
    EXPECT_EQ(parts.keys().size(), panel.face().size());
    std::map<std::string, std::unique_ptr<QSignalSpy>> notified;
    for (const char* key : {"space", "last", "state", "rows"}) {
        // A property map creates its properties at run time, so there is no signal known to the
        // compiler. Each property is found by name in the dynamic meta object, and the spy takes
        // that property's own notify signal. A negative index means the part is missing.
        const QMetaObject* meta = parts.metaObject();
        const int index = meta->indexOfProperty(key);
        ASSERT_GE(index, 0) << key;
        notified[key] = std::make_unique<QSignalSpy>(&parts, meta->property(index).notifySignal());
    }
    // The counts run on from the creation of the spies and are not reset between steps. After the
    // second reload "rows" is therefore still 1 from the first, and only "last" has gone up.
    const auto counts = [&] {
        std::map<std::string, qsizetype> found;
        for (const auto& [key, spy] : notified)
            found[key] = spy->count();
        return found;
    };
    using Counts = std::map<std::string, qsizetype>;

    // As a minute's tick does to the uptime: the rows change, the rest stands.
    boot -= 1h;
    panel.reload();
    EXPECT_EQ(counts(), (Counts{{"space", 0}, {"last", 0}, {"state", 0}, {"rows", 1}}));
    EXPECT_EQ(parts.value(QStringLiteral("rows")), panel.face().value(QStringLiteral("rows")));
    cleanedUp("2001-01-01T10:00:00Z");
    panel.reload();
    EXPECT_EQ(counts(), (Counts{{"space", 0}, {"last", 1}, {"state", 0}, {"rows", 1}}));
    // The view draws the part that notified.
    QQuickItem* last = itemIn(host.windows()[0], "lastCleanup");
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(
        last->property("text").toString(),
        panel.face().value(QStringLiteral("last")).toMap().value(QStringLiteral("headline")).toString());
    // The date of 2001 lies decades back, so the German plural for years stays right however late
    // the test runs.
    EXPECT_TRUE(last->property("text").toString().endsWith(QStringLiteral("Jahren")));
}

TEST_F(WidgetHostTest, SymbolsAreDrawnInTheirColourAndOnlyFromTheSet) {
    SymbolImages symbols;
    QSize size;
    // The id is the symbol's name, a slash and six hex digits for the colour. The provider is
    // called directly, without an engine or a view.
    const QImage image = symbols.requestImage(QStringLiteral("clock/ff0000"), &size, QSize(28, 28));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(size, QSize(28, 28));
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // Soft edges differ in alpha only. `QColor::rgb()` gives an opaque value, so a half
            // transparent red pixel still equals qRgb(255, 0, 0), and fully transparent pixels are
            // skipped.
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() == 0) continue;
            ++drawn;
            EXPECT_EQ(pixel.rgb(), qRgb(255, 0, 0)) << x << "," << y;
        }
    // Without a minimum, a fully transparent image would pass the loop with nothing compared.
    EXPECT_GT(drawn, 20);
    // The ids fail for different reasons: no colour, an empty colour, a colour name instead of
    // digits, a path, wrong case, an unknown symbol and a part too many. Each must give a null
    // image.
    for (const char* id : {"clock", "clock/", "clock/red", "../symbols/clock/ff0000", "Clock/ff0000",
                           "no.such.symbol/ff0000", "clock/ff0000/x"})
        EXPECT_TRUE(symbols.requestImage(QString::fromLatin1(id), &size, QSize(28, 28)).isNull()) << id;
}

TEST_F(WidgetHostTest, WatchesTheParentUntilTheFolderExists) {
    const auto folder = WidgetSummary::liveFolder();
    ASSERT_TRUE(folder);
    // Earlier tests create this folder, so it has to go before the host looks for it.
    fs::remove_all(*folder);
    WidgetHost host(engine, {{WidgetKind::keepAwake, WidgetFamily::small}}, scheme);
    ASSERT_TRUE(host.show());
    EXPECT_EQ(stateText(*host.panels()[0]), QStringLiteral("Aus"));
    // The app makes the folder, then writes into it.
    fs::create_directories(*folder);
    // Lets the event loop run between the two steps, so the news of the created folder can be
    // handled before the record is written into it.
    QTest::qWait(0);
    writeSession(*folder, std::nullopt);
    EXPECT_TRUE(QmlHarness::waitFor(
        [&] { return stateText(*host.panels()[0]) == QStringLiteral("An, bis du es beendest"); }, 2s));
}

TEST_F(WidgetHostTest, ClickHandsTheLinkToTheAppsHandler) {
    // A handler of the scheme, registered as a desktop would register the app.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    ASSERT_TRUE(dataHome && configHome);
    kestrane::testing::TempDir record;
    const fs::path received = record / "received";
    fs::create_directories(fs::path(dataHome) / "applications");
    const fs::path recorder = record / "recorder";
    // The script writes its argument to a side file and then renames it to `received`. Once that
    // file exists its content is complete, so the test can wait for its existence and read it at
    // once.
    std::ofstream(recorder) << "#!/bin/sh\nprintf %s \"$1\" > \"$0.part\" && mv \"$0.part\" "
                            << received.string() << "\n";
    // A file made by a stream is not executable, and the desktop entry could not run it.
    fs::permissions(recorder, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    std::ofstream(fs::path(dataHome) / "applications" / "kestrane-test-recorder.desktop")
        << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << recorder.string() << " %u\n"
        << "MimeType=x-scheme-handler/kestrane-test;\nNoDisplay=true\n";
    fs::create_directories(configHome);
    std::ofstream(fs::path(configHome) / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/kestrane-test=kestrane-test-recorder.desktop\n";

    WidgetHost host(
        engine, {{WidgetKind::keepAwake, WidgetFamily::small}, {WidgetKind::overview, WidgetFamily::large}},
        scheme);
    ASSERT_TRUE(host.show());
    QQuickWindow* window = host.windows()[0];
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(window->width() / 2, window->height() / 2));
    EXPECT_TRUE(QmlHarness::waitFor([&] { return fs::exists(received); }, 10s));
    std::ifstream in(received);
    // The script prints the link without a line end, so the text is compared in full.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kestrane-test://open/keepAwake");
    // The overview links each section on its own.
    for (const auto& [name, area] :
         {std::pair{"storageLink", "vezodEdav"}, {"keepAwakeLink", "keepAwake"}, {"healthLink", "health"}}) {
        QQuickItem* link = itemIn(host.windows()[1], name);
        ASSERT_NE(link, nullptr) << name;
        // The sections are checked by their url property and not clicked. The click above already
        // covers the way to the handler.
        EXPECT_EQ(link->property("url").toString(), QStringLiteral("kestrane-test://open/") + area);
    }
}

TEST_F(WidgetHostTest, WithoutASchemeNothingIsLinked) {
    WidgetHost host(
        engine, {{WidgetKind::freeSpace, WidgetFamily::medium}, {WidgetKind::overview, WidgetFamily::large}},
        nlohmann::json::object());
    ASSERT_TRUE(host.show());
    // The medium widget has one link and the large one has three. The number picks the window in
    // the order of the choices above.
    for (const auto& [index, name] :
         {std::pair{0, "widgetLink"}, {1, "storageLink"}, {1, "keepAwakeLink"}, {1, "healthLink"}}) {
        QQuickItem* link = itemIn(host.windows()[std::size_t(index)], name);
        ASSERT_NE(link, nullptr) << name;
        EXPECT_EQ(link->property("url").toString(), QString()) << name;
        EXPECT_FALSE(link->property("enabled").toBool()) << name;
    }
    // The data is still shown.
    EXPECT_FALSE(host.panels()[0]->face().value(QStringLiteral("texts")).toStringList().isEmpty());
}

TEST_F(WidgetHostTest, TheProgramWritesNothing) {
    kestrane::testing::TempDir home("home");
    kestrane::testing::TempDir runtime("runtime");
    // Gives access to the owner alone, as a runtime directory is required to have.
    fs::permissions(runtime.path(), fs::perms::owner_all);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(home.path().string()));
    // With these variables unset, the standard locations fall back to folders below HOME. Whatever
    // the program writes there ends up in the temporary home that is searched at the end.
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.path().string()));
    // Declared after the two folders and so destroyed before them. If an assertion ends the test
    // early, the process is killed before its home is removed.
    QProcess widget;
    widget.setProcessEnvironment(environment);
    widget.start(QStringLiteral(KESTRANE_WIDGET_PATH), {});
    ASSERT_TRUE(widget.waitForStarted(10000));
    // All four windows drawn: the last one is the overview.
    QProcess search;
    search.start(QStringLiteral("/usr/bin/xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                  QStringLiteral("--name"), QStringLiteral("^MacOverview$")});
    ASSERT_TRUE(search.waitForFinished(150000));
    EXPECT_EQ(search.exitCode(), 0);
    widget.terminate();
    // The home is searched only after the process has ended, so a file written while it shuts down
    // is found too.
    ASSERT_TRUE(widget.waitForFinished(30000));
    std::vector<std::string> written;
    for (const auto& entry : fs::recursive_directory_iterator(home.path()))
        written.push_back(entry.path().string());
    // The message is built only when the check fails, so `front()` is not called on an empty list.
    EXPECT_TRUE(written.empty()) << written.front();
}

} // namespace
} // namespace kestrane::widgets
