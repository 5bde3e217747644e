#include "app/core/HelperClient.h"

#include "engine/privileged/OwnSignature.h"
#include "engine/privileged/PrivilegedHelperInfo.h"
#include "platform/PrivilegedChannel.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>
#include <utility>
#include <variant>

namespace kestrane {

namespace {

using nlohmann::json;

const std::set<std::uint32_t>& rootOnly() {
    static const std::set<std::uint32_t> owners{0};
    return owners;
}

// A refusal made here, before anything is sent: final, and nothing started.
CommandResult refused(std::string text) {
    CommandResult result(-1, std::move(text));
    result.didStart = false;
    return result;
}

// A connection to the helper, used only when the process behind it runs as root from the
// installed helper program; a stranger on the socket gets no byte from us.
std::optional<PrivilegedChannel> connectToHelper(const HelperInstallation& installation) {
    try {
        PrivilegedChannel channel = PrivilegedChannel::connect(installation.socketPath);
        const auto peer = channel.peer();
        if (!peer || !OwnSignature::acceptsHelper(peer->uid, peer->executable, installation.helperProgram))
            return std::nullopt;
        return channel;
    } catch (const PrivilegedChannel::Failure&) {
        return std::nullopt;
    }
}

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds firstRetryPause{20};
constexpr std::chrono::milliseconds longestRetryPause{250};

// What became of one call.
struct Reply {
    std::optional<json> answer;
    // No answer, and the helper provably never read the call: every try was closed unread.
    bool neverRead = false;
};

// One round trip on a connection of its own. Nothing when the helper could not be reached, did
// not answer, or closed the connection; the read ends as soon as the helper's end closes, so a
// helper that dies never leaves the caller waiting. A call the helper closed unread (at accept,
// its slots taken) cannot have run: it is offered again on a new connection until `until`.
Reply roundTrip(const HelperInstallation& installation, const json& call, Clock::time_point until) {
    for (auto pause = firstRetryPause;; pause = std::min(2 * pause, longestRetryPause)) {
        auto channel = connectToHelper(installation);
        if (!channel) return {};
        try {
            channel->writeFrame(call);
            return {channel->readFrame()};
        } catch (const PrivilegedChannel::Unread&) {
            if (Clock::now() + pause >= until) return {std::nullopt, true};
            std::this_thread::sleep_for(pause);
        } catch (const PrivilegedChannel::Failure&) {
            return {};
        }
    }
}

bool speaksOurProtocol(const HelperInstallation& installation, Clock::time_point until) {
    const auto answer = roundTrip(installation, json{{"call", "version"}}, until).answer;
    if (!answer || !answer->is_object()) return false;
    const auto version = answer->find("version");
    return version != answer->end() && version->is_string() &&
           version->get_ref<const std::string&>() == PrivilegedHelperInfo::protocolVersion;
}

CommandResult noAnswer() {
    return CommandResult(-1, HelperClient::noAnswerText());
}

} // namespace

HelperClient::HelperClient(HelperInstallation installation) : installation_(std::move(installation)) {}

const std::string& HelperClient::noAnswerText() {
    static const std::string text =
        "Der Helfer für Administratorrechte hat nicht geantwortet. Ob der Schritt "
        "ausgeführt wurde, zeigt ein neuer Scan.";
    return text;
}

const std::string& HelperClient::tooLargeText() {
    static const std::string text =
        "Nicht ausgeführt: Der Auftrag ist größer als 16 MiB, die Grenze für einen "
        "Auftrag an den Helfer für Administratorrechte. Bitte weniger Objekte auf "
        "einmal auswählen.";
    return text;
}

std::optional<CommandResult> HelperClient::perform(const PrivilegedJob& job) {
    // The helper would refuse this job too; asking anyone else to run it would only bypass that.
    const auto verdict = job.verifiedCommand(installation_.systemRoot, rootOnly());
    if (const auto* refusal = std::get_if<PrivilegedJob::Refusal>(&verdict)) return refused(refusal->text());

    // Encoded before any connection, so a job that cannot travel is never half sent.
    json call;
    try {
        call = json{{"call", "perform"}, {"job", job}};
        PrivilegedChannel::encodeFrame(call);
    } catch (const PrivilegedChannel::BadFrame& bad) {
        if (bad.reason() == PrivilegedChannel::BadFrame::Reason::tooLarge) return refused(tooLargeText());
        return std::nullopt;
    } catch (const json::exception&) {
        return std::nullopt;
    }

    const auto until = Clock::now() + installation_.admissionWait;
    if (!speaksOurProtocol(installation_, until)) return std::nullopt;

    // From here on the job may have reached the helper: every failure may hide a run, except the
    // helper's closing it unread each time.
    const Reply reply = roundTrip(installation_, call, until);
    if (reply.neverRead) return std::nullopt;
    const auto& answer = reply.answer;
    if (!answer) return noAnswer();
    try {
        return answer->get<CommandResult>();
    } catch (const json::exception&) {
        return noAnswer();
    }
}

} // namespace kestrane
