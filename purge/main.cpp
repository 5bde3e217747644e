/*
 * Runs the purge tool on a backend that reports real free space but offers no recovery of its own.
 */
#include "platform/DiskSpaceRecovery.h"
#include "platform/Mounts.h"
#include "purge/PurgeTool.h"

#include <limits>

namespace {

using namespace kestrane;

// The system's recovery, where the system provides it; here it never does, so the tool ends at
// load() with its "missing" code.
class LiveBackend final : public PurgeBackend {
public:
    bool load() override { return DiskSpaceRecovery::available(); }
    std::optional<std::int64_t> available(const std::filesystem::path& volume) override {
        const auto space = Mounts::space(volume);
        if (!space) return std::nullopt;
        constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        // Dividing first keeps the product below from overflowing: with 4096-byte blocks, up to
        // 2251799813685247 of them pass. A block size of 0 skips the division and yields 0 bytes.
        if (space->blockSize != 0 && space->availableBlocks > largest / space->blockSize) return std::nullopt;
        return static_cast<std::int64_t>(space->availableBlocks * space->blockSize);
    }
    void start(const std::filesystem::path&, std::int64_t, std::optional<PurgeRun::Token>&,
               Completion completion) override {
        // Completes on the calling thread before returning, and leaves the token unset.
        completion(0, std::string("CSDiskSpaceStartRecovery cannot be called on this system"));
    }
    void cancel(const PurgeRun::Token&) override {}
};

} // namespace

int main(int argc, char** argv) {
    LiveBackend backend;
    kestrane::runPurgeTool(argc, argv, backend);
}
