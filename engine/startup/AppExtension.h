#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// One app extension as the extension registry's listing ("pluginkit -m -A -vv") reports it.
struct AppExtension {
    // The user's election: "use", "ignore", or not decided ("unset").
    enum class Election { use, ignore, unset };

    std::string bundleID;
    // From the parentheses after the identifier; empty when there are none.
    std::string version;
    std::string path;
    // The extension point ("SDK"); empty when the listing has none.
    std::string point;
    // "Display Name", else the bundle identifier.
    std::string displayName;
    // The containing app ("Parent Name").
    std::optional<std::string> parentName;
    Election election = Election::unset;

    const std::string& id() const { return bundleID; }
    // Only an ignored extension is off; an undecided one counts as on.
    bool isEnabled() const { return election != Election::ignore; }
    // A "com.apple." identifier or a bundle below "/System/".
    bool isApple() const;
    // German title of the extension point; any other point unchanged.
    std::string pointTitle() const;

    // The records of a whole listing, in the order of their header lines; never fails.
    static std::vector<AppExtension> parse(std::string_view listing);

    static std::string_view text(Election election);
    static std::optional<Election> electionNamed(std::string_view text);

    bool operator==(const AppExtension&) const = default;
};

// {"bundleID", "version", "path", "point", "displayName", "parentName", "election"}, with
// "parentName" left out when absent and the election as its text.
void to_json(nlohmann::json& json, const AppExtension& extension);
// Throws nlohmann::json errors: a missing key other than "parentName", a value that is no text,
// an election text other than "use", "ignore" and "unset".
void from_json(const nlohmann::json& json, AppExtension& extension);

} // namespace kestrane

template <> struct std::hash<kestrane::AppExtension> {
    std::size_t operator()(const kestrane::AppExtension& extension) const noexcept;
};
