/*
 * Turns GNOME's animation switch, read through gsettings, into a wish for less motion; the
 * read-ahead asks with the same tool, key and limit.
 */
#include "app/platform/DesktopMotion.h"

#include "app/platform/GnomeSettings.h"

namespace kestrane {

namespace {

constexpr const char* animationsKey = "enable-animations";

} // namespace

std::optional<bool> DesktopMotion::reducesMotion() {
    return gnomeReducesMotion(GnomeSettings::tool, GnomeSettings::answerLimit);
}

void DesktopMotion::readAhead() {
    GnomeSettings::readAhead(GnomeSettings::tool, animationsKey, GnomeSettings::answerLimit);
}

std::optional<bool> DesktopMotion::gnomeReducesMotion(const std::filesystem::path& gsettings,
                                                      std::chrono::duration<double> limit) {
    const auto answer = GnomeSettings::interfaceValue(gsettings, animationsKey, limit);
    // The sense flips: "true" means animations run, so motion is not reduced. An empty answer
    // equals neither text and falls through to none.
    if (answer == "true") return false;
    if (answer == "false") return true;
    return std::nullopt;
}

} // namespace kestrane
