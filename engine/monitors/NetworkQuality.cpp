/*
 * Runs an external speed-test program, turns its JSON output into throughput and latency numbers,
 * and rates them. measure() runs the tool and hands the text to parse(), whose empty result means
 * there was no usable report; only then does the way the process ended choose the error. verdict()
 * works on the stored numbers alone and starts no process.
 */
#include "engine/monitors/NetworkQuality.h"

#include "engine/foundation/ToolProcess.h"
#include "engine/foundation/UnicodeText.h"
#include "platform/RunnableProgram.h"

#include <csignal>
#include <nlohmann/json.hpp>

namespace kestrane {

namespace {

// The first `count` code points of a UTF-8 text.
std::string firstCharacters(const std::string& text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t seen = 0; at < text.size() && seen < count; ++seen) {
        ++at;
        // Bytes of the form 10xxxxxx continue a code point, so the cut never splits one: "aé" is
        // three bytes, and a count of 2 ends at 3.
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            ++at;
    }
    return text.substr(0, at);
}

} // namespace

NetworkQualityResult::Verdict NetworkQualityResult::verdict() const {
    const double down = downloadBitsPerSecond;
    const double up = uploadBitsPerSecond;
    // Without a latency the two upper verdicts are out of reach: 20 Mbit/s down and 5 up then rate
    // as basic. The same speeds at 120 ms miss the first test but pass the second, so they rate as
    // good.
    if (latencyMilliseconds) {
        const double latency = *latencyMilliseconds;
        if (down >= 15000000 && up >= 3800000 && latency <= 100) return Verdict::veryGood;
        if (down >= 3000000 && up >= 2600000 && latency <= 150) return Verdict::good;
    }
    return down >= 1000000 ? Verdict::basic : Verdict::slow;
}

bool NetworkQuality::isAvailable(const std::filesystem::path& program) {
    return RunnableProgram::at(program);
}

std::optional<NetworkQualityResult> NetworkQuality::parse(std::string_view report) {
    // The last argument turns exceptions off, so malformed text comes back as a discarded value.
    const auto json = nlohmann::json::parse(report, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    const auto number = [&](const char* key) -> std::optional<double> {
        const auto it = json.find(key);
        if (it == json.end() || !it->is_number()) return std::nullopt;
        return it->get<double>();
    };
    const auto down = number("dl_throughput");
    const auto up = number("ul_throughput");
    if (!down || !up) return std::nullopt;
    return NetworkQualityResult{*down, *up, number("base_rtt")};
}

NetworkQualityResult NetworkQuality::measure(std::stop_token stop, const std::filesystem::path& program,
                                             std::chrono::duration<double> within) {
    if (stop.stop_requested()) throw NetworkQualityError::cancelled();
    ToolProcess process(ToolCommand{program, {"-c"}}, true, SIGTERM);
    const ToolProcess::Result result = process.run(within, stop);
    // Asked again because the stop can arrive during the run; even a complete report is then
    // dropped.
    if (stop.stop_requested() || result.ending.kind == ToolProcess::Ending::Kind::cancelled)
        throw NetworkQualityError::cancelled();
    const std::string text = result.text();
    // A readable report counts before the ending is looked at, so a tool that timed out after
    // printing it still gives a result.
    if (auto parsed = parse(text)) return *parsed;
    // A warning printed before the report.
    if (const std::size_t brace = text.find('{'); brace != std::string::npos) {
        if (auto parsed = parse(std::string_view(text).substr(brace))) return *parsed;
    }
    switch (result.ending.kind) {
    case ToolProcess::Ending::Kind::notStarted:
        throw NetworkQualityError::failed(result.ending.launchError);
    case ToolProcess::Ending::Kind::timedOut:
        throw NetworkQualityError::failed("Der Test hat zu lange gedauert.");
    default:
        break;
    }
    const std::string said = firstCharacters(UnicodeText::trimmed(text), 200);
    throw NetworkQualityError::failed(said.empty() ? "Keine Antwort vom Testserver." : said);
}

} // namespace kestrane
