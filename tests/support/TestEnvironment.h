#pragma once

namespace kestrane::testing {

// Marks the process as a test process and gives it its own home, XDG folders and runtime folder,
// so nothing a test does lands in the machine's home or meets another test's state. Each test of
// the process then gets fresh ones of its own before it starts (several tests share one process
// where starting one costs much, as for the view tests), so no test sees what an earlier one left.
void prepareTestProcess();

} // namespace kestrane::testing
