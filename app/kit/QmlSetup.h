#pragma once

class QQmlEngine;

namespace kestrane::ui {

// Readies an engine for the app's views: the statically linked modules live in the resources,
// below the import path added here. The app and the view tests use the same setup.
void prepareQmlEngine(QQmlEngine& engine);

} // namespace kestrane::ui
