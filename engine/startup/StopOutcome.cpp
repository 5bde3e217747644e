/*
 * Hashes a stop outcome from its kind and, for a refusal, its message.
 */
#include "engine/startup/StopOutcome.h"

#include "engine/foundation/HashMix.h"

std::size_t
std::hash<kestrane::StopOutcome>::operator()(const kestrane::StopOutcome& outcome) const noexcept {
    kestrane::HashMix mix;
    mix.add(static_cast<std::size_t>(outcome.kind));
    // Other kinds carry no message when made by the factories.
    if (outcome.kind == kestrane::StopOutcome::Kind::refused)
        mix.add(std::hash<std::string>{}(outcome.message));
    return mix.value();
}
