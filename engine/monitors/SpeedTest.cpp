#include "engine/monitors/SpeedTest.h"

#include "engine/foundation/ByteCount.h"
#include "engine/foundation/CleanupResult.h"
#include "engine/monitors/MacHealth.h"
#include "platform/SystemProbe.h"
#include "platform/UncachedFile.h"
#include "platform/Uuid.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <string_view>
#include <system_error>

namespace kestrane {

SpeedTestError SpeedTestError::notEnoughSpace(std::int64_t needed, std::int64_t free) {
    return {Kind::notEnoughSpace,
            "Für den Test müssen " + formattedBytes(needed) + " frei sein, frei sind " +
                formattedBytes(free) + ".",
            needed,
            free,
            {}};
}

SpeedTestError SpeedTestError::failed(const std::string& reason) {
    return {Kind::failed, "Der Test ist fehlgeschlagen: " + reason, 0, 0, reason};
}

SpeedTestError SpeedTestError::cancelled() {
    return {Kind::cancelled, "Der Test wurde abgebrochen.", 0, 0, {}};
}

namespace {

using Clock = std::chrono::steady_clock;

// Removes the test file when the test leaves, however it leaves, once the file is known to be
// its own: a name that was taken before is never removed.
class OwnFile {
public:
    explicit OwnFile(std::filesystem::path path) : path_(std::move(path)) {}
    ~OwnFile() {
        if (!owned_) return;
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    OwnFile(const OwnFile&) = delete;
    OwnFile& operator=(const OwnFile&) = delete;
    void own() { owned_ = true; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    bool owned_ = false;
};

SpeedTestError failure(int error) {
    return SpeedTestError::failed(std::strerror(error));
}

double perSecond(std::int64_t bytes, Clock::duration took) {
    return static_cast<double>(bytes) / std::max(std::chrono::duration<double>(took).count(), 0.000001);
}

constexpr std::string_view testFilePrefix = "Kestrane-SpeedTest-";
constexpr std::string_view testFileSuffix = ".tmp";

// The very form of a name speedTest() gives its file: the prefix, an id of CleanupResult::makeId()
// and the suffix. A file the user named alike is never taken for a left one.
bool isTestFileName(std::string_view name) {
    if (!name.starts_with(testFilePrefix) || !name.ends_with(testFileSuffix)) return false;
    const std::string_view id =
        name.substr(testFilePrefix.size(), name.size() - testFilePrefix.size() - testFileSuffix.size());
    // The id's own upper case: a lower-case one was never made here.
    return Uuid::isText(id) &&
           std::none_of(id.begin(), id.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

} // namespace

std::size_t MacHealth::removeLeftoverSpeedTests(const std::filesystem::path& folder) {
    return UncachedFile::removeLeftovers(folder, isTestFileName);
}

SpeedTestResult MacHealth::speedTest(const std::filesystem::path& folder, std::int64_t bytes,
                                     std::int64_t reserve, std::size_t block, std::stop_token stop) {
    return speedTest(folder,
                     std::string(testFilePrefix) + CleanupResult::makeId() + std::string(testFileSuffix),
                     bytes, reserve, block, std::move(stop));
}

SpeedTestResult MacHealth::speedTest(const std::filesystem::path& folder, const std::string& name,
                                     std::int64_t bytes, std::int64_t reserve, std::size_t block,
                                     std::stop_token stop) {
    bytes = std::max<std::int64_t>(bytes, 0);
    block = std::max<std::size_t>(block, 1);
    // A killed test's gigabyte is given back before the free space is judged.
    removeLeftoverSpeedTests(folder);
    const auto disk = SystemProbe::disk(folder);
    const std::int64_t free = disk ? disk->available : 0;
    const std::int64_t needed = bytes > std::numeric_limits<std::int64_t>::max() - reserve
                                    ? std::numeric_limits<std::int64_t>::max()
                                    : bytes + reserve;
    // Memory is not what the test measures: a folder there would report its speed as the disk's, and
    // no amount of free space there would make it one.
    if (UncachedFile::isInMemory(folder))
        throw SpeedTestError::failed("Der Ordner liegt im Arbeitsspeicher, nicht auf einem Laufwerk.");
    if (free < needed) throw SpeedTestError::notEnoughSpace(needed, free);

    OwnFile file(folder / name);
    UncachedFile::Buffer buffer(block);
    buffer.randomize();

    const auto total = static_cast<std::uint64_t>(bytes);
    const auto step = [&](std::uint64_t done) {
        return static_cast<std::size_t>(std::min<std::uint64_t>(block, total - done));
    };

    Clock::duration writing{};
    // Open, and so locked, until the test has read its file back: another test's sweep leaves it.
    UncachedFile out = UncachedFile::create(file.path());
    if (!out.isOpen()) throw failure(out.openError());
    file.own();
    {
        const auto start = Clock::now();
        for (std::uint64_t written = 0; written < total;) {
            if (stop.stop_requested()) throw SpeedTestError::cancelled();
            if (const int error = out.write(buffer.data(), step(written))) throw failure(error);
            written += step(written);
        }
        // A failed flush leaves the speed of the cache, not the device's: no result from it.
        if (const int error = out.flush()) throw failure(error);
        writing = Clock::now() - start;
    }

    Clock::duration reading{};
    {
        UncachedFile in = UncachedFile::openForReading(file.path());
        if (!in.isOpen()) throw failure(in.openError());
        const auto start = Clock::now();
        for (std::uint64_t read = 0; read < total;) {
            if (stop.stop_requested()) throw SpeedTestError::cancelled();
            const ssize_t n = in.read(buffer.data(), step(read));
            if (n < 0) throw failure(errno);
            if (n == 0) throw SpeedTestError::failed("EOF");
            read += static_cast<std::uint64_t>(n);
        }
        reading = Clock::now() - start;
    }
    if (const int error = out.close()) throw failure(error);
    if (bytes == 0) return {0, 0.0, 0.0};
    return {bytes, perSecond(bytes, writing), perSecond(bytes, reading)};
}

} // namespace kestrane
