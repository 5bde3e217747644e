#pragma once

#include "engine/cleanup/FinderReply.h"
#include "engine/foundation/ToolCommand.h"
#include "engine/foundation/ToolProcess.h"
#include "engine/foundation/TrashPlacement.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// The last way to move an app bundle to the Trash: asking Finder through an AppleScript run by
// osascript. Whether the item really went to the Trash is decided from the file system (device
// and inode before and after), never from Finder's answer alone. Where there is no Finder, the
// start of osascript fails and the move ends as a plain refusal.
class FinderTrash {
public:
    // What Finder answered.
    using Reply = FinderReply;

    // What the move achieved.
    struct Outcome {
        enum class Kind { moved, failed, cancelled };
        Kind kind = Kind::failed;
        // For `moved`: where the item lies in the Trash; its identity is the one from before the move.
        TrashPlacement placement;
        // For `failed`: why, in German.
        std::string message;

        static Outcome moved(TrashPlacement placement) { return {Kind::moved, std::move(placement), {}}; }
        static Outcome failed(std::string message) { return {Kind::failed, {}, std::move(message)}; }
        // The user cancelled, or Finder left the item in place without an error.
        static Outcome cancelled() { return {Kind::cancelled, {}, {}}; }
        bool operator==(const Outcome&) const = default;
    };

    // Asks Finder to move one item; callable from any thread. May wait for the user for an hour.
    using Ask = std::function<Reply(const std::filesystem::path&, std::stop_token)>;
    // Runs a prepared tool with a time limit.
    using Runner =
        std::function<ToolProcess::Result(const ToolCommand&, ToolProcess::Seconds, std::stop_token)>;

    // The points where the Finder request reaches the system; the defaults are the live ones.
    struct Tools {
        std::function<bool()> mayRunForReal = &FinderTrash::liveMayRunForReal;
        Runner run = &FinderTrash::runTool;
    };

    static constexpr std::string_view osascript = "/usr/bin/osascript";
    // The script's Apple-event timeout, and the runner's limit: one minute more.
    static constexpr int appleEventTimeoutSeconds = 3600;
    static constexpr std::chrono::seconds limit{appleEventTimeoutSeconds + 60};
    // Error numbers Finder answers with.
    static constexpr std::int64_t userCancelled = -128;
    static constexpr std::int64_t notPermitted = -1743;
    static constexpr std::int64_t eventTimedOut = -1712;

    // The AppleScript, one entry per line (17 lines). The item's path is never part of it: it
    // reaches the script as its first argument.
    static const std::vector<std::string>& script();

    // The osascript run for one item: "-e" and a line for every line of the script, then the
    // item's path as the last argument. Marked system-changing, so a test process never runs it.
    static ToolCommand command(const std::filesystem::path& item);

    // Whether Finder can be asked here: the script runner is installed.
    static bool isReachable();
    // The live ask function: runs the script for one item.
    static Reply askFinder(const std::filesystem::path& item, std::stop_token stop);
    // The same over other tools. A test process, a path that is not absolute and a path that is
    // not valid UTF-8 answer `error` -1 without starting anything.
    static Reply ask(const std::filesystem::path& item, const Tools& tools, std::stop_token stop = {});

    // Reads the script's answer ("moved\tPATH", "notmoved", "error\tNUMBER\tMESSAGE").
    static Reply parse(std::string_view output);

    // Moves the item through `ask` and judges the move by the item's identity. Never throws.
    static Outcome move(const std::filesystem::path& item, std::string_view name, const Ask& ask,
                        std::stop_token stop = {});

    // Whether a cancelled Finder move can leave a system extension running until the next restart:
    // so on macOS 26 and later. This system is not macOS, so never.
    static bool restartAfterCancel();
    static std::string cancelMessage(std::string_view name, bool restartAfterCancel);

    // The German text for a reply that did not move the item.
    static std::string reason(const Reply& reply, std::string_view name);

    // Whether a path lies in a Trash folder: a component ".Trash" or ".Trashes", or (the desktop
    // Trash here) ".Trash-UID", or below the home trash's items folder. Judged lexically.
    static bool isInTrash(const std::filesystem::path& path);

private:
    static bool liveMayRunForReal();
    static ToolProcess::Result runTool(const ToolCommand& command, ToolProcess::Seconds limit,
                                       std::stop_token stop);
};

} // namespace kestrane
