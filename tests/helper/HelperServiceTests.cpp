/*
 * Drives HelperService directly with JSON, without a socket or a second process. A call goes
 * through answer(), which returns a reply or nothing and records the request in the shared
 * IdleExit; perform() takes the bare job, and encodeResult() shapes the reply that encodeFrame()
 * must accept. Each test makes its own IdleExit before the service that uses it, so the counts
 * start fresh.
 */
#include "engine/privileged/PrivilegedJob.h"
#include "helper/HelperService.h"
#include "platform/PrivilegedChannel.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using kestrane::CommandResult;
using kestrane::HelperService;
using kestrane::IdleExit;
using kestrane::PrivilegedChannel;
using kestrane::PrivilegedJob;
using json = nlohmann::json;

namespace {
const std::string emptyText = "Der Auftrag an den Helfer war leer.";
}

TEST(HelperService, VersionAnswersTwoAndCountsAsARequest) {
    IdleExit idle;
    HelperService service(501, "/", idle);
    EXPECT_EQ(service.answer(json{{"call", "version"}}), (json{{"version", "2"}}));
    // One request moves the generation twice, and running is back at 0 once the answer is there.
    EXPECT_EQ(idle.generation(), 2);
    EXPECT_EQ(idle.running(), 0);
    EXPECT_TRUE(idle.nextCheck()) << "the end of the request schedules the idle check";
}

TEST(HelperService, UnknownCallsGetNoAnswer) {
    IdleExit idle;
    HelperService service(0, "/", idle);
    // The name must be a string and match in case, and a "perform" key does not stand in for
    // "call". Such calls leave the generation at 0, so they do not count as requests.
    for (const json& call : {json::object(), json{{"call", "Version"}}, json{{"call", 1}},
                             json{{"call", nullptr}}, json{{"perform", {{"job", {}}}}}})
        EXPECT_EQ(service.answer(call), std::nullopt) << call.dump();
    EXPECT_EQ(idle.generation(), 0);
}

TEST(HelperService, UndecodableJobsAreRefusedAsEmpty) {
    IdleExit idle;
    HelperService service(0, "/", idle);
    // From a missing job to one naming two kinds of request at once or a negative uid, they all
    // get the same reply, whatever command text comes along.
    const std::vector<json> calls = {
        {{"call", "perform"}},
        {{"call", "perform"}, {"job", ""}},
        {{"call", "perform"}, {"job", json::object()}},
        {{"call", "perform"}, {"job", {{"request", json::object()}, {"command", "rm -rf /"}}}},
        {{"call", "perform"},
         {"job",
          {{"request", {{"maintenance", {{"ids", json::array()}, {"token", "t"}}}, {"ownApp", {}}}},
           {"command", "c"}}}},
        {{"call", "perform"},
         {"job",
          {{"request", {{"ownApp", {{"path", "/Applications/A.app"}, {"uid", -1}}}}}, {"command", "c"}}}},
    };
    for (const json& call : calls) {
        EXPECT_EQ(service.answer(call), (json{{"exitCode", -1}, {"output", emptyText}})) << call.dump();
    }
    EXPECT_EQ(idle.running(), 0);
    // Refused jobs still count as requests: six calls bring the generation to 12.
    EXPECT_EQ(idle.generation(), 2 * static_cast<long>(calls.size()));
}

// A frame may carry nesting millions of levels deep; the connection's thread must not follow it
// down (a stack overflow would end the helper, and every removal in flight with it).
TEST(HelperService, ADeeplyNestedJobIsRefusedAsEmpty) {
    IdleExit idle;
    HelperService service(0, "/", idle);
    const std::size_t depth = 1u << 17;
    const json call = json::parse(R"({"call":"perform","job":{"command":"c","request":)" +
                                  std::string(depth, '[') + std::string(depth, ']') + "}}");
    // No call.dump() as a failure message here: dumping recurses once per level, and this value is
    // 131072 levels deep.
    EXPECT_EQ(service.answer(call), (json{{"exitCode", -1}, {"output", emptyText}}));
}

TEST(HelperService, OwnershipMustNameTheCaller) {
    IdleExit idle;
    HelperService service(501, "/", idle);
    // The service acts for uid 501 while the job names 502. The command agrees with its own
    // request, so the mismatch with the caller is what remains to be refused, and the refusal
    // names the path.
    const json job = {{"request",
                       {{"ownApp",
                         {{"path", "/Applications/Other.app"},
                          {"uid", 502},
                          {"identity", {{"device", 1}, {"inode", 2}}}}}}},
                      {"command", "/usr/bin/chown -h 502 '/Applications/Other.app'"}};
    EXPECT_EQ(service.perform(job),
              (json{{"exitCode", -1},
                    {"output", PrivilegedJob::Refusal::notAllowed("/Applications/Other.app").text()}}));
}

TEST(HelperService, RepliesCarryTwoKeysAndAlwaysFitAFrame) {
    // The third and fourth values of the result must not show up as extra keys in the reply.
    CommandResult noted(3, "out", true, std::string("Hinweis"));
    EXPECT_EQ(HelperService::encodeResult(noted), (json{{"exitCode", 3}, {"output", "out"}}));

    // Raw command output that is not UTF-8 is mended, not turned into a missing answer.
    const json mended = HelperService::encodeResult(CommandResult(1, "bad \xff byte"));
    // The lone byte 0xFF becomes U+FFFD, three bytes in UTF-8. Left as it was, it would make the
    // JSON library throw when the frame is written.
    EXPECT_EQ(mended["output"], "bad \xEF\xBF\xBD byte");
    EXPECT_NO_THROW(PrivilegedChannel::encodeFrame(mended));

    // Output too large for one frame keeps its end, where a failing command says why.
    // Control characters grow sixfold when escaped; the cut must allow for that.
    std::string huge(3u * 1024u * 1024u, '\x01');
    huge += "ä\nrm: cannot remove: Operation not permitted";
    const json cut = HelperService::encodeResult(CommandResult(1, huge));
    const std::string frame = PrivilegedChannel::encodeFrame(cut);
    EXPECT_LE(frame.size(), PrivilegedChannel::maxFrameBytes + 4);
    const std::string output = cut["output"];
    // rfind with position 0 matches at the very start or not at all, so this is a prefix test.
    EXPECT_EQ(output.rfind("[… Ausgabe gekürzt …]\n", 0), 0u);
    EXPECT_TRUE(output.ends_with("ä\nrm: cannot remove: Operation not permitted"));
    EXPECT_EQ(cut["exitCode"], 1);
}
