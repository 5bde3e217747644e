#pragma once

#include "tests/support/gui/AccessibilityTree.h"

#include <QProcess>
#include <QString>
#include <filesystem>

namespace kestrane::testing {

// Steers a started app from outside as a user does: with the pointer and the keyboard (xdotool).

// Starts the app in its own home and runtime folder (ownAppEnvironment), exposing itself on the
// accessibility bus; false when it did not start.
bool startOwnApp(QProcess& app, const QString& program, const std::filesystem::path& home,
                 const std::filesystem::path& runtime);

// Presses the pointer in the middle of the named object; false when it is not on the screen.
bool clickOn(const AccessibilityTree& tree, const QString& name);

// Quits the app with its own keys (Ctrl+Q in each of its visible windows), so its whole teardown
// runs. False when it did not end within a minute; it is then terminated.
bool quitWithKeys(QProcess& app);

} // namespace kestrane::testing
