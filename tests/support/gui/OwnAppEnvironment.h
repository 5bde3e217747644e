#pragma once

#include <QProcessEnvironment>
#include <filesystem>

namespace kestrane::testing {

// The environment of a real app a test starts: the test's own environment with `home` as its
// home, its XDG folders inside it (made here), its runtime folder `runtime` (mode 0700) and motion
// held still, so a sanitizer build on a busy machine draws only what changes, and the notch island's
// first question already answered with no.
QProcessEnvironment ownAppEnvironment(const std::filesystem::path& home,
                                      const std::filesystem::path& runtime);

} // namespace kestrane::testing
