#pragma once

#include "engine/foundation/SystemSafetyPolicy.h"
#include "platform/FileStatus.h"
#include "platform/HeldFolder.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace kestrane {

class LeftoverFinder;

// One listing of every folder the leftover search reads, indexed by the keys its rules compare
// (lower-cased names and stems, the pieces of names, compacted names), so that the searches of
// many apps share one read of a large Library and each of them looks up its candidates instead
// of going through every entry again.
//
// A folder is listed the way the search lists it: opened below its base one real folder at a
// time, never through a link, and read on its descriptor. Before a search uses a listing it
// opens the folder again the same way; when that reaches another folder or one changed since
// (device, inode, size, change times), it lists the folder anew, so a search over a snapshot finds
// exactly what a search of its own would find at that moment. Immutable once taken: any number
// of searches may share it on any threads.
class LeftoverSnapshot {
    // A folder as it was listed: device, inode, size and its modification and change times.
    using Identity = FileStamp;
    struct Checks;

public:
    using Path = std::filesystem::path;

    // What a rule may be looking for; an entry that could satisfy one of the wishes is a
    // candidate. Every wish is a necessary condition of its rule, so the candidates are a
    // superset of the rule's finds and the rule itself still decides.
    struct Wanted {
        bool everything = false;
        std::vector<std::string> prefixes;     // the lower-cased name starts with
        std::vector<std::string> stemPrefixes; // the lower-cased stem starts with
        // The lower-cased name contains the (dotted) text.
        std::vector<std::string> containing;
        // Each of these lower-cased pieces is a piece of the name (between dots, or a word or
        // name part of its stem).
        std::vector<std::vector<std::string>> pieces;
        std::vector<std::string> compacted; // the compacted name equals
    };

    // A folder of the search: `relative` below `base` ("" for the base itself).
    struct Place {
        Path base;
        std::string relative;
        Path folder() const { return relative.empty() ? base : base / relative; }
        // By the written paths: every search looks its places up several times, and the places
        // are built the same way on both sides, so comparing them part by part buys nothing.
        bool operator<(const Place& other) const {
            return std::tie(base.native(), relative) < std::tie(other.base.native(), other.relative);
        }
    };

    LeftoverSnapshot() = default;

    // Lists every folder the finder's searches read once; stops early (with fewer folders) when
    // asked to.
    static LeftoverSnapshot take(const LeftoverFinder& finder, std::stop_token stop = {});

    // The entries of the place, hidden ones included, in listing order; nothing when it cannot be
    // opened as a real folder below its base.
    static std::vector<Path> children(const Place& place);

    // The same listing with every folder checked against the disk now, as a search checks it
    // when it first reads the folder: searches that start right after this share the one check
    // instead of each opening every folder again. A folder changed since the listing is listed
    // anew here, once for all of them.
    LeftoverSnapshot checked() const;

    // One search's use of a snapshot (or of none: then every entry, listed now). Gives the
    // entries of a place that may be wanted, in listing order: from the snapshot while the folder
    // is the one listed and unchanged, else from a listing of its own. Each folder is checked
    // once, when the search first reads it (or once for all searches by checked()), so one search
    // sees one state of it.
    class Use {
    public:
        explicit Use(const LeftoverSnapshot* snapshot);
        std::vector<Path> entries(const Place& place, const Wanted& wanted);

    private:
        friend class LeftoverSnapshot;
        std::optional<Identity> identityOf(const Place& place);
        // Whether the snapshot's folder is current, checked once per place.
        bool isCurrent(const Place& place, const std::optional<Identity>& listed);

        const LeftoverSnapshot* snapshot_;
        // The bases this search opened, each once (absent: it could not be opened).
        std::map<Path, std::optional<HeldFolder>> bases_;
        // This search's own checks, or the snapshot's shared ones.
        std::shared_ptr<Checks> own_;
        const Checks* checks_ = nullptr;
    };

    std::size_t folderCount() const { return folders_ ? folders_->size() : 0; }

    // The uninstaller's system policy over the system root the snapshot was taken for, resolved
    // once so the searches sharing the snapshot do not each resolve its roots again; nullptr for
    // another root or an empty snapshot.
    const SystemSafetyPolicy* systemPolicy(const Path& systemRoot) const {
        return systemPolicy_ && systemRoot_ == systemRoot ? &*systemPolicy_ : nullptr;
    }

    // Every place a search reads before it knows the app (the Library's folders, the user
    // folders, Downloads and the system's folders).
    static std::vector<Place> places(const LeftoverFinder& finder);

private:
    struct Listing {
        std::optional<Identity> identity; // none when the folder could not be opened
        std::vector<std::string> names;
    };
    // A key of an entry: where it lies in its folder's text, and the entry's index.
    struct Key {
        std::size_t offset = 0;
        std::uint32_t length = 0;
        std::uint32_t entry = 0;
    };
    // Each index is sorted by key, then by entry, so the entries under a key (or a prefix) lie
    // side by side; the keys are slices of one text, not strings of their own: a large Library
    // holds tens of thousands of names, and a node and a string per key cost more than the rest.
    struct Folder {
        Listing listing;
        std::string text;           // every entry's lowered name, lowered stem and compacted name
        std::vector<Key> lowered;   // the lowered names
        std::vector<Key> stems;     // the lowered stems
        std::vector<Key> pieces;    // each distinct piece of an entry once
        std::vector<Key> compacted; // the compacted names

        std::string_view keyOf(const Key& key) const {
            return std::string_view(text).substr(key.offset, key.length);
        }
        // The keys equal to `wanted`, or starting with it.
        std::span<const Key> equal(const std::vector<Key>& index, std::string_view wanted) const;
        std::span<const Key> prefixed(const std::vector<Key>& index, std::string_view wanted) const;
    };

    static Listing list(const Place& place);
    static std::optional<Identity> identityOf(const HeldFolder& folder);
    static std::optional<Identity> identityOf(const Place& place);
    static Folder indexed(Listing listing);
    static std::vector<std::uint32_t> candidates(const Folder& folder, const Wanted& wanted);
    std::vector<Path> found(const Place& place, const Folder& folder, const Wanted& wanted) const;

    // Per place: whether the snapshot's folder is current, else the listing made instead.
    struct Checks {
        std::map<Place, bool> current;
        std::map<Place, std::vector<Path>> listed;
    };

    // Shared by the checked copies: the names are read and indexed once.
    std::shared_ptr<const std::map<Place, Folder>> folders_;
    std::shared_ptr<const Checks> checks_;
    Path systemRoot_;
    std::optional<SystemSafetyPolicy> systemPolicy_;
};

} // namespace kestrane
