#pragma once

#include "tests/support/gui/AccessibilityTree.h"

#include <QProcess>
#include <QRect>
#include <QString>
#include <filesystem>
#include <optional>

namespace kestrane::testing {

// Steers a started app from outside as a user does: with the pointer and the keyboard (xdotool).

// Starts the app in its own home and runtime folder (ownAppEnvironment), exposing itself on the
// accessibility bus; false when it did not start.
bool startOwnApp(QProcess& app, const QString& program, const std::filesystem::path& home,
                 const std::filesystem::path& runtime);

// Whether the app just started reaches the accessibility bus and comes to show `name` (its first
// area, a window's title) there; waits as long as a first frame may take, which for a sanitizer
// build on a busy machine is long.
bool firstFrameShows(const AccessibilityTree& tree, const QString& name);

// The smallest object on the screen with this name: a button or a menu's title rather than the
// window that carries the same name.
std::optional<QRect> smallestShowing(const AccessibilityTree& tree, const QString& name);
// Presses the pointer in the middle of the named object; false when it is not on the screen.
bool clickOn(const AccessibilityTree& tree, const QString& name);
// Presses the pointer in the middle of a box on the screen; false without a box.
bool clickAt(const std::optional<QRect>& box);
// Saves the whole screen, every window of the started app on it, as <build>/screenshots/<name>.png
// for a person to look at, once two grabs a tenth of a second apart agree (after a second at most).
void screenshotScreen(const QString& name);

} // namespace kestrane::testing
