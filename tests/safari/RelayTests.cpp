// The relay against a stand-in door on the real registration port, in this process: the door's
// program is this test binary, so the server check passes when the relay expects it.
#include "safari/Once.h"
#include "safari/Relay.h"
#include "tests/safari/RegistrationDoor.h"

#include <gtest/gtest.h>
#include <iostream>
#include <thread>

namespace kestrane::safari {
namespace {

using namespace std::chrono_literals;
using testing::RegistrationDoor;
using Reply = RegistrationDoor::Reply;

// The door doesn't parse this text; the tests only compare that it arrives unchanged.
const std::string registration =
    R"({"type":"register","v":1,"baseURL":"safari-web-extension://0C5A1E7F-3B2D-4A66-9F1E-7D2B8C4E6A10/"})";

// An empty `registered` means that no answer came, which is not the same as false. `took` ends at
// the answer, not at the end of the connection.
struct Outcome {
    std::optional<bool> registered;
    std::chrono::steady_clock::duration took{};
};

// Sends one frame and waits for the answer and the connection's end.
Outcome relay(const std::optional<std::string>& frame,
              const std::filesystem::path& app = testing::ownProgram()) {
    // The Relay needs the application, and a test that opens no door has not made it yet.
    testing::ensureCoreApplication();
    Outcome outcome;
    // Declared after `outcome`, so it is destroyed first and its callback can't outlive what it
    // refers to.
    Relay relay{ServerOwner(app)};
    const auto start = std::chrono::steady_clock::now();
    relay.send(frame, [&](bool registered) {
        EXPECT_FALSE(outcome.registered.has_value()) << "answered twice";
        outcome.registered = registered;
        outcome.took = std::chrono::steady_clock::now() - start;
    });
    EXPECT_TRUE(testing::waitForEvents([&] { return outcome.registered.has_value(); }, 10s));
    // The answer can come before closing is over. The loop is turned until then, so that the door
    // can receive the close code the tests check.
    EXPECT_TRUE(testing::waitForEvents([&] { return !relay.isClosing(); }, 5s));
    return outcome;
}

// Lets the door see the end of the last connection.
void settle(const RegistrationDoor& door) {
    // With nothing accepted, 0 >= 0 holds at once. A timeout is not reported here; the caller's
    // own checks on the records follow.
    testing::waitForEvents([&] { return door.ended >= door.accepted; }, 5s);
}

TEST(Relay, OnlyATextAnswerOfTypeRegisteredConfirms) {
    struct Case {
        Reply reply;
        QByteArray answer;
        bool registered;
    };
    // The second row shows that another version, other keys and their order don't matter. The
    // refused rows vary the letter case, the value, its type, the key, the JSON shape and finally
    // the kind of message.
    const std::vector<Case> cases{
        {Reply::text, R"({"type":"registered","v":1})", true},
        {Reply::text, R"({"v":2,"type":"registered","extra":[1]})", true},
        {Reply::text, R"({"type":"Registered"})", false},
        {Reply::text, R"({"type":"register"})", false},
        {Reply::text, R"({"type":1})", false},
        {Reply::text, R"({"kind":"registered"})", false},
        {Reply::text, "[]", false},
        {Reply::text, R"("registered")", false},
        {Reply::text, "registered", false},
        {Reply::binary, R"({"type":"registered","v":1})", false},
    };
    for (const Case& c : cases) {
        // A new door for each case starts with empty records, and its end gives the port back for
        // the next one.
        RegistrationDoor door(c.reply, c.answer);
        ASSERT_TRUE(door.isListening()) << "the registration port is taken";
        const auto outcome = relay(registration);
        settle(door);
        EXPECT_EQ(outcome.registered, c.registered) << c.answer.toStdString();
        // The frame went unchanged, without an Origin header, and the relay closed normally.
        ASSERT_EQ(door.frames.size(), 1u) << c.answer.toStdString();
        EXPECT_EQ(door.frames[0].toStdString(), registration);
        EXPECT_EQ(door.origins, std::vector<bool>{false});
        EXPECT_EQ(door.closeCodes, std::vector<int>{1000}) << c.answer.toStdString();
    }
}

TEST(Relay, FramesOverAKilobyteOfUtf8AreRefusedWithoutConnecting) {
    const std::string umlaut = "\xC3\xA4"; // ä, two bytes
    auto times = [](const std::string& part, int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += part;
        return text;
    };
    struct Case {
        const char* name;
        std::optional<std::string> frame;
        bool sent;
    };
    // The limit counts bytes, not characters: 512 umlauts are 1024 bytes and pass, 513 are 1026
    // and don't, though both are far fewer than 1024 characters. An empty frame is still sent; an
    // absent one is refused.
    const std::vector<Case> cases{
        {"1024 bytes", std::string(1024, 'a'), true},
        {"512 umlauts", times(umlaut, 512), true},
        {"empty", std::string(), true},
        {"1025 bytes", std::string(1025, 'a'), false},
        {"513 umlauts", times(umlaut, 513), false},
        {"absent", std::nullopt, false},
    };
    for (const Case& c : cases) {
        RegistrationDoor door(Reply::text, R"({"type":"registered","v":1})");
        ASSERT_TRUE(door.isListening());
        const auto outcome = relay(c.frame);
        settle(door);
        EXPECT_EQ(outcome.registered, c.sent) << c.name;
        if (c.sent) {
            ASSERT_EQ(door.frames.size(), 1u) << c.name;
            EXPECT_EQ(door.frames[0].toStdString(), *c.frame) << c.name;
        } else {
            // The door was listening all along, so a count of zero shows that the frame was
            // refused before any connection was tried.
            EXPECT_LT(outcome.took, 100ms) << c.name;
            EXPECT_EQ(door.accepted, 0) << c.name;
        }
    }
}

TEST(Relay, ADoorServedByAnotherProgramGetsNoFrame) {
    // None of these paths is the test binary, which is the program that really holds the port.
    const std::vector<std::filesystem::path> others{"/bin/sh", "", "/nonexistent/Kestrane"};
    for (const auto& app : others) {
        RegistrationDoor door(Reply::text, R"({"type":"registered","v":1})");
        ASSERT_TRUE(door.isListening());
        const auto outcome = relay(registration, app);
        settle(door);
        EXPECT_EQ(outcome.registered, false) << app;
        // The relay does connect, but it closes normally without having sent the frame.
        EXPECT_EQ(door.accepted, 1) << app;
        EXPECT_TRUE(door.frames.empty()) << app;
        EXPECT_EQ(door.closeCodes, std::vector<int>{1000}) << app;
    }
}

TEST(Relay, NoListenerAnswersFalseAtOnce) {
    const auto outcome = relay(registration);
    EXPECT_EQ(outcome.registered, false);
    // Well below the deadline for a silent door, so the failed connection itself gave the answer.
    EXPECT_LT(outcome.took, 1s);
}

TEST(Relay, ASilentDoorAnswersFalseAtTheDeadline) {
    RegistrationDoor door(Reply::none);
    ASSERT_TRUE(door.isListening());
    const auto outcome = relay(registration);
    settle(door);
    EXPECT_EQ(outcome.registered, false);
    const double seconds = std::chrono::duration<double>(outcome.took).count();
    std::cout << "silent door answered after " << seconds << " s\n";
    ::testing::Test::RecordProperty("deadlineSeconds", std::to_string(seconds));
    // The bounds place the deadline near three seconds, with a little room below for timer
    // rounding.
    EXPECT_GE(seconds, 2.9);
    EXPECT_LT(seconds, 4.5); // loose: a loaded machine delays timers, never advances them
    // The frame did arrive, so it was the missing reply that the relay waited for.
    EXPECT_EQ(door.frames.size(), 1u);
    EXPECT_EQ(door.closeCodes, std::vector<int>{1000});
}

TEST(Once, RunsTheActionOnceAmongRacingCallers) {
    // Atomic, so that calls made at the same time by several threads would all be counted.
    std::atomic<int> calls = 0;
    Once once([&](bool) { ++calls; });
    std::vector<std::jthread> racers;
    for (int i = 0; i < 8; ++i)
        racers.emplace_back([&once, i] { once(i == 0); });
    // Destroying the threads joins them, so all eight calls have returned before the late one
    // below, which must be ignored as well.
    racers.clear();
    once(true);
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace kestrane::safari
