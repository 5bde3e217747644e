#include "helper/HelperService.h"

#include "engine/foundation/CommandResult.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/privileged/PrivilegedExecutor.h"
#include "engine/privileged/PrivilegedHelperInfo.h"
#include "engine/privileged/PrivilegedJob.h"
#include "platform/PrivilegedChannel.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace kestrane {

std::optional<nlohmann::json> HelperService::answer(const nlohmann::json& call) {
    const auto name = call.find("call");
    if (name == call.end() || !name->is_string()) return std::nullopt;
    if (*name == "version") return version();
    if (*name == "perform") {
        // Both sides of the choice are lvalues, so the job is not copied: copying recurses as
        // deep as the frame nests, and the connection's stack would not hold that.
        static const nlohmann::json noJob;
        const auto job = call.find("job");
        return perform(job == call.end() ? noJob : *job);
    }
    return std::nullopt;
}

nlohmann::json HelperService::version() {
    IdleRequest request(idle_);
    return nlohmann::json{{"version", std::string(PrivilegedHelperInfo::protocolVersion)}};
}

nlohmann::json HelperService::perform(const nlohmann::json& job) {
    IdleRequest request(idle_);
    std::optional<PrivilegedJob> decoded;
    try {
        decoded = job.get<PrivilegedJob>();
    } catch (const std::exception&) {
        // Any decoding failure, whichever layer reports it, is the empty job.
    }
    CommandResult result;
    if (!decoded) {
        result = PrivilegedJob::Refusal::empty().result();
    } else {
        try {
            result = PrivilegedExecutor(systemRoot_).perform(*decoded, caller_);
        } catch (const std::exception& error) {
            result = CommandResult(-1, error.what());
        }
    }
    return encodeResult(result);
}

nlohmann::json HelperService::encodeResult(const CommandResult& result) {
    nlohmann::json reply = result;
    // Command output is raw bytes; text that is not UTF-8 is mended here rather than leaving the
    // caller without an answer.
    if (!UnicodeText::isValidUtf8(result.output))
        reply["output"] = nlohmann::json::parse(
            nlohmann::json(result.output).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    // The job has run: an answer too large for one frame must still arrive, or the client would
    // take the helper for absent and ask again another way. The output keeps its end, where a
    // failing command says why.
    static const std::string cut = "[… Ausgabe gekürzt …]\n";
    for (std::size_t size = reply.dump().size(); size > PrivilegedChannel::maxFrameBytes;
         size = reply.dump().size()) {
        const std::string& output = reply["output"].get_ref<const std::string&>();
        // Keep a share of the output a little below the share of the frame it may fill; escaping
        // makes bytes grow unevenly, so the loop measures again.
        const double share =
            0.9 * static_cast<double>(PrivilegedChannel::maxFrameBytes) / static_cast<double>(size);
        const auto keep = static_cast<std::size_t>(static_cast<double>(output.size()) * share);
        std::size_t start = output.size() - std::min(output.size(), keep);
        while (start < output.size() && (static_cast<unsigned char>(output[start]) & 0xC0) == 0x80)
            ++start;
        reply["output"] = cut + output.substr(start);
    }
    return reply;
}

} // namespace kestrane
