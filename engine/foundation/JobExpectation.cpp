/*
 * Builds the shell guard for an expected launchd job state and converts that state to and from
 * JSON. condition either tests the exit status of launchctl's print or compares the path that the
 * printedPath filter extracts from its output. The JSON functions and the hash use the same two
 * parts, kind and path.
 */
#include "engine/foundation/JobExpectation.h"

#include "engine/foundation/HashMix.h"
#include "engine/foundation/LoadedJob.h"
#include "engine/foundation/ShellQuoting.h"
#include "shared/suitefiles/JsonText.h"

#include <nlohmann/json.hpp>

namespace kestrane {

const std::string& JobExpectation::printedPath() {
    // The prefix is a tab plus "path = ", 8 characters, so the value starts at character 9.
    // Requiring index 1 rejects lines that hold the prefix further in, and exit drops later
    // matches.
    static const std::string filter =
        R"(/usr/bin/awk 'index($0, "\tpath = ") == 1 { print substr($0, 9); exit }')";
    return filter;
}

std::string JobExpectation::condition(std::string_view target, std::string_view launchctl) const {
    std::string text;
    if (kind_ == Kind::notLoaded) {
        text += "{ ";
        text += launchctl;
        text += " print ";
        text += target;
        // Only the unknown-label status passes: a loaded job, or print failing for another reason,
        // fails the guard. The braces keep both commands one unit when the caller joins it to
        // others.
        text += " >/dev/null 2>&1; [ $? -eq ";
        text += std::to_string(LoadedJob::unknownLabelStatus);
        text += " ]; }";
        return text;
    }
    // launchd never shows a job as loaded from an empty path, and an empty expected path would
    // equal the empty output of a job that is not loaded at all: such a guard must never pass.
    if (path_.empty()) return "false";
    text += "[ \"$(";
    text += launchctl;
    text += " print ";
    text += target;
    text += " 2>/dev/null | ";
    text += printedPath();
    text += ")\" = ";
    // Quoted so that spaces or shell characters in the path stay literal text.
    text += ShellQuoting::quoted(path_);
    text += " ]";
    return text;
}

void to_json(nlohmann::json& json, const JobExpectation& expectation) {
    if (expectation.kind() == JobExpectation::Kind::notLoaded)
        json = JsonText::Wire::caseObject("notLoaded", nlohmann::json::object());
    else
        json = JsonText::Wire::caseObject("loadedFrom", nlohmann::json{{"_0", expectation.path()}});
}

void from_json(const nlohmann::json& json, JobExpectation& expectation) {
    const std::string key = JsonText::Wire::caseKey(json, {"loadedFrom", "notLoaded"});
    const nlohmann::json& payload = JsonText::Wire::payload(json, key);
    expectation = key == "notLoaded" ? JobExpectation::notLoaded()
                                     : JobExpectation::loadedFrom(JsonText::Wire::string(payload, "_0"));
}

} // namespace kestrane

std::size_t
std::hash<kestrane::JobExpectation>::operator()(const kestrane::JobExpectation& expectation) const noexcept {
    kestrane::HashMix mix;
    mix.add(expectation.kind() == kestrane::JobExpectation::Kind::loadedFrom ? 0 : 1);
    mix.add(std::hash<std::string>{}(expectation.path()));
    return mix.value();
}
