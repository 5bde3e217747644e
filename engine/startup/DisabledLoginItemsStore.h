#pragma once

#include "engine/startup/LoginItem.h"
#include "platform/Error.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// The login items the user switched off through Kestrane, so they can be switched on again: the
// JSON file "disabled-login-items.json" beside the clean-up history,
// {"items":[{"hidden":false,"name":"…","path":"…"}],"version":1}. Every operation reads the file
// again; the store holds nothing but its place. A list that cannot be read, or that a newer
// version wrote, is never changed; an unreadable one is moved aside only when the user asks.
class DisabledLoginItemsStore {
public:
    static constexpr int formatVersion = 1;
    static constexpr std::string_view fileName = "disabled-login-items.json";

    // Why the list cannot be used. what() is the German description.
    class Problem : public Error {
    public:
        enum class Kind { unreadable, newer };

        // The file exists but cannot be examined, read or understood.
        static Problem unreadable(std::string reason);
        // Written by a newer version of Kestrane.
        static Problem newer(long long version);

        Kind kind() const { return kind_; }
        // The reason of `unreadable`; empty for `newer`.
        const std::string& reason() const { return reason_; }
        // The version of `newer`; 0 for `unreadable`.
        long long version() const { return version_; }
        // Only an unreadable list may be moved aside; a newer one never is.
        bool canBeSetAside() const { return kind_ == Kind::unreadable; }

        bool operator==(const Problem& other) const {
            return kind_ == other.kind_ && reason_ == other.reason_ && version_ == other.version_;
        }

    private:
        Problem(Kind kind, std::string reason, long long version, const std::string& message)
            : Error(message), kind_(kind), reason_(std::move(reason)), version_(version) {}

        Kind kind_;
        std::string reason_;
        long long version_;
    };

    explicit DisabledLoginItemsStore(std::filesystem::path file) : file_(std::move(file)) {}

    const std::filesystem::path& file() const { return file_; }

    // The switched-off items in stored order; empty when there is no file. Throws Problem.
    std::vector<LoginItem> load() const;
    // Replaces the list with `items` (version 1, keys sorted), creating the folder when needed.
    // Loads first and throws its Problem, so an unusable list is never overwritten; a failure to
    // write is thrown as kestrane::Error.
    void save(const std::vector<LoginItem>& items) const;
    // Moves an unreadable list aside to "<name>.unreadable-<yyyy-MM-dd-HHmmss in local time>.json"
    // (then "-1" … "-99" before ".json"), never replacing anything, and answers where it went;
    // nothing when the list is readable. Throws the `newer` Problem unchanged, and `unreadable`
    // when the move fails.
    std::optional<std::filesystem::path> setAside(std::chrono::system_clock::time_point now) const;

private:
    std::filesystem::path file_;
};

} // namespace kestrane
