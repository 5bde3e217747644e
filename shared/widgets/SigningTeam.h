#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kestrane {

// The team identifier of a code signature's information.
class SigningTeam {
public:
    using Value = std::variant<std::string, std::int64_t, bool>;
    static constexpr std::string_view teamKey = "teamid";

    // The text under the team key when it is one or more ASCII capitals and digits; nothing
    // otherwise (missing, not a text, empty, any other character).
    static std::optional<std::string> team(const std::map<std::string, Value>& information);
    // This process's team: programs here carry no code signature, so none.
    static std::optional<std::string> ofThisProcess() { return std::nullopt; }
};

} // namespace kestrane
