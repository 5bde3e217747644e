// The browser-care doors end to end with real processes: the test client runs from inside fixture
// "Google Chrome.app" and "Safari.app" bundles and as the relay beside the app, and the server
// checks each one's socket row, owner and executable before it reads a byte.
#include "app/tools/BrowserCareServer.h"
#include "app/tools/OpeningRequest.h"
#include "kestrane/BuildSettings.h"
#include "platform/Processes.h"
#include "tests/fixtures/MacTree.h"
#include "tests/support/browsercare/NativeMessage.h"
#include "tests/support/gui/QmlHarness.h"

#include <QProcess>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kestrane::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::MacTree;
using testing::QmlHarness;

// No trailing slash here: the registration tests append one to form a base URL, and the refusal
// test appends one to form an origin the popup door must turn away.
const std::string chromeOrigin = "chrome-extension://" + std::string(BuildSettings::chromeExtensionID);
// The identifier is in capitals and the scheme is not, so an upper-cased and a lower-cased copy
// both differ from it. The registration tests rely on that to show that case does not matter.
const std::string safariBase = "safari-web-extension://0C5A1E7F-3B2D-4A66-9F1E-7D2B8C4E6A10";

// One line the test client printed. `at` is the number in front of the text, in milliseconds as
// the usage test reads it, or -1 where the line has none.
struct Line {
    long long at = 0;
    std::string text;
};

// A fixture app folder with Chrome and Safari bundles whose executables are the test client, the
// relay beside the "app", and a server over them on the real doors.
struct Doors {
    // Declared before the server, so the folders outlive it: members are destroyed in reverse
    // order.
    MacTree tree;
    fs::path chrome;
    fs::path safari;
    fs::path relay;
    fs::path stray;
    // Holds a callback that captures this object and reads `chrome` and `safari`. A Doors must
    // therefore stay where it was built and not be copied or moved.
    std::unique_ptr<BrowserCareServer> server;

    // `relayProgram` runs as the relay beside the app: the test client, or the real relay.
    explicit Doors(const fs::path& relayProgram = KESTRANE_BROWSERCARE_CLIENT) {
        chrome = install(tree.app("Applications", "Google Chrome", "com.google.Chrome") /
                         "Contents/MacOS/Google Chrome");
        safari = install(tree.app("Applications", "Safari", "com.apple.Safari") / "Contents/MacOS/Safari");
        relay = install(tree / "App/KestraneSafari", relayProgram);
        // The same program under the same file name as Chrome's executable, but in no bundle, so a
        // check by name alone would let it in.
        stray = install(tree / "Elsewhere/Google Chrome");
        // The lambda below copies this peer, so its fields have to be filled first; a later change
        // here would not reach the server.
        LoopbackPeer peer;
        peer.appFolders = {tree / "Applications"};
        peer.relay = relay;
        peer.appBundleID = std::string(BuildSettings::bundleIdentifier);
        BrowserCareServer::Setup setup;
        setup.peer = [peer](std::uint16_t port, BrowserCareDoor door) { return peer.peer(port, door); };
        // Three steps up lead from the executable to its bundle: "Google
        // Chrome.app/Contents/MacOS/Google Chrome" gives "Google Chrome.app". Any browser other
        // than Chrome gets Safari's.
        setup.findApp = [this](BrowserCare::Browser browser) -> std::optional<fs::path> {
            return (browser == BrowserCare::Browser::chrome ? chrome : safari)
                .parent_path()
                .parent_path()
                .parent_path();
        };
        // The popup test expects this very text as "app" in the status frame.
        setup.appVersion = "4.2.1";
        server = std::make_unique<BrowserCareServer>(setup);
        server->start();
    }

    // Puts a runnable copy of `program` at `at` and returns that path. It has to be a copy: a
    // process started through a symbolic link reports the link's target as its executable, and all
    // the places would look alike to the server.
    static fs::path install(const fs::path& at, const fs::path& program = KESTRANE_BROWSERCARE_CLIENT) {
        fs::create_directories(at.parent_path());
        // copy_file fails on an existing target unless told to overwrite. Removing a file that is
        // not there is no error.
        fs::remove(at);
        fs::copy_file(program, at);
        fs::permissions(at, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
        return at;
    }

    // Runs the client and returns its lines once it ended, while the server's loop turns.
    std::vector<Line> talk(const fs::path& program, std::uint16_t port, const std::string& origin,
                           double seconds, const std::vector<std::string>& messages) {
        QProcess process;
        // The client takes port, origin and seconds by position, then the messages in sending
        // order. The tests pass "-" for an absent origin and "" for an empty one.
        QStringList arguments{QString::number(port), QString::fromStdString(origin),
                              QString::number(seconds)};
        for (const auto& message : messages)
            arguments << QString::fromStdString(message);
        process.start(QString::fromStdString(program.string()), arguments);
        EXPECT_TRUE(process.waitForStarted());
        // A blocking wait for the process would stall the server too, which answers from this
        // process's event loop. The limit is the client's own time plus 45 seconds: 6.6 seconds
        // give 51600 ms.
        EXPECT_TRUE(
            QmlHarness::waitFor([&] { return process.state() == QProcess::NotRunning; },
                                std::chrono::milliseconds(static_cast<long>(seconds * 1000) + 45000)));
        std::vector<Line> lines;
        // The newline that ends the output leaves an empty last piece, which is skipped.
        for (const QByteArray& raw : process.readAllStandardOutput().split('\n')) {
            if (raw.isEmpty()) continue;
            const std::string text = raw.toStdString();
            const auto blank = text.find(' ');
            // The split is at the first blank only, so blanks inside the message survive: "503 a
            // b" gives 503 and "a b", while "open" alone gives -1 and "open". The cast is needed
            // because isdigit is undefined for negative char values.
            if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0])) &&
                blank != std::string::npos)
                lines.push_back({std::stoll(text.substr(0, blank)), text.substr(blank + 1)});
            else
                lines.push_back({-1, text});
        }
        return lines;
    }
};

const std::string hello = R"({"type":"hello","v":1})";

// One connection sends two hellos and stays for 6.6 seconds, which leaves room for readings at
// about 0.5, 3 and 6 seconds but not for the next one at 9.
TEST(BrowserCareServer, ChromePopupGetsOneStatusThenUsageOnTheTick) {
    Doors doors;
    ASSERT_TRUE(doors.server->isListening(BrowserCareDoor::popup));
    const auto lines = doors.talk(doors.chrome, BrowserCare::port, chromeOrigin, 6.6, {hello, hello});
    // Guards the indexing below; the exact number of readings is checked after the loop.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "open");
    EXPECT_EQ(lines[1].text, R"({"access":"granted","app":"4.2.1","type":"status","v":1})");
    std::vector<long long> usage;
    for (std::size_t i = 2; i < lines.size(); ++i) {
        if (lines[i].text == "end") continue;
        const auto frame = nlohmann::json::parse(lines[i].text);
        ASSERT_EQ(frame["type"], "usage") << lines[i].text; // no second status for the second hello
        EXPECT_GT(frame["memoryBytes"].get<std::uint64_t>(), 0u);
        EXPECT_GE(frame["cores"].get<int>(), 1);
        EXPECT_FALSE(frame.contains("largestProcessBytes"));
        // Kept as the client's own time, so the checks below measure when a frame arrived there,
        // not when this test read it.
        usage.push_back(lines[i].at);
    }
    // The first reading half a second after the hello, then the shared tick every three seconds
    // from the hello on.
    ASSERT_EQ(usage.size(), 3u);
    // The tolerance accepts 200 to 800 ms. The first two readings are measured from the client's
    // zero, the third as a gap to the second, so a late start does not count twice.
    EXPECT_NEAR(usage[0], 500, 300);
    EXPECT_NEAR(usage[1], 3000, 300);
    EXPECT_NEAR(usage[2] - usage[1], 3000, 300);
    EXPECT_TRUE(doors.server->lastConnected().contains(BrowserCare::Browser::chrome));
    // The last client gone takes its sampler and the tick with it.
    EXPECT_TRUE(QmlHarness::waitFor([&] { return doors.server->clientCount() == 0; }, 5s));
    // Not waited for: once the client count is zero, the sampler and the tick must already be
    // gone.
    EXPECT_EQ(doors.server->samplerCount(), 0u);
    EXPECT_FALSE(doors.server->isTicking());
}

// Two ways of being turned away: an admitted program with a bad origin gets an HTTP 403, while a
// program that does not belong at that door is cut off with no HTTP answer.
TEST(BrowserCareServer, RefusesAWrongOriginAndAnImpostorUnanswered) {
    Doors doors;
    struct Case {
        const char* name;
        fs::path program;
        std::uint16_t port;
        std::string origin;
        std::string first;
    };
    // The last row differs from a successful registration only in its origin: the relay gets in
    // with "-", but an empty origin counts as a wrong one.
    const std::vector<Case> cases{
        {"trailing slash", doors.chrome, BrowserCare::port, chromeOrigin + "/", "refused 403"},
        {"no origin", doors.chrome, BrowserCare::port, "-", "refused 403"},
        {"upper case", doors.chrome, BrowserCare::port,
         "CHROME-EXTENSION://" + std::string(BuildSettings::chromeExtensionID), "refused 403"},
        {"outside the bundle", doors.stray, BrowserCare::port, chromeOrigin, "closed"},
        {"chrome at the registration door", doors.chrome, BrowserCare::registrationPort, "-", "closed"},
        {"relay at the popup door", doors.relay, BrowserCare::port, chromeOrigin, "closed"},
        {"relay with an empty origin", doors.relay, BrowserCare::registrationPort, "", "refused 403"},
    };
    for (const Case& c : cases) {
        // At 1.5 seconds the client outstays the first usage reading at half a second, so a door
        // that had let it in would show up as further lines.
        const auto lines = doors.talk(c.program, c.port, c.origin, 1.5, {hello});
        ASSERT_FALSE(lines.empty()) << c.name;
        EXPECT_EQ(lines[0].text, c.first) << c.name;
        EXPECT_EQ(lines.size(), 1u) << c.name;
    }
    // A refused attempt does not count as a connection, even when it came from Chrome's real
    // bundle path.
    EXPECT_TRUE(doors.server->lastConnected().empty());
}

TEST(BrowserCareServer, RelayRegistrationAdmitsTheSafariPopupInAnyCase) {
    Doors doors;
    // The scheme is upper-cased along with the identifier, so the comparison has to ignore case
    // over the whole origin.
    std::string upper = safariBase;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return std::toupper(c); });
    // Before any registration the Safari popup is refused.
    const auto before = doors.talk(doors.safari, BrowserCare::port, safariBase, 1, {hello});
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before[0].text, "refused 403");

    const std::string registration = R"({"type":"register","v":1,"baseURL":")" + upper + R"(/"})";
    // The hello goes first, so the registration also shows that an unexpected message leaves the
    // connection open.
    const auto answer = doors.talk(doors.relay, BrowserCare::registrationPort, "-", 1.5,
                                   {R"({"type":"hello","v":1})", registration});
    ASSERT_GE(answer.size(), 2u);
    EXPECT_EQ(answer[0].text, "open");
    EXPECT_EQ(answer[1].text, R"({"type":"registered","v":1})");
    EXPECT_EQ(answer.size(), 2u); // the hello at this door goes unanswered
    ASSERT_EQ(doors.server->safariOrigins().size(), 1u);

    // The registration held the upper-case form with a slash, yet both spellings get in. Chrome's
    // origin is stricter: there a trailing slash or upper case is refused.
    for (const std::string& origin : {safariBase, upper + "/"}) {
        const auto lines = doors.talk(doors.safari, BrowserCare::port, origin, 1, {hello});
        ASSERT_GE(lines.size(), 2u) << origin;
        EXPECT_EQ(lines[0].text, "open");
        EXPECT_EQ(nlohmann::json::parse(lines[1].text)["type"], "status");
    }
    EXPECT_TRUE(doors.server->lastConnected().contains(BrowserCare::Browser::safari));
}

// The Chrome extension registering through the relay (Chromium starts it through its manifest)
// registers no origin and gets no answer, but the server remembers that it runs in a Chromium
// browser, so the card can speak of it.
TEST(BrowserCareServer, AChromeRegistrationIsRememberedAndLeftUnanswered) {
    // Uses the relay and door of the Safari registration; only the scheme and identifier in
    // baseURL differ.
    Doors doors;
    EXPECT_FALSE(doors.server->chromeRegistered());
    const std::string registration = R"({"type":"register","v":1,"baseURL":")" + chromeOrigin + R"(/"})";
    const auto answer = doors.talk(doors.relay, BrowserCare::registrationPort, "-", 1.5, {registration});
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(answer[0].text, "open");
    // "open" and nothing more: the relay is let in, but no "registered" frame follows as it does
    // for Safari.
    EXPECT_EQ(answer.size(), 1u);
    EXPECT_TRUE(doors.server->safariOrigins().empty());
    EXPECT_TRUE(doors.server->chromeRegistered());
}

TEST(BrowserCareServer, TheRealRelayRegistersTheExtension) {
    // The real relay takes the test client's place at the same path, so the server's check of the
    // relay's executable applies to it unchanged.
    Doors doors(KESTRANE_SAFARI);
    const std::string registration = R"({"type":"register","v":1,"baseURL":")" + safariBase + R"(/"})";
    QProcess relay;
    // The door is served by this test binary, which the relay is told to take for the app.
    relay.start(QString::fromStdString(doors.relay.string()),
                {"--app", QString::fromStdString(Processes::ownExecutable().value_or(fs::path()).string())});
    ASSERT_TRUE(relay.waitForStarted());
    // The registration is JSON text carried as a string inside another JSON object, so dump()
    // escapes its quotes.
    const std::string input = testing::nativeMessage(nlohmann::json{{"frame", registration}}.dump());
    // The size is passed explicitly because a native message starts with a binary length that can
    // hold zero bytes, where a plain C string would end.
    relay.write(input.data(), static_cast<qint64>(input.size()));
    // Tells the relay that no more input follows. QProcess still delivers what was written before
    // it closes the pipe.
    relay.closeWriteChannel();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return relay.state() == QProcess::NotRunning; }, 60s));
    // The relay passes on its own short answer, not the server's "registered" frame, and exactly
    // one message.
    EXPECT_EQ(testing::nativeMessages(relay.readAllStandardOutput().toStdString()),
              std::vector<std::string>{R"({"registered":true})"});
    std::string lower = safariBase;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return std::tolower(c); });
    // The origin is kept in lower case and without the slash the registration carried.
    EXPECT_EQ(doors.server->safariOrigins(), std::vector<std::string>{lower});
}

TEST(BrowserCareServer, StartLeavesListeningDoorsAlone) {
    Doors doors;
    // The constructor has already started the server, so this is the second start.
    doors.server->start();
    EXPECT_TRUE(doors.server->isListening(BrowserCareDoor::popup));
    EXPECT_TRUE(doors.server->isListening(BrowserCareDoor::registration));
}

TEST(OpeningRequest, TellsAnAbsentOriginFromAnEmptyOne) {
    struct Case {
        std::string head;
        OpeningRequest::State state;
        std::optional<std::string> origin;
    };
    const std::string start = "GET / HTTP/1.1\r\nHost: x\r\n";
    // The header name matches in any case, the first of two Origin lines wins, and a head without
    // its closing blank line reports no origin even when one is already there. The last head has
    // 9025 bytes and no end, which makes it too large, not incomplete.
    const std::vector<Case> cases{
        {start + "\r\n", OpeningRequest::State::complete, std::nullopt},
        {start + "Origin:\r\n\r\n", OpeningRequest::State::complete, ""},
        {start + "oRiGiN: chrome-extension://a\r\nOrigin: b\r\n\r\n", OpeningRequest::State::complete,
         "chrome-extension://a"},
        {start + "Origin: a", OpeningRequest::State::incomplete, std::nullopt},
        {start + std::string(9000, 'x'), OpeningRequest::State::tooLarge, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto request = OpeningRequest::of(QByteArray::fromStdString(c.head));
        // Cut to 60 characters so that the 9000-byte head does not flood the failure message.
        EXPECT_EQ(request.state, c.state) << c.head.substr(0, 60);
        EXPECT_EQ(request.origin, c.origin) << c.head.substr(0, 60);
    }
}

TEST(BrowserCareServer, HelloAndUsageFrames) {
    // The version is compared as a number, so 1.0 passes and "1" does not, and unknown keys are
    // ignored. Text that is no JSON, or JSON that is no object, yields false and must not throw.
    for (const auto& [text, expected] :
         std::vector<std::pair<std::string, bool>>{{R"({"type":"hello","v":1})", true},
                                                   {R"({"type":"hello","v":1.0,"x":2})", true},
                                                   {R"({"type":"hello","v":"1"})", false},
                                                   {R"({"type":"hello","v":2})", false},
                                                   {R"({"type":"Hello","v":1})", false},
                                                   {R"([{"type":"hello","v":1}])", false},
                                                   {R"("hello")", false},
                                                   {"not json", false}}) {
        EXPECT_EQ(BrowserCareServer::isHello(QByteArray::fromStdString(text)), expected) << text;
    }
    // 12.25 becomes 12.3, rounded up to one decimal, and the 200 is left out of the frame. The
    // keys come out in alphabetical order because nlohmann::json sorts them.
    const auto frame = BrowserCareServer::usageFrame({12.25, 300, 200, 4, 8000});
    EXPECT_EQ(
        frame.dump(),
        R"({"cores":4,"cpuPercent":12.3,"memoryBytes":300,"physicalMemoryBytes":8000,"type":"usage","v":1})");
}

} // namespace
} // namespace kestrane::ui
