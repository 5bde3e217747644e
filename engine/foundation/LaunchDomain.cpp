/*
 * Converts a launchd domain to its launchctl name, to and from JSON, and to a hash. The JSON form
 * holds one key for the kind, and the uid appears in the GUI form alone. Decoding finds the key
 * first, because it decides whether a uid is read.
 */
#include "engine/foundation/LaunchDomain.h"

#include "engine/foundation/HashMix.h"
#include "shared/suitefiles/JsonText.h"

#include <nlohmann/json.hpp>

namespace kestrane {

std::string LaunchDomain::name() const {
    return kind_ == Kind::system ? std::string("system") : "gui/" + std::to_string(uid_);
}

void to_json(nlohmann::json& json, const LaunchDomain& domain) {
    if (domain.isSystem())
        json = JsonText::Wire::caseObject("system", nlohmann::json::object());
    else
        json = JsonText::Wire::caseObject("gui", nlohmann::json{{"uid", domain.uid()}});
}

void from_json(const nlohmann::json& json, LaunchDomain& domain) {
    const std::string key = JsonText::Wire::caseKey(json, {"gui", "system"});
    const nlohmann::json& payload = JsonText::Wire::payload(json, key);
    // Assigned last, so a decode that throws leaves `domain` unchanged.
    domain =
        key == "system" ? LaunchDomain::system() : LaunchDomain::gui(JsonText::Wire::uint32(payload, "uid"));
}

} // namespace kestrane

std::size_t
std::hash<kestrane::LaunchDomain>::operator()(const kestrane::LaunchDomain& domain) const noexcept {
    kestrane::HashMix mix;
    if (domain.isSystem()) {
        mix.add(1);
    } else {
        // The kind goes in first to tell the GUI domain of uid 0 from the system domain, which
        // also stores uid 0.
        mix.add(0);
        mix.add(domain.uid());
    }
    return mix.value();
}
