#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace kestrane {

// The launchd domain a job lives in: a user's GUI session or the system.
// JSON: {"gui":{"uid":501}} or {"system":{}}.
class LaunchDomain {
public:
    enum class Kind { gui, system };

    // The system domain; there so the record can be decoded in place.
    LaunchDomain() = default;

    static LaunchDomain gui(std::uint32_t uid) { return LaunchDomain(Kind::gui, uid); }
    static LaunchDomain system() { return LaunchDomain(Kind::system, 0); }

    Kind kind() const { return kind_; }
    bool isSystem() const { return kind_ == Kind::system; }
    // Meaningful for `gui` only; 0 for `system`.
    std::uint32_t uid() const { return uid_; }

    // As launchctl takes it: "gui/501" or "system".
    std::string name() const;

    bool operator==(const LaunchDomain&) const = default;

private:
    LaunchDomain(Kind kind, std::uint32_t uid) : kind_(kind), uid_(uid) {}

    Kind kind_ = Kind::system;
    std::uint32_t uid_ = 0;
};

void to_json(nlohmann::json& json, const LaunchDomain& domain);
// Throws nlohmann::json errors: not exactly one of "gui" and "system", a missing or invalid "uid".
void from_json(const nlohmann::json& json, LaunchDomain& domain);

} // namespace kestrane

template <> struct std::hash<kestrane::LaunchDomain> {
    std::size_t operator()(const kestrane::LaunchDomain& domain) const noexcept;
};
