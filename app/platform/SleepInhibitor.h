#pragma once

#include <QString>
#include <optional>

namespace kestrane::ui {

// A logind inhibitor lock that keeps the machine from sleeping when idle ("idle:sleep", mode
// "block"). It holds while its descriptor is open: releasing it, or the app ending in any way,
// gives it back.
class SleepInhibitor {
public:
    // The lock in the name of "Kestrane" for `why`; nothing when logind refuses or cannot be
    // reached. An empty address means the system bus.
    static std::optional<SleepInhibitor> take(const QString& why, const QString& busAddress = {});

    SleepInhibitor(SleepInhibitor&& other) noexcept;
    SleepInhibitor& operator=(SleepInhibitor&& other) noexcept;
    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;
    ~SleepInhibitor();

private:
    explicit SleepInhibitor(int fd) : fd_(fd) {}
    int fd_ = -1;
};

} // namespace kestrane::ui
