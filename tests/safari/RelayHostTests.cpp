// The relay program as a browser starts it: native messages on its standard input, answers on its
// standard output, against a stand-in door in this process.
#include "tests/safari/RegistrationDoor.h"
#include "tests/support/browsercare/NativeMessage.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace kestrane::testing {
namespace {

using namespace std::chrono_literals;

const std::string hostRegistration =
    R"({"type":"register","v":1,"baseURL":"safari-web-extension://0C5A1E7F-3B2D-4A66-9F1E-7D2B8C4E6A10/"})";

struct Run {
    std::vector<std::string> replies;
    int status = -1;
};

// Starts the relay with `arguments`, writes `input`, closes its input and waits for its end.
Run runRelay(const QStringList& arguments, const std::string& input) {
    ensureCoreApplication();
    QProcess process;
    process.start(QStringLiteral(KESTRANE_SAFARI), arguments);
    EXPECT_TRUE(process.waitForStarted());
    process.write(input.data(), static_cast<qint64>(input.size()));
    process.closeWriteChannel();
    EXPECT_TRUE(waitForEvents([&] { return process.state() == QProcess::NotRunning; }, 60s));
    Run run;
    run.replies = nativeMessages(process.readAllStandardOutput().toStdString());
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

const std::string yes = R"({"registered":true})";
const std::string no = R"({"registered":false})";

// The relay runs another program than the door here, so only the door's own end of the connection
// passes the server check; in this process both ends are held by the same program.
TEST(RelayHost, AnswersEveryMessageInOrderUntilTheInputEnds) {
    RegistrationDoor door(RegistrationDoor::Reply::text, R"({"type":"registered","v":1})");
    ASSERT_TRUE(door.isListening());
    const std::string frame = nlohmann::json{{"frame", hostRegistration}}.dump();
    const std::string input = nativeMessage(frame) + nativeMessage("{}") + nativeMessage(R"({"frame":1})") +
                              nativeMessage("not json") + nativeMessage("") + nativeMessage(frame);
    // A browser passes arguments of its own (the caller's origin) before or after ours.
    const auto run = runRelay({"chrome-extension://hbkdlgmpfoecnajiphmbokdegcajlnfa/", "--app",
                               QString::fromStdString(ownProgram().string())},
                              input);
    EXPECT_EQ(run.replies, (std::vector<std::string>{yes, no, no, no, no, yes}));
    EXPECT_EQ(run.status, 0);
    waitForEvents([&] { return door.ended == 2; }, 5s);
    EXPECT_EQ(door.frames, (std::vector<QByteArray>{QByteArray::fromStdString(hostRegistration),
                                                    QByteArray::fromStdString(hostRegistration)}));
    EXPECT_EQ(door.closeCodes, (std::vector<int>{1000, 1000}));
}

TEST(RelayHost, RefusesALengthOverSixtyFourKilobytesBeforeReadingOn) {
    const QStringList app{"--app", QString::fromStdString(ownProgram().string())};
    // Announced but never sent: a relay that waited for the bytes would never answer.
    const auto refused = runRelay(app, nativeLength(64 * 1024 + 1) + "{}");
    EXPECT_EQ(refused.replies, std::vector<std::string>{no});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(runRelay(app, nativeLength(0xffffffffu)).replies, std::vector<std::string>{no});

    // Exactly 64 KiB is read (its frame is too long to relay) and the next message follows.
    std::string padded = nlohmann::json{{"frame", std::string(2000, 'a')}}.dump();
    padded.insert(padded.size() - 1, std::string(64 * 1024 - padded.size(), ' '));
    const auto read = runRelay(app, nativeMessage(padded) + nativeMessage("{}"));
    EXPECT_EQ(read.replies, (std::vector<std::string>{no, no}));
    EXPECT_EQ(read.status, 0);
}

TEST(RelayHost, WithoutAppTrustsOnlyTheKestraneBesideIt) {
    RegistrationDoor door(RegistrationDoor::Reply::text, R"({"type":"registered","v":1})");
    ASSERT_TRUE(door.isListening());
    const auto run = runRelay({}, nativeMessage(nlohmann::json{{"frame", hostRegistration}}.dump()));
    EXPECT_EQ(run.replies, std::vector<std::string>{no});
    waitForEvents([&] { return door.ended == 1; }, 5s);
    EXPECT_EQ(door.accepted, 1);
    EXPECT_TRUE(door.frames.empty());
    EXPECT_EQ(door.closeCodes, std::vector<int>{1000});
}

} // namespace
} // namespace kestrane::testing
