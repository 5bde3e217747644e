/*
 * Turns a refusal into its German text and its hash. The unreadable kind passes the item's own
 * error through unchanged, incomplete sets its detail in brackets, and the other two use fixed
 * sentences.
 */
#include "engine/startup/LaunchctlRefusal.h"

#include "engine/foundation/HashMix.h"

namespace kestrane {

std::string LaunchctlRefusal::message() const {
    switch (kind) {
    case Kind::unreadable:
        return text;
    case Kind::incomplete:
        return "Die Dienste von macOS ließen sich nicht vollständig lesen (" + text +
               "); Kestrane übergibt deshalb kein Label an launchctl.";
    case Kind::notAddressable:
        return "Dieses Label übergibt Kestrane nicht an launchctl.";
    case Kind::macOS:
        return "Dieses Label gehört zu einem Dienst von macOS. Kestrane übergibt es nie an launchctl.";
    }
    return text;
}

} // namespace kestrane

// Kind and text are both mixed in, matching the defaulted equality, so two kinds with empty text
// still feed different input.
std::size_t
std::hash<kestrane::LaunchctlRefusal>::operator()(const kestrane::LaunchctlRefusal& refusal) const noexcept {
    kestrane::HashMix mix;
    mix.add(static_cast<std::size_t>(refusal.kind));
    mix.add(std::hash<std::string>{}(refusal.text));
    return mix.value();
}
