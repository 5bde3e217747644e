/*
 * Maps update sources to their texts and back.
 */
#include "engine/updates/UpdateSource.h"

namespace kestrane {

std::string toString(UpdateSource source) {
    switch (source) {
    case UpdateSource::sparkle:
        return "Sparkle";
    case UpdateSource::appStore:
        return "App Store";
    case UpdateSource::homebrew:
        return "Homebrew";
    }
    return {};
}

std::optional<UpdateSource> updateSourceFromString(std::string_view text) {
    // Compares with toString() itself, so both directions stay in step; a source absent from
    // allUpdateSources would never be found.
    for (const UpdateSource source : allUpdateSources)
        if (toString(source) == text) return source;
    return std::nullopt;
}

} // namespace kestrane
