#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane {

// Where an update verdict comes from; the raw text is also the display text.
enum class UpdateSource { sparkle, appStore, homebrew };

inline constexpr std::array<UpdateSource, 3> allUpdateSources{UpdateSource::sparkle, UpdateSource::appStore,
                                                              UpdateSource::homebrew};

std::string toString(UpdateSource source);
// Exactly one of the three display texts; anything else is no source.
std::optional<UpdateSource> updateSourceFromString(std::string_view text);

} // namespace kestrane
