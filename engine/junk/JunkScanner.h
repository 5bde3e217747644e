#pragma once

#include "engine/foundation/JunkRule.h"
#include "engine/foundation/PathsInUse.h"
#include "engine/foundation/ScanCategory.h"
#include "engine/foundation/ScanItem.h"
#include "engine/junk/JunkFinder.h"
#include "platform/FileStatus.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

namespace kestrane {

class ScanContext;
class ProtectedCacheData;

// Evaluates junk rules against the file system and one snapshot of the running processes and
// gives one category per included rule, each item measured on disk and each path offered by the
// first rule that reaches it. A value: built for one scan (or one re-check) and dropped.
class JunkScanner {
public:
    using Date = std::chrono::system_clock::time_point;
    using Including = std::function<bool(const std::string& ruleID)>;
    // Whether a chosen item would still be offered now.
    using Predicate = std::function<bool(const std::filesystem::path&)>;

    // The outcome of testing one candidate: the date the item is shown with.
    struct Match {
        std::optional<Date> modified;
    };

    // What runs at one moment, as the scanner needs it.
    struct Facts {
        std::set<std::string> runningBundleIDs;
        std::set<std::string> runningAppNames;
        // nullopt: unknown.
        std::optional<std::set<std::string>> updatingBundleIDs;
        std::optional<PathsInUse> pathsInUse;
        std::optional<std::set<std::string>> runningCommands;

        // What runs now for this context, as its running apps answer. The command names are
        // asked only when a rule needs them (`needsCommands`).
        static Facts of(const ScanContext& context, bool needsCommands);
    };

    // runningAppNames are kept lower-cased.
    JunkScanner(std::filesystem::path home, std::optional<std::filesystem::path> systemRoot, Date now,
                std::set<std::string> runningBundleIDs,
                std::optional<std::set<std::string>> updatingBundleIDs, std::set<std::string> runningAppNames,
                std::optional<PathsInUse> pathsInUse, std::optional<std::set<std::string>> runningCommands);
    // Over a context's home and system root with the given facts.
    JunkScanner(const ScanContext& context, Date now, Facts facts);

    const std::filesystem::path& home() const { return home_; }
    const std::optional<std::filesystem::path>& systemRoot() const { return systemRoot_; }
    Date now() const { return now_; }
    const std::set<std::string>& runningBundleIDs() const { return runningBundleIDs_; }
    const std::optional<std::set<std::string>>& updatingBundleIDs() const { return updatingBundleIDs_; }
    const std::set<std::string>& runningAppNames() const { return runningAppNames_; }
    const std::optional<PathsInUse>& pathsInUse() const { return pathsInUse_; }
    const std::optional<std::set<std::string>>& runningCommands() const { return runningCommands_; }

    // One category per included rule, in rule order; empty when the stop was requested.
    std::vector<ScanCategory> scan(const std::vector<JunkRule>& rules, const Including& including,
                                   std::stop_token stop = {}) const;
    // The rules first, then each included finder's category without what an earlier category
    // already offers; empty when the stop was requested.
    std::vector<ScanCategory> scan(const std::vector<JunkRule>& rules, const std::vector<JunkFinder>& finders,
                                   const ScanContext& context, const Including& including,
                                   std::stop_token stop = {}) const;

    // Why a category waits: running tools, unknown running commands, or running apps.
    static std::optional<std::string> blockedReason(const std::vector<std::string>& apps,
                                                    const std::vector<std::string>& tools,
                                                    bool commandsKnown);
    // Latest content change of any regular file below the folder (hidden ones included).
    static std::optional<Date> newestFileModification(const std::filesystem::path& folder);
    // Bundle identifiers of the apps whose updater ("ShipIt") runs from inside them.
    static std::set<std::string> updatingAppIDs(const std::vector<std::string>& executablePaths);

    // Root expansion (see RootPatterns).
    static std::vector<std::filesystem::path> subdirectories(const std::filesystem::path& folder);
    static std::vector<std::filesystem::path> expand(const std::vector<std::string>& patterns,
                                                     const std::filesystem::path& base);
    static std::vector<std::filesystem::path> expand(const JunkRule& rule, const std::filesystem::path& base);

    // The steps of one rule's evaluation.
    std::optional<Match> match(const std::filesystem::path& url, const JunkRule& rule) const;
    std::optional<ScanItem> item(const std::filesystem::path& url, const JunkRule& rule) const;
    std::vector<ScanItem> items(const std::filesystem::path& url, const JunkRule& rule,
                                const ProtectedCacheData& protectedData) const;
    std::vector<ScanItem> matchingChildren(const std::filesystem::path& root, const JunkRule& rule,
                                           const ProtectedCacheData& protectedData) const;
    std::vector<ScanItem> files(const std::filesystem::path& root, const JunkRule& rule) const;
    // Whether a whole folder can be walked without an error (skipped names are not entered).
    static bool isFullyReadable(const std::filesystem::path& folder, const std::set<std::string>& skipping);

    // Re-check right before removal: roots are expanded once, when the predicate is built; the
    // predicate reads the disk and this scanner's facts at every call and is safe on any thread.
    Predicate offeredNow(const JunkRule& rule, const ProtectedCacheData& protectedData) const;
    // The top-level entry of the root (plain or canonical path) that holds the URL, else the URL.
    static std::filesystem::path entry(const std::filesystem::path& url,
                                       const std::vector<std::string>& rootPaths);

    // In-use tests.
    // Whether another process uses the entry of the rule: one seen to use it, or one that hides
    // its files and is the rule's program (hiddenProcessMayHold); always when the processes are
    // unknown.
    bool isUsedByProgram(const std::filesystem::path& url, const JunkRule& rule) const;
    // Whether a process that hides its files may hold the rule's entry (a top-level entry of a
    // root): when it is the entry's app (the one the entry is named after, or whose data folder
    // in Application Support holds it) by its name or by its program inside that app's bundle,
    // when it runs under the name of one of the rule's programs, or when its program lies inside
    // the entry.
    static bool hiddenProcessMayHold(const PathsInUse::HiddenProcess& process,
                                     const std::filesystem::path& url, const JunkRule& rule);
    bool isInUse(const std::optional<std::filesystem::path>& folder) const;
    static std::optional<std::filesystem::path> applicationSupportOwner(const std::filesystem::path& url);
    bool isOfAppInUse(const std::filesystem::path& root, const JunkRule& rule) const;
    bool isInUseByApp(const std::filesystem::path& url) const;
    static bool isOfRunningApp(const std::string& name, const std::set<std::string>& running);
    static bool isNamedLikeRunningApp(const std::filesystem::path& url, const std::set<std::string>& running,
                                      const std::set<std::string>& names);

private:
    // A folder entry already measured, by name, with the identity the measuring walk met: a
    // folder found at that name later is taken for it only while it still is that folder.
    // The status is the one the measuring walk read through the folder it listed.
    struct Measured {
        struct stat status;
        std::int64_t size;
    };
    struct MeasuredEntries {
        std::optional<FileIdentity> folder; // the folder listed
        std::unordered_map<std::string, Measured> entries;
    };

    std::optional<std::filesystem::path> base(const JunkRule& rule) const;
    std::optional<Match> match(const std::filesystem::path& url, const JunkRule& rule,
                               const struct stat* known) const;
    // With the entry's status as its folder's walk read it, and its size when already measured.
    std::optional<ScanItem> item(const std::filesystem::path& url, const JunkRule& rule,
                                 const struct stat& status, std::optional<std::int64_t> measured) const;
    // `canonical` is the URL's canonical form, known from the walk that reached it.
    std::vector<ScanItem> items(const std::filesystem::path& url, const std::string& canonical,
                                const JunkRule& rule, const ProtectedCacheData& protectedData,
                                const struct stat* status, std::optional<std::int64_t> measured) const;
    std::vector<ScanItem> matchingChildren(const std::filesystem::path& root,
                                           const std::string& canonicalRoot, const JunkRule& rule,
                                           const ProtectedCacheData& protectedData,
                                           const MeasuredEntries* measured) const;

    std::filesystem::path home_;
    std::optional<std::filesystem::path> systemRoot_;
    Date now_;
    std::set<std::string> runningBundleIDs_;
    std::optional<std::set<std::string>> updatingBundleIDs_;
    std::set<std::string> runningAppNames_;
    std::optional<PathsInUse> pathsInUse_;
    std::optional<std::set<std::string>> runningCommands_;
};

} // namespace kestrane
