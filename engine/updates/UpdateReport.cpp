/*
 * Turns the results of an update check into filtered lists and short German texts. The list
 * methods share one copying filter, while the texts rest on counts taken from the same results.
 * summary() lets available updates hide failures, so a caller needs gapSummary() as well to learn
 * of those.
 */
#include "engine/updates/UpdateReport.h"

namespace kestrane {

namespace {

template <typename Keep>
std::vector<UpdateCheckResult> filtered(const std::vector<UpdateCheckResult>& results, Keep keep) {
    std::vector<UpdateCheckResult> kept;
    for (const UpdateCheckResult& result : results)
        if (keep(result)) kept.push_back(result);
    return kept;
}

template <typename Case> std::size_t countOf(const std::vector<UpdateCheckResult>& results) {
    std::size_t count = 0;
    for (const UpdateCheckResult& result : results)
        if (std::holds_alternative<Case>(result.status)) ++count;
    return count;
}

std::size_t availableCount(const std::vector<UpdateCheckResult>& results) {
    std::size_t count = 0;
    for (const UpdateCheckResult& result : results)
        if (result.availableUpdate()) ++count;
    return count;
}

} // namespace

std::vector<UpdateCheckResult> UpdateReport::available() const {
    return filtered(results,
                    [](const UpdateCheckResult& result) { return result.availableUpdate().has_value(); });
}

std::vector<UpdateCheckResult> UpdateReport::failures() const {
    return filtered(
        results, [](const UpdateCheckResult& r) { return std::holds_alternative<UpdateFailed>(r.status); });
}

std::vector<UpdateCheckResult> UpdateReport::incompatible() const {
    return filtered(results, [](const UpdateCheckResult& r) {
        return std::holds_alternative<NoCompatibleRelease>(r.status);
    });
}

UpdateReport UpdateReport::excluding(const std::function<bool(const InstalledApp&)>& matches) const {
    // homebrewProblem is carried over whole, so even with every result excluded the new report
    // does not claim that all is current.
    return {filtered(results, [&](const UpdateCheckResult& result) { return !matches(result.app); }),
            homebrewProblem};
}

std::string UpdateReport::summary() const {
    const std::size_t count = availableCount(results);
    if (count == 1) return "1 Update";
    if (count > 1) return std::to_string(count) + " Updates";
    // Reached only with no update available. NoUpdateSource results do not count here, so a report
    // holding nothing else, or nothing at all, ends as "Alles aktuell" unless Homebrew had a
    // problem.
    if (countOf<UpdateFailed>(results) > 0 || countOf<NoCompatibleRelease>(results) > 0 || homebrewProblem)
        return "Keine Updates gefunden";
    return "Alles aktuell";
}

std::optional<std::string> UpdateReport::gapSummary() const {
    std::string text;
    const std::size_t failed = countOf<UpdateFailed>(results);
    if (failed == 1) text = "1 Programm ließ sich nicht prüfen.";
    if (failed > 1) text = std::to_string(failed) + " Programme ließen sich nicht prüfen.";
    // The space joins two sentences: two failures and a Homebrew problem give both, the problem
    // alone gives just the second.
    if (homebrewProblem) text += std::string(text.empty() ? "" : " ") + "Homebrew ließ sich nicht lesen.";
    if (text.empty()) return std::nullopt;
    return text;
}

} // namespace kestrane
