#pragma once

namespace kestrane::testing {

// Marks the process as a test process and gives it its own home, XDG folders and runtime folder,
// so nothing a test does lands in the machine's home or meets another test's state.
void prepareTestProcess();

} // namespace kestrane::testing
