#pragma once

#include "engine/startup/LaunchItem.h"
#include "engine/startup/LaunchctlRefusal.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kestrane {

// The labels of macOS's own launchd jobs, read from the system's launchd folders; the engine
// never passes them to launchctl. While the list is incomplete no label passes at all.
// A snapshot value: read it once per scan or verification and pass it along.
class ProtectedLabels {
public:
    struct Folder {
        // Relative to the system root, without a leading "/".
        std::string path;
        // At the running system's root a missing required folder makes the list incomplete.
        bool required;
    };
    // The nine folders in reading order.
    static const std::vector<Folder>& folders();

    static ProtectedLabels complete(std::unordered_set<std::string> lowercasedLabels);
    // `detail`: the path that could not be read followed by " ließ sich nicht lesen".
    static ProtectedLabels incomplete(std::string detail);

    // Blocking; never fails otherwise than by answering incomplete. The root is the running
    // system's root when its canonical form is "/"; only there missing folders can matter.
    static ProtectedLabels read(const std::filesystem::path& systemRoot);
    // As read(), judging missing folders as at the running system's root or not as told.
    static ProtectedLabels read(const std::filesystem::path& systemRoot, bool isRunningSystemRoot);

    bool isComplete() const { return !detail_; }
    // Lower-cased labels; empty while incomplete.
    const std::unordered_set<std::string>& labels() const { return labels_; }
    // Set exactly while incomplete.
    const std::optional<std::string>& incompleteDetail() const { return detail_; }

    // For a whole item, first match wins: unreadable, notAddressable, incomplete, macOS.
    std::optional<LaunchctlRefusal> refusal(const LaunchItem& item) const;
    // The same checks for a bare label (an item that could be read): notAddressable,
    // incomplete, macOS.
    std::optional<LaunchctlRefusal> refusal(std::string_view label) const;
    bool passes(const LaunchItem& item) const { return !refusal(item); }

    bool operator==(const ProtectedLabels&) const = default;

private:
    ProtectedLabels(std::unordered_set<std::string> labels, std::optional<std::string> detail)
        : labels_(std::move(labels)), detail_(std::move(detail)) {}

    std::unordered_set<std::string> labels_;
    std::optional<std::string> detail_;
};

} // namespace kestrane
