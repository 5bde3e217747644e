// Screen cleaning on the test's X server split into two monitors, with the live lock: a black cover
// exactly on each monitor, first the title, then the countdown, no pointer; typing and clicks reach
// no other program (an xterm beneath stays empty) until Super+Escape ends the run half a second
// later, also when pressed and let go between two looks at the keys. With short delays the
// countdown ends by itself; a watchdog that is never disarmed frees the input and runs its last
// stage, each once and on time, while the main thread hangs, and typing reaches the xterm at the
// limit while it still hangs. The keys of sound, media, brightness and power reach the client that
// listens for them during the run, a key another client holds for one shortcut stays locked without
// it, and a client taking the whole keyboard ends the run. Screenshots of each monitor land in the
// build folder.
#include "app/keepawake/ScreenCleaningSession.h"
#include "tests/fixtures/FileText.h"
#include "tests/fixtures/TempDir.h"
#include "tests/support/gui/QmlHarness.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <X11/XF86keysym.h>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <xcb/xcb.h>

namespace kestrane::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::QmlHarness;
using Clock = std::chrono::steady_clock;
using Phase = ScreenCleaningSession::Phase;

bool runProgram(const QString& program, const QStringList& arguments, QString* output = nullptr) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (output != nullptr) *output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool xdotool(const QStringList& arguments) {
    return runProgram(QStringLiteral("/usr/bin/xdotool"), arguments);
}

// Visible pixels of the cursor the server shows now; -1 when it cannot be asked.
int cursorPixels() {
    QString answer;
    if (!runProgram(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral(KESTRANE_SOURCE_DIR "/tests/fixtures/cursor_image.py")}, &answer))
        return -1;
    const QStringList figures = answer.split(QLatin1Char(' '));
    return figures.size() == 3 ? figures[2].toInt() : -1;
}

void screenshots(const QString& name) {
    const QString folder = QStringLiteral(KESTRANE_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    const auto screens = QGuiApplication::screens();
    for (qsizetype i = 0; i < screens.size(); ++i)
        screens[i]->grabWindow(0).save(
            folder + QStringLiteral("/screencleaning-%1-monitor%2.png").arg(name).arg(i + 1));
}

// The X server's screen as two monitors side by side (for as long as the fixture lives) and an
// xterm on the right one, whose typed keys and mouse reports go into a file; keys do not repeat.
struct TwoMonitorDesktop {
    testing::TempDir dir{"desktop"};
    QProcess xterm;
    fs::path typed = dir / "typed";
    bool split = false;

    TwoMonitorDesktop() {
        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect whole = screen->geometry();
        const int half = whole.width() / 2;
        // The first monitor takes over the server's one output; the second is a part of it.
        split = runProgram(QStringLiteral("/usr/bin/xrandr"),
                           {QStringLiteral("--setmonitor"), QStringLiteral("kestrane-left"),
                            QStringLiteral("%1/254x%2/318+0+0").arg(half).arg(whole.height()),
                            QStringLiteral("screen")}) &&
                runProgram(QStringLiteral("/usr/bin/xrandr"),
                           {QStringLiteral("--setmonitor"), QStringLiteral("kestrane-right"),
                            QStringLiteral("%1/254x%2/318+%1+0").arg(half).arg(whole.height()),
                            QStringLiteral("none")}) &&
                QmlHarness::waitFor([] { return QGuiApplication::screens().size() == 2; }, 20s);

        // A key held for the chord would repeat into the xterm once the run has ended.
        runProgram(QStringLiteral("/usr/bin/xset"), {QStringLiteral("r"), QStringLiteral("off")});
        std::ofstream(typed).flush();
        // Mouse reports on (so a click writes bytes too), every key passed on at once, no echo.
        xterm.start(QStringLiteral("/usr/bin/xterm"),
                    {QStringLiteral("-geometry"), QStringLiteral("60x10+1100+300"), QStringLiteral("-e"),
                     QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                     QStringLiteral("printf '\\033[?1000h'; stty -icanon -echo; exec cat > '%1'")
                         .arg(QString::fromStdString(typed.string()))});
    }
    ~TwoMonitorDesktop() {
        xterm.kill();
        xterm.waitForFinished();
        runProgram(QStringLiteral("/usr/bin/xset"), {QStringLiteral("r"), QStringLiteral("on")});
        runProgram(QStringLiteral("/usr/bin/xrandr"),
                   {QStringLiteral("--delmonitor"), QStringLiteral("kestrane-right")});
        runProgram(QStringLiteral("/usr/bin/xrandr"),
                   {QStringLiteral("--delmonitor"), QStringLiteral("kestrane-left")});
        QmlHarness::waitFor([] { return QGuiApplication::screens().size() == 1; }, 20s);
    }

    // Waits for the xterm's window, then points at it.
    bool ready() {
        return xterm.waitForStarted(10000) &&
               xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                        QStringLiteral("--pid"), QString::number(xterm.processId())}) &&
               xdotool({QStringLiteral("mousemove"), QStringLiteral("1200"), QStringLiteral("350")});
    }
    // Gives the xterm the keyboard focus, which otherwise follows the pointer onto a cover; from
    // any thread.
    bool focus() const {
        const std::string command =
            "/usr/bin/xdotool windowfocus $(/usr/bin/xdotool search --onlyvisible --pid " +
            std::to_string(xterm.processId()) + ")";
        return std::system(command.c_str()) == 0;
    }
    std::string text() const { return testing::readText(typed); }
    // Types `word` and waits until it arrived.
    bool reaches(const std::string& word) {
        return xdotool({QStringLiteral("type"), QString::fromStdString(word)}) &&
               QmlHarness::waitFor([&] { return text().ends_with(word); }, 20s);
    }
};

// Counts the phases a run goes through.
struct PhaseLog {
    std::vector<Phase> phases;
    explicit PhaseLog(ScreenCleaningSession& session) {
        QObject::connect(&session, &ScreenCleaningSession::changed, &session, [this, &session] {
            if (phases.empty() || phases.back() != session.phase()) phases.push_back(session.phase());
        });
    }
};

// Another client with key grabs on the root window, as a desktop's media-key daemon and its
// shortcuts hold them; it counts the presses it is given.
struct KeyListener {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    std::map<xcb_keycode_t, int> presses;

    ~KeyListener() { xcb_disconnect(connection); }

    // The first key that types `keysym`; 0 when none does.
    xcb_keycode_t keycode(xcb_keysym_t keysym) {
        const xcb_setup_t* setup = xcb_get_setup(connection);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* reply = xcb_get_keyboard_mapping_reply(
            connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, uint8_t(count)), nullptr);
        xcb_keycode_t found = 0;
        if (reply == nullptr) return found;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        for (int i = 0; found == 0 && i < count * reply->keysyms_per_keycode; ++i)
            if (syms[i] == keysym) found = xcb_keycode_t(setup->min_keycode + i / reply->keysyms_per_keycode);
        std::free(reply);
        return found;
    }
    bool grab(xcb_keycode_t keycode, uint16_t modifiers) {
        xcb_generic_error_t* error =
            xcb_request_check(connection, xcb_grab_key_checked(connection, 0, root, modifiers, keycode,
                                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return keycode != 0 && error == nullptr;
    }
    // Takes the whole keyboard, as a menu or a screen locker does, or gives it back.
    bool grabKeyboard(bool grabbed) {
        if (!grabbed) {
            xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
            return xcb_flush(connection) > 0;
        }
        auto* reply = xcb_grab_keyboard_reply(connection,
                                              xcb_grab_keyboard(connection, 0, root, XCB_CURRENT_TIME,
                                                                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                              nullptr);
        const bool taken = reply != nullptr && reply->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(reply);
        return taken;
    }
    int pressesOf(xcb_keycode_t keycode) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            if ((event->response_type & 0x7f) == XCB_KEY_PRESS)
                ++presses[reinterpret_cast<xcb_key_press_event_t*>(event)->detail];
            std::free(event);
        }
        return presses[keycode];
    }
};

QString textBelow(QQuickItem* root, const QString& name) {
    QQuickItem* item = QmlHarness::itemBelow(root, name);
    return item != nullptr && item->isVisible() ? item->property("text").toString() : QString();
}

bool showsBelow(QQuickItem* root, const QString& name) {
    QQuickItem* item = QmlHarness::itemBelow(root, name);
    return item != nullptr && item->isVisible() && item->opacity() == 1;
}

TEST(ScreenCleaningDesktop, CoversEachMonitorSwallowsInputAndEndsHalfASecondAfterTheChord) {
    TwoMonitorDesktop desktop;
    ASSERT_TRUE(desktop.split) << "the screen did not split into two monitors";
    ASSERT_TRUE(desktop.ready());
    ASSERT_TRUE(desktop.reaches("before"));
    const std::string before = desktop.text();
    EXPECT_GT(cursorPixels(), 0);

    auto hooks = ScreenCleaningSession::Services::live();
    hooks.introDelay = 1.0;
    ScreenCleaningSession session(hooks);
    PhaseLog log(session);
    session.start();
    ASSERT_EQ(session.phase(), Phase::intro) << "the input lock was refused";

    const auto screens = QGuiApplication::screens();
    ASSERT_EQ(session.windows().size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        QQuickView& cover = *session.windows()[i];
        ASSERT_TRUE(QmlHarness::waitFor([&] { return cover.isExposed(); }));
        EXPECT_EQ(cover.geometry(), screens[qsizetype(i)]->geometry());
        EXPECT_EQ(cover.color(), QColor(Qt::black));
        ASSERT_TRUE(
            QmlHarness::waitFor([&] { return showsBelow(cover.rootObject(), "screenCleaningIntro"); }));
        const auto texts = QmlHarness::itemBelow(cover.rootObject(), "screenCleaningIntro")->childItems();
        ASSERT_FALSE(texts.isEmpty());
        EXPECT_EQ(texts.first()->property("text").toString(), QStringLiteral("Bildschirm-Putzmodus"));
    }
    EXPECT_EQ(cursorPixels(), 0) << "the pointer shows during the run";
    screenshots(QStringLiteral("1-intro"));
    // Black where the xterm was, and in the far corners of both monitors.
    QScreen* underXterm = QGuiApplication::screenAt(QPoint(1200, 350));
    ASSERT_NE(underXterm, nullptr);
    const QImage right = underXterm->grabWindow(0).toImage();
    for (const QPoint at : {QPoint(1200, 350) - underXterm->geometry().topLeft(), QPoint(0, 0),
                            QPoint(right.width() - 1, right.height() - 1)})
        EXPECT_EQ(right.pixelColor(at), QColor(Qt::black)) << at.x() << "," << at.y();

    ASSERT_TRUE(QmlHarness::waitFor([&] { return session.phase() == Phase::counting; }));
    for (const auto& cover : session.windows())
        ASSERT_TRUE(QmlHarness::waitFor([&] {
            return showsBelow(cover->rootObject(), "screenCleaningCountdown") &&
                   !showsBelow(cover->rootObject(), "screenCleaningIntro");
        }));
    EXPECT_TRUE(textBelow(session.windows()[0]->rootObject(), "screenCleaningRemaining").startsWith("0"))
        << "mm:ss";
    screenshots(QStringLiteral("2-countdown"));

    // Nothing reaches the xterm, neither keys nor a click.
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("locked")}));
    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    EXPECT_EQ(session.phase(), Phase::counting);

    ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("super+Escape")}));
    const auto pressed = Clock::now();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return session.phase() == Phase::idle; }));
    const auto took = Clock::now() - pressed;
    ASSERT_TRUE(xdotool({QStringLiteral("keyup"), QStringLiteral("super+Escape")}));
    EXPECT_GE(took, 450ms);
    EXPECT_LE(took, 1500ms);
    EXPECT_TRUE(session.windows().empty());
    EXPECT_EQ(log.phases, (std::vector<Phase>{Phase::intro, Phase::counting, Phase::idle}));

    // Typing reaches the xterm again, and it got nothing in between.
    ASSERT_TRUE(desktop.reaches("after"));
    EXPECT_EQ(desktop.text(), before + "after");
    EXPECT_GT(cursorPixels(), 0);
    screenshots(QStringLiteral("3-ended"));
}

// A short press of the chord, let go long before the next look at the key map, ends the run too.
TEST(ScreenCleaningDesktop, AChordPressedBetweenTwoLooksAtTheKeysEndsTheRun) {
    auto hooks = ScreenCleaningSession::Services::live();
    hooks.introDelay = 60;
    hooks.keyboardInterval = 1.5;
    ScreenCleaningSession session(hooks);
    session.start();
    ASSERT_EQ(session.phase(), Phase::intro) << "the input lock was refused";
    // Both keys down and up again within a few hundredths of a second, right after a look.
    QmlHarness::waitFor([] { return false; }, 200ms);
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("super+Escape")}));
    EXPECT_TRUE(QmlHarness::waitFor([&] { return session.phase() == Phase::idle; }, 4s));
    session.end();
}

TEST(ScreenCleaningDesktop, TheCountdownEndsByItselfAndTheWatchdogFreesAHungRunOnTime) {
    TwoMonitorDesktop desktop;
    ASSERT_TRUE(desktop.split);
    ASSERT_TRUE(desktop.ready());
    {
        auto hooks = ScreenCleaningSession::Services::live();
        hooks.introDelay = 0.05;
        hooks.tickInterval = 0.002;
        int lastResorts = 0;
        hooks.lastResort = [&] { ++lastResorts; };
        ScreenCleaningSession session(hooks);
        PhaseLog log(session);
        session.start();
        ASSERT_EQ(session.phase(), Phase::intro);
        ASSERT_TRUE(QmlHarness::waitFor([&] { return session.phase() == Phase::idle; }, 20s));
        EXPECT_EQ(session.remaining(), 0);
        EXPECT_EQ(log.phases, (std::vector<Phase>{Phase::intro, Phase::counting, Phase::idle}));
        EXPECT_FALSE(session.hasDeadline());
        EXPECT_EQ(lastResorts, 0);
        ASSERT_TRUE(desktop.reaches("counted"));
    }

    // The main thread hangs for the whole run: the watchdog lets go of the input from its own
    // thread at the limit and runs its last resort after the grace, each once.
    auto hooks = ScreenCleaningSession::Services::live();
    hooks.introDelay = 60;
    hooks.deadlineLimit = 0.3;
    hooks.deadlineGrace = 0.2;
    std::mutex mutex;
    std::vector<Clock::time_point> releases, lastResorts;
    std::promise<void> lastResort;
    const auto live = hooks.setLockEnabled;
    const auto mainThread = std::this_thread::get_id();
    hooks.setLockEnabled = [&, live](ScreenCleaningSession::InputLock& lock, bool enabled) {
        live(lock, enabled);
        std::lock_guard guard(mutex);
        if (!enabled && std::this_thread::get_id() != mainThread) releases.push_back(Clock::now());
    };
    hooks.lastResort = [&] {
        std::lock_guard guard(mutex);
        lastResorts.push_back(Clock::now());
        if (lastResorts.size() == 1) lastResort.set_value();
    };
    ScreenCleaningSession session(hooks);
    const auto started = Clock::now();
    session.start();
    ASSERT_EQ(session.phase(), Phase::intro);
    EXPECT_EQ(lastResort.get_future().wait_for(10s), std::future_status::ready);
    // The main thread is back: the run ends as the watchdog asked, and the keys reach the xterm.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return session.phase() == Phase::idle; }));
    EXPECT_TRUE(session.windows().empty());
    ASSERT_TRUE(desktop.reaches("freed"));
    std::lock_guard guard(mutex);
    ASSERT_EQ(releases.size(), 1u);
    ASSERT_EQ(lastResorts.size(), 1u);
    EXPECT_GE(releases[0] - started, 300ms);
    EXPECT_LE(releases[0] - started, 400ms);
    EXPECT_GE(lastResorts[0] - started, 500ms);
    EXPECT_LE(lastResorts[0] - started, 600ms);
}

TEST(ScreenCleaningDesktop, TypingReachesAnotherWindowAtTheLimitWhileTheMainThreadStillHangs) {
    TwoMonitorDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    ASSERT_TRUE(desktop.reaches("before"));
    const std::string before = desktop.text();

    auto hooks = ScreenCleaningSession::Services::live();
    hooks.introDelay = 60;
    hooks.deadlineLimit = 1.0;
    hooks.deadlineGrace = 60;
    hooks.lastResort = [] {};
    ScreenCleaningSession session(hooks);
    const auto started = Clock::now();
    session.start();
    ASSERT_EQ(session.phase(), Phase::intro);

    // Another program focuses the xterm and types a key into it every few hundredths of a second
    // from the start, while the main thread waits for it and does nothing else; the first key to
    // arrive comes right after the limit.
    auto typing = std::async(std::launch::async, [&]() -> std::optional<Clock::duration> {
        if (!desktop.focus()) return std::nullopt;
        while (Clock::now() - started < 6s) {
            if (std::system("/usr/bin/xdotool type k") != 0) return std::nullopt;
            if (desktop.text().size() > before.size()) return Clock::now() - started;
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    });
    const auto arrived = typing.get();
    EXPECT_EQ(session.phase(), Phase::intro) << "the main thread ended the run";
    ASSERT_TRUE(arrived.has_value()) << "no key reached the xterm while the main thread hung";
    EXPECT_GE(*arrived, 1000ms);
    EXPECT_LE(*arrived, 1600ms);

    ASSERT_TRUE(QmlHarness::waitFor([&] { return session.phase() == Phase::idle; }));
    ASSERT_TRUE(desktop.reaches("freed"));
}

TEST(ScreenCleaningDesktop,
     SoundKeysReachTheirListenerAShortcutLeavesItsKeyLockedAndAKeyboardGrabEndsTheRun) {
    TwoMonitorDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    ASSERT_TRUE(desktop.reaches("before"));
    const std::string before = desktop.text();

    KeyListener listener;
    const xcb_keycode_t volume = listener.keycode(XF86XK_AudioRaiseVolume);
    const xcb_keycode_t t = listener.keycode('t');
    ASSERT_TRUE(listener.grab(volume, XCB_MOD_MASK_ANY));
    ASSERT_TRUE(listener.grab(t, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));

    auto hooks = ScreenCleaningSession::Services::live();
    hooks.introDelay = 60;
    ScreenCleaningSession session(hooks);
    session.start();
    ASSERT_EQ(session.phase(), Phase::intro) << "a shortcut of another client refused the lock";
    ASSERT_TRUE(desktop.focus());

    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("XF86AudioRaiseVolume")}));
    EXPECT_TRUE(QmlHarness::waitFor([&] { return listener.pressesOf(volume) == 1; }))
        << "the volume key did not reach its listener during the run";
    // The shortcut's key without the shortcut's modifiers, and any other, go nowhere; the second
    // volume press shows they were handled.
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("tt locked")}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("XF86AudioRaiseVolume")}));
    EXPECT_TRUE(QmlHarness::waitFor([&] { return listener.pressesOf(volume) == 2; }));
    EXPECT_EQ(listener.pressesOf(t), 0);
    EXPECT_EQ(session.phase(), Phase::intro) << "the lock ended the run";

    // A client that takes the whole keyboard ends the run: no input stays half locked.
    ASSERT_TRUE(listener.grabKeyboard(true));
    EXPECT_TRUE(QmlHarness::waitFor([&] { return session.phase() == Phase::idle; }));
    ASSERT_TRUE(listener.grabKeyboard(false));

    ASSERT_TRUE(desktop.reaches("after"));
    EXPECT_EQ(desktop.text(), before + "after");
}

} // namespace
} // namespace kestrane::ui
