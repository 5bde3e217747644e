/*
 * Turns junk rules into categories of removable items and later decides whether a found item may
 * still go. A scan measures the caches folder once, then takes the rules in order: each is
 * expanded to roots, its candidates are matched and sized, and paths claimed by earlier rules are
 * dropped. Findings of the special finders follow, reduced by what is already listed. Facts about
 * running programs are fixed when the scanner is built, so scan and re-check judge by the same
 * snapshot. A requested stop gives an empty result instead of a partial one.
 */
#include "engine/junk/JunkScanner.h"

#include "engine/cleanup/ScanContext.h"
#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/FileSizer.h"
#include "engine/foundation/FolderListing.h"
#include "engine/foundation/PropertyListFile.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/junk/CategoryExclusion.h"
#include "engine/junk/ClaimedPaths.h"
#include "engine/junk/ProtectedCacheData.h"
#include "engine/junk/RootPatterns.h"
#include "platform/HeldFolder.h"
#include "platform/TextSplit.h"

#include <algorithm>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace kestrane {

namespace {

constexpr std::int64_t secondsPerDay = 86'400;

JunkScanner::Date dateOf(const struct stat& info) {
    return JunkScanner::Date(std::chrono::duration_cast<JunkScanner::Date::duration>(
        std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
}

std::string nameOf(const fs::path& url) {
    return url.filename().string();
}

// Calls visit(path, lstat info) for every entry below the held folder, through descriptors:
// a folder is entered only as the real folder its listing named, never through a link, even one
// swapped in after the listing. visit answers whether a folder is to be entered. An entry that
// cannot be read does not stop the walk; answers false when some folder (the top one included)
// could not be listed to its end. Depth-first in listing order, each folder's entries before
// the folders below them.
template <class Visit> bool walk(const HeldFolder& folder, Visit& visit) {
    // All names are collected before the first visit, so the listing is over when visit runs.
    // Names read before a listing fails are still visited; only the answer turns false.
    std::vector<std::string> names;
    bool complete = folder.list([&](const std::string& name, HeldFolder::Kind) { names.push_back(name); });
    std::vector<std::string> below;
    for (const auto& name : names) {
        // visit runs for every listed name, also when its status cannot be read, and then receives
        // a null pointer that each callback has to handle. Its answer counts only for real
        // folders: a link has its own type in the status and is never entered.
        const auto info = folder.status(name);
        if (visit(folder.path() / name, info ? &*info : nullptr) && info && S_ISDIR(info->st_mode))
            below.push_back(name);
    }
    for (const auto& name : below) {
        // A folder that cannot be opened makes the answer false, but its siblings are still
        // walked.
        const auto inner = folder.child(name);
        if (!inner || !walk(*inner, visit)) complete = false;
    }
    return complete;
}

// A top folder that cannot be opened gives no visits and the answer false.
template <class Visit> bool walk(const fs::path& folder, Visit&& visit) {
    const auto held = HeldFolder::open(folder);
    return held && walk(*held, visit);
}

// The overload with an error code does not throw, so a missing or unreadable path simply counts as
// no folder. Links are followed here.
bool isFolder(const fs::path& url) {
    std::error_code error;
    return fs::is_directory(url, error);
}

// The canonical form of a URL found below a root that was reached without a link: the root's
// canonical form followed by the names below it.
std::string canonicalBelow(const fs::path& root, const std::string& canonicalRoot, const fs::path& url) {
    // With root "/var/r", canonical root "/private/var/r" and URL "/var/r/a/b" the result is
    // "/private/var/r/a/b", without resolving each entry anew. The slash test keeps "/var/r2" from
    // passing as a path below "/var/r". A canonical root "/" is replaced by an empty text, since
    // its own slash would double the one in front of the rest. Everything else is resolved in
    // full.
    const std::string& rootText = root.native();
    const std::string& text = url.native();
    if (text == rootText) return canonicalRoot;
    if (text.size() > rootText.size() + 1 && text.compare(0, rootText.size(), rootText) == 0 &&
        text[rootText.size()] == '/' && rootText.size() > 1)
        return (canonicalRoot == "/" ? std::string() : canonicalRoot) + text.substr(rootText.size());
    return CanonicalPath::of(url);
}

// The rule that offers the caches folder's own entries, when it is scanned now without a filter
// that would leave most of them out: its walk then measures them and finds the protected data.
bool offersCachesEntries(const JunkRule& rule) {
    return rule.location == JunkRule::Location::home && rule.target == JunkRule::Target::childrenOfRoots &&
           !rule.extensions && !rule.minAgeDays && !rule.confirms &&
           std::find(rule.roots.begin(), rule.roots.end(), "Library/Caches") != rule.roots.end();
}

} // namespace

JunkScanner::JunkScanner(fs::path home, std::optional<fs::path> systemRoot, Date now,
                         std::set<std::string> runningBundleIDs,
                         std::optional<std::set<std::string>> updatingBundleIDs,
                         std::set<std::string> runningAppNames, std::optional<PathsInUse> pathsInUse,
                         std::optional<std::set<std::string>> runningCommands)
    : home_(std::move(home)), systemRoot_(std::move(systemRoot)), now_(now),
      runningBundleIDs_(std::move(runningBundleIDs)), updatingBundleIDs_(std::move(updatingBundleIDs)),
      pathsInUse_(std::move(pathsInUse)), runningCommands_(std::move(runningCommands)) {
    // Names are kept in lower case, so whatever is looked up in this set has to be lowered the
    // same way first.
    for (const auto& name : runningAppNames)
        runningAppNames_.insert(UnicodeText::lower(name));
}

// An empty system root becomes no system root at all. base() then has nothing to give for rules
// outside the home, and these get no roots.
JunkScanner::JunkScanner(const ScanContext& context, Date now, Facts facts)
    : JunkScanner(context.home,
                  context.systemRoot.empty() ? std::nullopt : std::optional<fs::path>(context.systemRoot),
                  now, std::move(facts.runningBundleIDs), std::move(facts.updatingBundleIDs),
                  std::move(facts.runningAppNames), std::move(facts.pathsInUse),
                  std::move(facts.runningCommands)) {}

JunkScanner::Facts JunkScanner::Facts::of(const ScanContext& context, bool needsCommands) {
    Facts facts;
    const RunningApps& running = context.runningApps;
    if (auto apps = running.apps()) {
        facts.runningBundleIDs = std::move(apps->bundleIDs);
        facts.runningAppNames = std::move(apps->names);
    }
    if (const auto paths = running.executablePaths()) facts.updatingBundleIDs = updatingAppIDs(*paths);
    facts.pathsInUse = running.pathsInUse();
    // An empty set means that no tool runs, whereas an unset value blocks each rule that names
    // tools. Passing false for needsCommands is therefore right only when none of the scanned
    // rules names a tool.
    facts.runningCommands = needsCommands ? running.commands() : std::set<std::string>{};
    return facts;
}

std::optional<fs::path> JunkScanner::base(const JunkRule& rule) const {
    if (rule.location == JunkRule::Location::home) return home_;
    return systemRoot_;
}

// MARK: Scan

namespace {

// A rule outside the home is measured as far as this user may read; its detail says so where a root
// holds more.
std::string detailOutsideHome(const JunkRule& rule, const std::vector<fs::path>& roots) {
    // The first root that is not fully readable decides, and the note is added once however many
    // roots are affected. Without roots the detail stays as it is.
    for (const auto& root : roots)
        if (!JunkScanner::isFullyReadable(root, rule.excludedNames))
            return rule.detail + " Ohne Administratorrechte ist nur der lesbare Teil gemessen; was nur macOS "
                                 "oder andere Benutzer lesen dürfen, fehlt.";
    return rule.detail;
}

} // namespace

// Gives one category per included rule, also when it has no items or is blocked, in the order of
// the rules. That order matters, because an earlier rule takes paths away from the later ones.
std::vector<ScanCategory> JunkScanner::scan(const std::vector<JunkRule>& rules, const Including& including,
                                            std::stop_token stop) const {
    ClaimedPaths claimedRoots;
    ClaimedPaths claimedItems;
    std::vector<ScanCategory> categories;

    // The caches folder is walked once: the sizes of its folders serve the rule that offers them,
    // and the same listings show where protected data lies.
    const JunkRule* cachesRule = nullptr;
    // The search ends at the first such rule even when it is switched off or blocked. Its roots
    // are claimed in any case, so a later rule could not offer the same entries anyway.
    for (const auto& rule : rules)
        if (offersCachesEntries(rule)) {
            if (including(rule.id) && rule.blockingTools(runningCommands_).empty()) cachesRule = &rule;
            break;
        }
    ProtectedCacheData::Survey survey(home_);
    MeasuredEntries measured;
    // The identity of the measured folder is kept so that matchingChildren can tell whether it
    // lists the same folder later. Without a held folder it stays unset and no measured size is
    // used.
    if (survey.held())
        if (const auto own = survey.held()->ownStatus()) measured.folder = FileIdentity::ofStatus(*own);
    for (const auto& [name, kind] : survey.entries()) {
        if (stop.stop_requested()) return {};
        // Only folders are measured ahead. The size of a plain file follows directly from its
        // status, which matchingChildren reads by itself.
        if (kind != HeldFolder::Kind::folder) continue;
        // A status is read only for folders the caches rule could offer: not excluded and with a
        // valid name. The others need no size and are reported to the survey as not walked.
        const auto status =
            cachesRule && !cachesRule->excludedNames.contains(name) && UnicodeText::isValidUtf8(name)
                ? survey.held()->status(name)
                : std::nullopt;
        if (!status || !S_ISDIR(status->st_mode)) {
            survey.searched(name, false);
            continue;
        }
        // Sizing and the survey's listing share one walk, which starts from the held descriptor
        // and so stays in the folder that was listed. Without a tally the whole scan ends with
        // nothing, as it does after a stop.
        const auto tally = FileSizer::tally(survey.held()->descriptor(), name, survey.listing(name), stop);
        if (!tally) return {};
        measured.entries.emplace(name, Measured{*status, tally->sum()});
        survey.searched(name, true);
    }
    // This has to come after each folder was reported as searched and before the first rule runs,
    // because items() and the file check below rely on the finished result.
    const ProtectedCacheData protectedData = survey.finish();
    const fs::path cachesFolder = home_ / "Library" / "Caches";

    for (const auto& rule : rules) {
        // A cancelled scan yields nothing and claims nothing.
        if (stop.stop_requested()) return {};
        const auto baseFolder = base(rule);
        // Roots are expanded for switched-off rules too, since they are still claimed at the end
        // of this loop.
        const auto roots = baseFolder ? expand(rule, *baseFolder) : std::vector<fs::path>{};
        const bool isHome = rule.location == JunkRule::Location::home;

        if (including(rule.id)) {
            // Apps and tools block differently: running apps only lead to the reason shown with
            // the category, and its items are still collected. Blocking tools keep the rule from
            // being scanned at all.
            const auto apps = rule.blockingApps(runningBundleIDs_);
            const auto tools = rule.blockingTools(runningCommands_);

            // With the canonical form each was reached by: every root is reached without a link.
            std::vector<std::pair<ScanItem, std::string>> candidates;
            const auto add = [&](const fs::path& root, const std::string& canonicalRoot,
                                 std::vector<ScanItem> found) {
                for (auto& item : found) {
                    std::string canonical = canonicalBelow(root, canonicalRoot, item.url());
                    candidates.emplace_back(std::move(item), std::move(canonical));
                }
            };
            // A rule that names tools is not scanned while one runs or while nobody knows.
            if (baseFolder && tools.empty()) {
                for (const auto& root : roots) {
                    // Resolved once per root; the canonical forms of the candidates below are
                    // derived from it.
                    const std::string canonicalRoot = CanonicalPath::of(root);
                    switch (rule.target) {
                    case JunkRule::Target::roots:
                        add(root, canonicalRoot,
                            items(root, canonicalRoot, rule, protectedData, nullptr, {}));
                        break;
                    case JunkRule::Target::filesBelowRoots:
                        if (!isFolder(root)) continue;
                        for (auto& file : files(root, rule)) {
                            std::string canonical = canonicalBelow(root, canonicalRoot, file.url());
                            // A file cannot be offered in parts, so one that touches protected
                            // data is left out entirely. Rules outside the home skip this test, as
                            // they do in items().
                            if (!isHome || !protectedData.touchesCanonical(canonical))
                                candidates.emplace_back(std::move(file), std::move(canonical));
                        }
                        break;
                    case JunkRule::Target::childrenOfRoots:
                        if (!isFolder(root)) continue;
                        add(root, canonicalRoot,
                            matchingChildren(root, canonicalRoot, rule, protectedData,
                                             &rule == cachesRule && root == cachesFolder ? &measured
                                                                                         : nullptr));
                        break;
                    }
                }
            }

            // The first rule that reaches a path owns it.
            std::vector<ScanItem> kept;
            for (auto& [candidate, path] : candidates) {
                // This also settles overlaps within one rule: when two of its roots reach the same
                // path, the first candidate stays. The rule's own roots are claimed only after
                // this loop, since otherwise its candidates would overlap them and all be dropped.
                if (claimedRoots.overlaps(path) || claimedItems.overlaps(path)) continue;
                claimedItems.add(std::move(path));
                kept.push_back(std::move(candidate));
            }

            std::string detail = isHome ? rule.detail : detailOutsideHome(rule, roots);
            // Sorted only after the claims are settled, so size has no influence on which
            // candidate wins. The largest come first, and items of equal size keep the order in
            // which they were found.
            std::stable_sort(kept.begin(), kept.end(),
                             [](const ScanItem& a, const ScanItem& b) { return a.size() > b.size(); });
            // Outside the home nothing is preselected, whatever the rule itself says.
            categories.emplace_back(rule.id, rule.title, std::move(detail), rule.selectedByDefault && isHome,
                                    std::move(kept), !isHome,
                                    blockedReason(apps, tools, runningCommands_.has_value()));
        }

        // Roots of a rule without extension filter belong to it, also when it is switched off.
        if (!rule.extensions)
            for (const auto& root : roots)
                claimedRoots.add(CanonicalPath::of(root));
    }
    // Catches a stop that came while the last rule was running, whose category might otherwise be
    // returned incomplete.
    if (stop.stop_requested()) return {};
    return categories;
}

std::vector<ScanCategory> JunkScanner::scan(const std::vector<JunkRule>& rules,
                                            const std::vector<JunkFinder>& finders,
                                            const ScanContext& context, const Including& including,
                                            std::stop_token stop) const {
    auto found = scan(rules, including, stop);
    // An empty vector can also come from an empty rule list, so the token is asked rather than the
    // result.
    if (stop.stop_requested()) return {};
    for (const auto& finder : finders) {
        if (stop.stop_requested()) return {};
        if (!including(finder.id())) continue;
        auto category = finder.scan()(context, stop);
        // Each finder's category is reduced by all that was found before it. Rules therefore win
        // over finders, and earlier finders over later ones.
        found.push_back(CategoryExclusion::excluding(category, found));
    }
    // A finder that is stopped returns a category without items, which would look like a finished
    // scan that found nothing.
    if (stop.stop_requested()) return {};
    return found;
}

// Tools come before apps, because they are the reason the rule was not scanned. When the commands
// are unknown, the list holds each tool of the rule rather than those that run, so the text names
// none of them.
std::optional<std::string> JunkScanner::blockedReason(const std::vector<std::string>& apps,
                                                      const std::vector<std::string>& tools,
                                                      bool commandsKnown) {
    const auto joined = [](const std::vector<std::string>& names) {
        std::string text;
        for (const auto& name : names)
            text += (text.empty() ? "" : ", ") + name;
        return text;
    };
    if (!tools.empty() && commandsKnown)
        return "Läuft gerade: " + joined(tools) + ". Beende das Werkzeug und scanne erneut.";
    if (!tools.empty())
        return std::string("Die laufenden Programme ließen sich nicht lesen, deshalb bleibt diese Kategorie "
                           "unberührt. Scanne erneut.");
    if (!apps.empty())
        return "Läuft gerade: " + joined(apps) + ". Vor dem Aufräumen bietet Kestrane das Beenden an.";
    return std::nullopt;
}

// Only regular files count, since a folder's own date also changes when something in it is
// deleted. Unreadable parts are passed over. A folder without any regular file gives nothing, and
// match() then falls back to the folder's own date.
std::optional<JunkScanner::Date> JunkScanner::newestFileModification(const fs::path& folder) {
    std::optional<Date> newest;
    walk(folder, [&](const fs::path&, const struct stat* info) {
        if (info && S_ISREG(info->st_mode)) {
            const Date date = dateOf(*info);
            if (!newest || date > *newest) newest = date;
        }
        return true;
    });
    return newest;
}

// Only executables named exactly ShipIt count. For
// "/Applications/A.app/Contents/Helpers/B.app/Contents/ShipIt" the identifier of A is taken, and
// that of B only when A's property list gives none. A path without such a bundle adds nothing.
std::set<std::string> JunkScanner::updatingAppIDs(const std::vector<std::string>& executablePaths) {
    std::set<std::string> identifiers;
    for (const auto& executable : executablePaths) {
        const fs::path path(executable);
        if (path.filename() != "ShipIt") continue;
        // The first bundle on the way down that names itself is the one the updater belongs to.
        fs::path current;
        for (const auto& component : path.parent_path()) {
            current /= component;
            if (!component.string().ends_with(".app")) continue;
            if (auto identifier = PropertyListFile::string((current / "Contents/Info.plist").string(),
                                                           "CFBundleIdentifier")) {
                identifiers.insert(*identifier);
                break;
            }
        }
    }
    return identifiers;
}

std::vector<fs::path> JunkScanner::subdirectories(const fs::path& folder) {
    return RootPatterns::subdirectories(folder);
}

std::vector<fs::path> JunkScanner::expand(const std::vector<std::string>& patterns, const fs::path& base) {
    return RootPatterns::expand(patterns, base);
}

std::vector<fs::path> JunkScanner::expand(const JunkRule& rule, const fs::path& base) {
    return RootPatterns::expand(rule, base);
}

// MARK: One rule

std::optional<JunkScanner::Match> JunkScanner::match(const fs::path& url, const JunkRule& rule) const {
    return match(url, rule, nullptr);
}

// A status the caller already holds is passed as known and spares a second lstat. The tests run
// from cheap to expensive, with the walk through a whole folder last.
std::optional<JunkScanner::Match> JunkScanner::match(const fs::path& url, const JunkRule& rule,
                                                     const struct stat* known) const {
    // Only the last extension counts, without its dot and in lower case: "a.tar.GZ" is looked up
    // as "gz". The rule's set has to be written the same way. A name without an extension is
    // looked up as an empty text.
    if (rule.extensions) {
        std::string extension = url.extension().string();
        if (!extension.empty()) extension.erase(0, 1);
        if (!rule.extensions->contains(UnicodeText::lower(extension))) return std::nullopt;
    }
    if (rule.confirms && !rule.confirms(url, home_)) return std::nullopt;

    struct stat info {};
    std::optional<Date> date;
    if (known) info = *known;
    if (known || ::lstat(url.c_str(), &info) == 0) {
        // Links are never junk themselves, whatever the rule asks for.
        if (S_ISLNK(info.st_mode)) return std::nullopt;
        date = dateOf(info);
    }
    if (rule.minAgeDays) {
        // A folder's own date changes only with its direct entries. A file rewritten deeper down
        // would go unnoticed, so the newest file inside sets the age.
        if (date && S_ISDIR(info.st_mode))
            if (const auto newest = newestFileModification(url)) date = newest;
        // With an age limit, an unknown date or one in the future rules the entry out, as its age
        // cannot be told.
        if (!date || *date > now_) return std::nullopt;
        // A limit of 30 days means 30 * 86,400 = 2,592,000 seconds. An entry of exactly that age
        // passes; one second less does not.
        if (now_ - *date < std::chrono::seconds(std::int64_t{*rule.minAgeDays} * secondsPerDay))
            return std::nullopt;
    }
    return Match{date};
}

std::optional<ScanItem> JunkScanner::item(const fs::path& url, const JunkRule& rule) const {
    const auto found = match(url, rule);
    if (!found) return std::nullopt;
    const auto size = FileSizer::allocatedSize(url, home_, 0);
    // Something that takes no space, or whose size cannot be determined, is not offered.
    if (!size || *size <= 0) return std::nullopt;
    return ScanItem(url, *size, found->modified);
}

std::optional<ScanItem> JunkScanner::item(const fs::path& url, const JunkRule& rule,
                                          const struct stat& status,
                                          std::optional<std::int64_t> measured) const {
    const auto found = match(url, rule, &status);
    if (!found) return std::nullopt;
    // Blocks are counted in units of 512 bytes, so 8 blocks give 4,096 bytes, the space taken on
    // disk rather than the length of the file. For a folder the size measured earlier is used when
    // there is one; otherwise it is measured now.
    const auto size = !S_ISDIR(status.st_mode)
                          ? std::optional<std::int64_t>(std::int64_t{status.st_blocks} * 512)
                      : measured ? measured
                                 : FileSizer::allocatedSize(url, home_, 0);
    if (!size || *size <= 0) return std::nullopt;
    return ScanItem(url, *size, found->modified);
}

std::vector<ScanItem> JunkScanner::items(const fs::path& url, const JunkRule& rule,
                                         const ProtectedCacheData& protectedData) const {
    return items(url, CanonicalPath::of(url), rule, protectedData, nullptr, std::nullopt);
}

// There are three outcomes: an entry clear of protected data is one item, one inside it is
// nothing, and one that contains it is taken apart. A folder with x, y and a protected p gives x
// and y. Each part has to match the rule by itself, including its age.
std::vector<ScanItem> JunkScanner::items(const fs::path& url, const std::string& canonical,
                                         const JunkRule& rule, const ProtectedCacheData& protectedData,
                                         const struct stat* status,
                                         std::optional<std::int64_t> measured) const {
    if (rule.location == JunkRule::Location::system || !protectedData.touchesCanonical(canonical)) {
        if (auto found = status ? item(url, rule, *status, measured) : item(url, rule))
            return {std::move(*found)};
        return {};
    }
    if (protectedData.isInsideCanonical(canonical)) return {};
    // A folder that holds protected data is offered as its unprotected parts; a link is no such
    // folder, and what lies behind it is not the offered item's.
    std::vector<ScanItem> pieces;
    struct stat own {};
    // When the caller passed a status, it decides alone. Otherwise the status is read here, and an
    // entry that cannot be read yields nothing.
    if (status ? S_ISLNK(status->st_mode) : ::lstat(url.c_str(), &own) != 0 || S_ISLNK(own.st_mode))
        return {};
    for (const auto& entry : FolderListing::entries(url)) {
        // The canonical form grows by the entry's name instead of being resolved again. No status
        // is passed on, so each part has its own read further down.
        auto found = items(entry, canonical + "/" + entry.filename().string(), rule, protectedData, nullptr,
                           std::nullopt);
        pieces.insert(pieces.end(), found.begin(), found.end());
    }
    return pieces;
}

std::vector<ScanItem> JunkScanner::matchingChildren(const fs::path& root, const JunkRule& rule,
                                                    const ProtectedCacheData& protectedData) const {
    return matchingChildren(root, CanonicalPath::of(root), rule, protectedData, nullptr);
}

std::vector<ScanItem> JunkScanner::matchingChildren(const fs::path& root, const std::string& canonicalRoot,
                                                    const JunkRule& rule,
                                                    const ProtectedCacheData& protectedData,
                                                    const MeasuredEntries* measured) const {
    // Listed through the root as reached from its base now, so a root that became a link after
    // the expansion lists nothing.
    const auto baseFolder = base(rule);
    const auto held = baseFolder ? RootPatterns::hold(root, *baseFolder) : std::nullopt;
    if (!held) return {};
    std::vector<std::string> names;
    // A listing that breaks off offers nothing from this root, even though some names were already
    // read.
    if (!held->list([&](const std::string& name, HeldFolder::Kind) { names.push_back(name); })) return {};
    const bool appInUse = isOfAppInUse(root, rule);
    const auto folderStatus = held->ownStatus();
    // Earlier sizes are used only if the folder held now has the identity of the measured one. If
    // it was replaced in the meantime, its entries are read and measured again.
    const bool sameFolder = measured && folderStatus && measured->folder &&
                            FileIdentity::ofStatus(*folderStatus) == *measured->folder;
    std::vector<ScanItem> found;
    for (const auto& name : names) {
        // A name that is not valid text cannot be recorded safely.
        if (!UnicodeText::isValidUtf8(name)) continue;
        if (rule.excludedNames.contains(name)) continue;
        if (appInUse) continue;
        const fs::path entry = root / name;
        if (isInUseByApp(entry)) continue;
        if (rule.skipsEntriesInUse && isUsedByProgram(entry, rule)) continue;
        // One matching prefix is enough, and upper and lower case are told apart.
        if (rule.namePrefixes &&
            std::none_of(rule.namePrefixes->begin(), rule.namePrefixes->end(),
                         [&](const std::string& prefix) { return name.starts_with(prefix); }))
            continue;
        // An entry that cannot be read is not offered. One measured through this very folder a
        // moment ago is taken as that walk met it.
        std::optional<struct stat> status;
        std::optional<std::int64_t> size;
        // The default-made iterator is only a placeholder. It must not be compared with end(),
        // which is why sameFolder is tested first in the next condition.
        const auto it = sameFolder ? measured->entries.find(name) : decltype(measured->entries.end()){};
        if (sameFolder && it != measured->entries.end()) {
            status = it->second.status;
            size = it->second.size;
        } else {
            status = held->status(name);
        }
        if (!status) continue;
        // An entry that holds protected data comes back as parts with paths of their own. The
        // status read here belongs to the entry, so only an item with exactly the entry's path
        // receives that identity.
        auto more =
            items(entry, canonicalBelow(root, canonicalRoot, entry), rule, protectedData, &*status, size);
        // The entry as the listing's folder showed it, for the removal to meet the same one.
        if (more.size() == 1 && more.front().url() == entry)
            more.front() = more.front().withIdentity(ItemIdentity::of(*status, folderStatus));
        found.insert(found.end(), more.begin(), more.end());
    }
    return found;
}

std::vector<ScanItem> JunkScanner::files(const fs::path& root, const JunkRule& rule) const {
    std::vector<ScanItem> found;
    const auto baseFolder = base(rule);
    const auto held = baseFolder ? RootPatterns::hold(root, *baseFolder) : std::nullopt;
    if (!held) return found;
    auto visit = [&](const fs::path& path, const struct stat* info) {
        const std::string name = nameOf(path);
        // Answering false keeps the walk out of an excluded folder; for a file the same line
        // simply leaves it out.
        if (rule.excludedNames.contains(name)) return false;
        // Folders, links and unreadable entries are no items, but true lets the walk go on into
        // real folders.
        if (!info || !S_ISREG(info->st_mode)) return true;
        if (!UnicodeText::isValidUtf8(path.string())) return true;
        if (auto file = item(path, rule)) found.push_back(std::move(*file));
        return true;
    };
    // The answer of the walk is not used: files found before or beside an unreadable folder are
    // still offered, unlike in matchingChildren, where a broken listing drops the root.
    walk(*held, visit);
    return found;
}

// A path that is no folder counts as not fully readable. Folders named in skipping are not
// entered, so what they hide has no effect on the answer.
bool JunkScanner::isFullyReadable(const fs::path& folder, const std::set<std::string>& skipping) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) return false;
    bool readable = true;
    const bool complete = walk(folder, [&](const fs::path& path, const struct stat* info) {
        if (!info) readable = false;
        // After the first unreadable entry no further folder is entered, because the answer is
        // already settled.
        return readable && !skipping.contains(nameOf(path));
    });
    return readable && complete;
}

// MARK: Re-check before removal

JunkScanner::Predicate JunkScanner::offeredNow(const JunkRule& rule,
                                               const ProtectedCacheData& protectedData) const {
    // The roots are expanded once here, when the predicate is built, and not for each item it is
    // asked about.
    const auto baseFolder = base(rule);
    const auto roots = baseFolder ? expand(rule, *baseFolder) : std::vector<fs::path>{};
    std::vector<std::string> rootPaths;
    for (const auto& root : roots)
        rootPaths.push_back(root.string());
    // The roots are stored as written and in canonical form, so that entry() can place an item
    // given in either form.
    for (const auto& root : roots)
        rootPaths.push_back(CanonicalPath::of(root));

    // The predicate holds copies of the scanner, the rule and the protected data, so it may
    // outlive all three. It keeps judging ages and running programs by the moment the scanner was
    // built, while dates and links on disk are read anew at each call.
    return [scanner = *this, rule, protectedData, rootPaths = std::move(rootPaths),
            baseFolder](const fs::path& url) {
        // An item whose way from the base now runs through a link changed since the scan: the
        // link may lead anywhere, also to another folder of the same home.
        if (baseFolder && !RootPatterns::reachedWithoutLinks(url, *baseFolder)) return false;
        // An item may be a part from deep inside an entry, but use by a program is judged for the
        // entry directly below the root, as in the scan. Protection, age and the other rule tests
        // apply to the item itself.
        const fs::path top = entry(url, rootPaths);
        if (scanner.isOfAppInUse(top.parent_path(), rule)) return false;
        if (scanner.isInUseByApp(top)) return false;
        if (rule.skipsEntriesInUse && scanner.isUsedByProgram(top, rule)) return false;
        if (rule.location == JunkRule::Location::home && protectedData.touches(url)) return false;
        return scanner.match(url, rule).has_value();
    };
}

// Finds the entry directly below the longest fitting root. With roots "/h/C" and "/h/C/a", the
// path "/h/C/a/b/c" belongs to "/h/C/a" and gives "/h/C/a/b". The shorter root would give
// "/h/C/a", which is a root and no entry.
fs::path JunkScanner::entry(const fs::path& url, const std::vector<std::string>& rootPaths) {
    const auto longestRoot = [&](const std::string& path) -> const std::string* {
        const std::string* best = nullptr;
        // The length and slash tests leave out the root itself and neighbours that only share its
        // beginning, such as "/h/C2" for "/h/C".
        for (const auto& root : rootPaths)
            if (path.size() > root.size() + 1 && path.starts_with(root) && path[root.size()] == '/' &&
                (!best || root.size() > best->size()))
                best = &root;
        return best;
    };
    std::string path = url.string();
    const std::string* root = longestRoot(path);
    if (!root) {
        // The canonical form is tried only when the path as given fits no root. An entry found
        // this way is returned in canonical form as well.
        path = CanonicalPath::of(url);
        root = longestRoot(path);
    }
    if (!root) return url;
    const auto rest =
        TextSplit::pieces(std::string_view(path).substr(root->size() + 1), '/', TextSplit::Empty::dropped);
    // A single piece means that the URL is already the direct entry, so it goes back in the
    // spelling it came in.
    if (rest.size() > 1) return fs::path(*root) / rest.front();
    return url;
}

} // namespace kestrane
