#pragma once

#include <cstdint>

namespace kestrane {

// Whether a file's content lives only in a cloud service and would be fetched when read. No file
// system here evicts content that way, so the answer is always no; callers take the test as a
// parameter, so a substitute can mark files dataless.
struct DatalessFiles {
    static bool isDataless(std::uint64_t /*device*/, std::uint64_t /*inode*/) noexcept { return false; }
};

} // namespace kestrane
