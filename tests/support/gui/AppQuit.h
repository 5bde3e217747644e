#pragma once

#include <QProcess>

namespace kestrane::testing {

// Quits a real app the test started as a person does, with the app's own keys (Ctrl+Q in each of
// its windows), so its whole teardown runs; ends it otherwise. Answers whether the keys quit it.
bool quitWithItsKeys(QProcess& app);

// Fails the test when the app's views reported a QML problem on its error output.
void expectCleanViews(QProcess& app);

} // namespace kestrane::testing
