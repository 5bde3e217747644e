#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace kestrane {

// What launchd must still show for a label before a change may run, and the shell guard that
// tests it when the command runs. JSON: {"loadedFrom":{"_0":"/path"}} or {"notLoaded":{}}.
class JobExpectation {
public:
    enum class Kind { loadedFrom, notLoaded };

    // notLoaded; there so the record can be decoded in place.
    JobExpectation() = default;

    // `path` exactly as launchctl's "print" showed it, not a canonical form.
    static JobExpectation loadedFrom(std::string path) {
        return JobExpectation(Kind::loadedFrom, std::move(path));
    }
    static JobExpectation notLoaded() { return JobExpectation(Kind::notLoaded, {}); }

    Kind kind() const { return kind_; }
    // The expected property-list path; empty for notLoaded.
    const std::string& path() const { return path_; }

    // The awk filter that prints the rest of the first line of launchctl's "print" that starts
    // with a tab and "path = ".
    static const std::string& printedPath();

    // Shell condition that exits 0 exactly while launchd still shows what this expectation says.
    // `target` (the service target) and `launchctl` are inserted unchanged: pass them quoted.
    std::string condition(std::string_view target, std::string_view launchctl) const;

    bool operator==(const JobExpectation&) const = default;

private:
    JobExpectation(Kind kind, std::string path) : kind_(kind), path_(std::move(path)) {}

    Kind kind_ = Kind::notLoaded;
    std::string path_;
};

void to_json(nlohmann::json& json, const JobExpectation& expectation);
// Throws nlohmann::json errors: not exactly one case key, a missing or non-string "_0".
void from_json(const nlohmann::json& json, JobExpectation& expectation);

} // namespace kestrane

template <> struct std::hash<kestrane::JobExpectation> {
    std::size_t operator()(const kestrane::JobExpectation& expectation) const noexcept;
};
