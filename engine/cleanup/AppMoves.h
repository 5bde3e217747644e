#pragma once

#include "engine/cleanup/FinderTrash.h"
#include "engine/foundation/ScanItem.h"
#include "engine/foundation/TrashPlacement.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kestrane {

class ScanContext;

// The ways the removal routine gets an app bundle into the Trash: the cleaner's ordinary move,
// the same move after the privileged helper handed the bundle to the current user, and asking
// Finder. Nothing here throws; every outcome is a value.
class AppMoves {
public:
    // The outcome of moving the app of an uninstall first.
    struct AppMove {
        enum class Kind { moved, refusal, gone };
        Kind kind = Kind::gone;
        // `moved`: the Trash place, when the move recorded one.
        std::optional<TrashPlacement> placement;
        // `refusal`: why the bundle stays installed, for the user.
        std::string refusal;
        // The helper gave the bundle to this user but it stayed installed, and its former owner
        // could not be given it back: the German message that says so.
        std::optional<std::string> ownerNote;

        static AppMove moved(std::optional<TrashPlacement> placement) {
            return {Kind::moved, std::move(placement), {}, {}};
        }
        static AppMove refused(std::string text, std::optional<std::string> ownerNote = std::nullopt) {
            return {Kind::refusal, {}, std::move(text), std::move(ownerNote)};
        }
        static AppMove gone() { return {Kind::gone, {}, {}, {}}; }

        bool operator==(const AppMove&) const = default;
    };

    // What the helper route achieved.
    struct HelperMove {
        // Present when the bundle was handed to the user and then moved to the Trash (with its
        // Trash place when the move recorded one); absent when the helper was not used or did
        // not lead to a move.
        std::optional<std::optional<TrashPlacement>> moved;
        // The helper made this user the bundle's owner, yet the bundle is still in place. Its
        // former owner cannot be given it back from here (the helper hands bundles only to the
        // caller), so the caller reports it unless another way still moves the app.
        bool ownerLeftChanged = false;
        // The owner before the change, when it could be read.
        std::optional<std::uint32_t> formerOwner;

        bool operator==(const HelperMove&) const = default;
    };

    AppMoves() = delete;

    // The cleaner's move; then the helper; then Finder. `name` is the app's display name.
    static AppMove moveAppFirst(const ScanContext& context, const ScanItem& item, const std::string& name);

    // Only for a bundle owned by another account (or whenever the context has a substitute
    // service): asks the helper to hand it to this process's user and moves it again.
    static HelperMove moveAppThroughHelper(const ScanContext& context, const ScanItem& item);

    // Refuses what the home-side policy protects and an app that is no longer the entry its listing
    // met; otherwise asks Finder through the context.
    static FinderTrash::Outcome trashThroughFinder(const ScanContext& context, const ScanItem& item,
                                                   const std::string& name);

    // The command text the helper rebuilds for handing `path` to `uid`.
    static std::string ownershipCommand(const std::string& path, std::uint32_t uid);

    // The message for a bundle the helper handed to this user that nevertheless stayed in place.
    static std::string ownerLeftChangedNote(const std::string& name,
                                            std::optional<std::uint32_t> formerOwner);
};

} // namespace kestrane
