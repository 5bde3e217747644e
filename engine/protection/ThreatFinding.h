#pragma once

#include "engine/foundation/SafetyPolicy.h"
#include "engine/foundation/ScanItem.h"
#include "engine/protection/YaraRules.h"
#include "engine/startup/LaunchItem.h"
#include "engine/startup/ProtectedLabels.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kestrane {

// One thing the malware scan found about one file: a rule match or a program that launch items
// start from a suspicious place (threats), or a launch item's program that is unsigned or hidden
// (hints). Values only; nothing here touches the disk.
struct ThreatFinding {
    struct Signature {
        std::vector<YaraMatch> matches; // in the library's order
        bool operator==(const Signature&) const = default;
    };
    struct SuspiciousPersistence {
        std::string reason;
        bool operator==(const SuspiciousPersistence&) const = default;
    };
    struct UnsignedLaunchItem {
        bool operator==(const UnsignedLaunchItem&) const = default;
    };
    struct HiddenLaunchItem {
        bool operator==(const HiddenLaunchItem&) const = default;
    };
    using Kind = std::variant<Signature, SuspiciousPersistence, UnsignedLaunchItem, HiddenLaunchItem>;

    // The scanned file for a match, the started program for a launch-item finding.
    std::filesystem::path url;
    Kind kind;
    // The launch items whose program this file is; may be empty.
    std::vector<LaunchItem> launchItems;
    // The file and its folder as the scan met them, where it read the file; a removal acts only on
    // that very file. Not part of the equality: the same finding met twice is one finding.
    std::optional<ItemIdentity> identity;
    // The outermost app around the file and the folder it lies in, as the scan's walk met them on
    // its way to the file; none where the walk went through no app. Not part of the equality.
    std::optional<ItemIdentity> appIdentity;

    // Rule matches and suspicious persistence; not the two launch-item hints.
    bool isThreat() const;
    // The path, "|", then the kind with its payload: different for different findings of a file.
    std::string id() const;
    // A hint has none. A threat: the outermost app around the file (else the file itself), then
    // each launch item's property list, each once.
    std::vector<std::filesystem::path> removalTargets() const;

    // The outermost app bundle (a component ending in ".app" in any case, kept as written) that
    // contains the path; nothing when there is none or the path is itself that bundle.
    static std::optional<std::filesystem::path> outermostApp(const std::filesystem::path& file);

    friend bool operator==(const ThreatFinding& a, const ThreatFinding& b) {
        return a.url == b.url && a.kind == b.kind && a.launchItems == b.launchItems;
    }
};

// The findings about one file, rule matches first.
struct ThreatGroup {
    std::filesystem::path url;
    std::vector<ThreatFinding> findings;

    // What a removal does: `removable` to the Trash, `manual` left to the user (the policy refuses
    // them), `stopped` the launch jobs stopped with it (their property list is removable and the
    // protected labels let them through).
    struct RemovalPlan {
        std::vector<std::filesystem::path> removable;
        std::vector<std::filesystem::path> manual;
        std::vector<LaunchItem> stopped;
        // The identity the scan met for each removable target: a scanned file itself, the app the
        // walk went through to it, a launch item's property list (that entry alone, no folder).
        std::map<std::filesystem::path, ItemIdentity> identities;
        bool operator==(const RemovalPlan&) const = default;
    };

    // One group per file in the order the files first appear; in a group, rule matches first.
    static std::vector<ThreatGroup> grouping(const std::vector<ThreatFinding>& findings);

    bool isThreat() const;
    // Every finding's launch items once, by label, then by property-list path.
    std::vector<LaunchItem> launchItems() const;
    // "Gestartet von <label> (<scope>)", with ", Datei <name>" where one label of a scope comes
    // from several files.
    std::vector<std::string> startedBy() const;
    // Every finding's removal targets, each once, first occurrence first.
    std::vector<std::filesystem::path> removalTargets() const;
    std::vector<std::filesystem::path> removable(const SafetyPolicy& policy) const;
    RemovalPlan removalPlan(const SafetyPolicy& policy, const ProtectedLabels& protectedLabels) const;

    bool operator==(const ThreatGroup&) const = default;
};

} // namespace kestrane
