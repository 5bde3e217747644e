#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane {

class Processes;

// The keep-awake session that runs now, if any, as the desktop widgets read it.
struct KeepAwakeSnapshot {
    using Clock = std::chrono::system_clock;

    // One process, named by its pid and its start time (a later process reusing the pid
    // starts at another time).
    struct Holder {
        std::int32_t pid = 0;
        // Microseconds since boot. Not since 1970: the kernel's boot time moves whenever the wall
        // clock is stepped, and a live holder would then read as ended.
        std::int64_t start = 0;

        // This process; nothing when its start time cannot be read.
        static std::optional<Holder> current();
        // Whether the process named by (pid, start) still runs, in the process table given
        // (the live one by default).
        bool isRunning() const;
        bool isRunning(const Processes& processes) const;
        // A process's start time, the one reading the writer and the reader share; nothing for
        // pids below 1 or an unreadable process.
        static std::optional<std::int64_t> startTime(std::int32_t pid);
        static std::optional<std::int64_t> startTime(std::int32_t pid, const Processes& processes);

        bool operator==(const Holder&) const = default;
    };

    struct Session {
        Clock::time_point started;
        std::optional<Clock::time_point> end;
        std::optional<std::string> appName;
        bool frontmostOnly = false;
        bool keepsDisplayAwake = false;
        bool isHolding = false;
        std::optional<Holder> holder;

        bool operator==(const Session&) const = default;
    };

    std::optional<Session> session;

    static constexpr std::string_view fileName = "keep-awake.json";

    // The stored session when it is still live at `now`: it has not ended, and its holder still
    // runs or, for a session without a holder, it did not start before the last boot.
    std::optional<Session> running(Clock::time_point now, std::optional<Clock::time_point> bootedAt,
                                   const std::function<bool(const Holder&)>& holderRuns = {}) const;

    // Nothing on any problem with the file (missing, unreadable, too large, malformed), read as the
    // widget summary is, only from the user's own folder.
    static std::optional<KeepAwakeSnapshot> read(const std::filesystem::path& file);
    // Writes atomically; throws the writing error. Does not create the folder.
    void write(const std::filesystem::path& file) const;
    // The same for the file in a held folder of the suite, written in that very folder.
    void write(int folder) const;
    // Writes unless the file already holds this snapshot at whole-second precision.
    bool writeIfChanged(const std::filesystem::path& file) const;
    // This snapshot as it reads back from a file: its dates cut to whole seconds.
    KeepAwakeSnapshot storedForm() const;

    nlohmann::json toJson() const;
    // Throws JsonText::DecodeError.
    static KeepAwakeSnapshot fromJson(const nlohmann::json& json);
    static std::optional<KeepAwakeSnapshot> decode(std::string_view text);

    bool operator==(const KeepAwakeSnapshot&) const = default;
};

} // namespace kestrane
