#pragma once

#include "engine/foundation/JobExpectation.h"
#include "engine/foundation/PluginItem.h"
#include "engine/startup/AppExtension.h"
#include "engine/startup/DisabledLoginItemsStore.h"
#include "engine/startup/JobOwnership.h"
#include "engine/startup/LaunchItem.h"
#include "engine/startup/LaunchctlRefusal.h"
#include "engine/startup/LoginItem.h"
#include "engine/startup/PromisedStop.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrane {

class ExtensionSystem;
class ProtectedLabels;

// Everything the extensions page lists, built in one pass; an empty scan before the first load.
struct ExtensionsScan {
    // One login item: one the session starts (enabled) or one the user switched off.
    struct LoginEntry {
        LoginItem item;
        bool isEnabled = true;

        // Stable across scans: "on:" or "off:", then the path; without one "#<list id> <name>";
        // with neither the name.
        std::string id() const;

        bool operator==(const LoginEntry&) const = default;
    };

    // One launch agent or daemon with what launchd says about it.
    struct BackgroundEntry {
        LaunchItem item;
        // launchd's override for the label: true when switched off, false when on or not listed;
        // absent when the overrides were not read.
        std::optional<bool> isDisabled;
        JobOwnership ownership;
        // Another readable property list defines the same label in the same domain.
        bool isDuplicate = false;
        // Why the label is never passed to launchctl; absent when it may be.
        std::optional<LaunchctlRefusal> refusal;
        // What launchd must still show before a switch may run.
        std::optional<JobExpectation> expectation;

        BackgroundEntry(LaunchItem item, std::optional<bool> isDisabled, JobOwnership ownership,
                        bool isDuplicate, const ProtectedLabels& protectedLabels,
                        std::optional<JobExpectation> expectation);

        const std::filesystem::path& id() const { return item.url; }
        // Whether the page offers a switch: no refusal, no session problem, no duplicate, the
        // override known, and launchd runs the label from this file or not at all.
        bool canSwitch() const;
        // Removing the row stops the running job.
        bool stopsJob() const;
        // The stop a removal of the row announces: only for a job launchd runs from this file.
        std::optional<PromisedStop> promisedStop() const;

        bool operator==(const BackgroundEntry&) const = default;
    };

    std::vector<LoginEntry> loginItems;
    bool loginItemsUnreadable = false;
    std::optional<DisabledLoginItemsStore::Problem> disabledLoginItemsProblem;
    std::vector<BackgroundEntry> backgroundItems;
    // Why no label at all is passed to launchctl.
    std::optional<std::string> launchctlLocked;
    std::vector<AppExtension> appExtensions;
    bool appExtensionsUnreadable = false;
    std::vector<PluginItem> plugins;

    // No entries in any of the four lists (flags and texts do not count).
    bool isEmpty() const;
};

// Builds the extensions page's scan. Never fails: every source that cannot be read is recorded in
// the result. Asks the system one thing after another and at most one launchctl "print" per item
// that may be handed to launchctl; after a time-out no further "print" runs in that domain.
// Blocking; run it off the main thread.
class ExtensionScanner {
public:
    ExtensionScanner() = delete;

    // `uid`: the user whose GUI domain the agents run in (the process's real user id).
    static ExtensionsScan scan(const std::filesystem::path& home, const std::filesystem::path& systemRoot,
                               ExtensionSystem& system, std::uint32_t uid);
    static ExtensionsScan scan(const std::filesystem::path& home, const std::filesystem::path& systemRoot,
                               ExtensionSystem& system);
};

} // namespace kestrane
