#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace kestrane {

// What Finder answered when asked to move an item to the Trash (FinderTrash); apart, so that a
// record holding the ask function needs nothing else of the Finder request.
struct FinderReply {
    enum class Kind { moved, error, notMoved, noAnswer };
    Kind kind = Kind::noAnswer;
    // For `moved`: the item's path in the Trash.
    std::string path;
    // For `error`: the AppleScript or Apple-event error number, -1 for a local failure.
    std::int64_t number = 0;
    // For `error`: its message.
    std::string message;

    static FinderReply moved(std::string path) { return {Kind::moved, std::move(path), 0, {}}; }
    static FinderReply error(std::int64_t number, std::string message) {
        return {Kind::error, {}, number, std::move(message)};
    }
    // Finder ran the delete but gave back no item.
    static FinderReply notMoved() { return {Kind::notMoved, {}, 0, {}}; }
    // osascript exited with a non-zero status, ran into its time limit or was cancelled.
    static FinderReply noAnswer() { return {Kind::noAnswer, {}, 0, {}}; }
    bool operator==(const FinderReply&) const = default;
};

} // namespace kestrane
