/*
 * Collects preference files and containers whose identifier leads to no installed app and groups
 * them by derived key, largest group first. Candidates pass through tests on the identifier alone,
 * then a look into the app folders, and what remains is measured on disk. Separately, launch jobs
 * are read for the paths they name, and a leftover that is such a path or contains one is taken
 * out. A stopped helper returns an empty list that looks like an ordinary answer, so its caller
 * must ask the stop token itself.
 */
#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/FileSizer.h"
#include "engine/foundation/PropertyListFile.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/uninstaller/LeftoverFinder.h"
#include "engine/uninstaller/NameText.h"

#include <algorithm>
#include <sys/stat.h>

namespace kestrane {

namespace fs = std::filesystem;
using namespace NameText;

namespace {

bool neverOrphan(const std::string& id) {
    const std::string lowered = UnicodeText::lower(id);
    for (const char* prefix : {".", "com.apple.", "systemgroup.", "group.com.apple."})
        if (startsWith(lowered, prefix)) return true;
    return false;
}

// A blank counts as an end although file names may hold one; namedPaths makes up for that by
// trying several ends for each start.
bool isPathEnd(char c) {
    return std::string_view("'\";&|><)`,").find(c) != std::string_view::npos || c == ' ' || c == '\t' ||
           c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, as it would be found at every position.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// True when `held` is `path` itself or lies below it. The added slash keeps /a/bc from counting as
// inside /a/b.
bool holds(const std::string& held, const std::string& path) {
    return held == path || startsWith(held, path + "/");
}

} // namespace

std::vector<std::pair<fs::path, std::string>> LeftoverFinder::orphanCandidates(std::stop_token stop) const {
    std::vector<std::pair<fs::path, std::string>> candidates;
    for (const fs::path& child : entries("Preferences")) {
        if (stop.stop_requested()) return {};
        const std::string extension = loweredExtension(child);
        if (extension != "plist" && extension != "xml") continue;
        if (isDirectory(child)) continue;
        const std::string stem = child.stem().string();
        // Only a stem with a dot can pass for an identifier: com.example.notes.plist gives
        // com.example.notes, while notes.plist is passed over.
        if (stem.find('.') != std::string::npos) candidates.emplace_back(child, stem);
    }
    for (const fs::path& child : entries("Containers")) {
        if (stop.stop_requested()) return {};
        if (!isDirectory(child)) continue;
        const auto owner = containerApp(child);
        struct stat info {};
        // A container stays out while the app it is traced to can still be reached; with no app on
        // record it becomes a candidate under its folder name.
        if (!owner || ::stat(owner->c_str(), &info) != 0)
            candidates.emplace_back(child, child.filename().string());
    }
    return candidates;
}

bool LeftoverFinder::isInstalled(const std::vector<std::string>& derived,
                                 const std::set<std::string>& installed) {
    for (const std::string& id : derived) {
        const std::string c = comparableIdentifier(id);
        if (c.empty()) continue;
        for (const std::string& i : installed)
            if (startsWith(c, i) || startsWith(i, c)) return true;
    }
    return false;
}

bool LeftoverFinder::namesInstalledApp(const std::string& id, const std::set<std::string>& names) {
    const std::vector<std::string> parts = dotParts(id);
    // The first two parts are skipped as too general: com.example.notes.helper is tested for
    // "notes" and "helper". The names must already be lower-cased to match.
    for (std::size_t i = 2; i < parts.size(); ++i)
        if (names.count(UnicodeText::lower(parts[i]))) return true;
    return false;
}

bool LeftoverFinder::hasApp(const std::string& namedAfter) const {
    const std::string lowered = UnicodeText::lower(namedAfter);
    const std::size_t dot = lowered.rfind('.');
    std::string name = dot == std::string::npos ? lowered : lowered.substr(dot + 1);
    // An identifier ending in a dot has no last part, so the whole lowered text serves as the
    // name.
    if (name.empty()) name = lowered;
    name += ".app";
    if (!isPlainComponent(name)) return false;
    // The Mac's app folders ignore letter case; these file systems do not, so "Notes.app" must
    // answer for com.example.notes as it would there. An app wrongly taken as gone would offer its
    // data for removal.
    struct stat info {};
    // The direct lookup spares a listing when the lower-case name exists as written; otherwise the
    // folder's entries are compared one by one, lowered.
    return std::any_of(appFolders.begin(), appFolders.end(), [&](const Path& folder) {
        if (::lstat((folder / name).c_str(), &info) == 0) return true;
        const auto entries = children(folder);
        return std::any_of(entries.begin(), entries.end(), [&](const Path& entry) {
            return UnicodeText::lower(entry.filename().string()) == name;
        });
    });
}

// Works in two steps: it gathers the strings of the job that may mention a path, then cuts out
// each stretch that could be one. It prefers too many paths to too few, because an extra one
// merely keeps a leftover from being reported.
std::vector<std::string> LeftoverFinder::namedPaths(const Path& jobPlist) const {
    const auto job = PropertyListFile::read(jobPlist.string(), PropertyListFile::largestJobFile);
    if (!job || !job->root().isDictionary()) return {};
    const auto root = job->root();
    std::vector<std::string> values;
    auto strings = [&](const std::optional<PropertyListFile::Value>& array) {
        if (!array || !array->isArray()) return;
        std::vector<std::string> all;
        for (const auto& element : array->elements()) {
            auto text = element.string();
            // One element that is not a string discards the whole array; nothing has been added to
            // `values` by then.
            if (!text) return;
            all.push_back(std::move(*text));
        }
        values.insert(values.end(), all.begin(), all.end());
    };
    strings(root["ProgramArguments"]);
    for (const char* key : {"Program", "WorkingDirectory", "RootDirectory", "StandardInPath",
                            "StandardOutPath", "StandardErrorPath"})
        if (const auto value = root[key])
            if (auto text = value->string()) values.push_back(std::move(*text));
    if (const auto environment = root["EnvironmentVariables"]; environment && environment->isDictionary()) {
        std::vector<std::string> all;
        bool plain = true;
        for (const auto& [key, value] : environment->entries()) {
            auto text = value.string();
            if (!text)
                plain = false;
            else
                all.push_back(std::move(*text));
        }
        if (plain) values.insert(values.end(), all.begin(), all.end());
    }
    strings(root["WatchPaths"]);
    strings(root["QueueDirectories"]);
    // The paths are the keys of PathState, so its values are not read.
    if (const auto keepAlive = root["KeepAlive"]; keepAlive && keepAlive->isDictionary())
        if (const auto state = (*keepAlive)["PathState"]; state && state->isDictionary())
            for (const auto& [key, value] : state->entries())
                values.push_back(key);

    const std::string homePath = home.string();
    const std::string homePrefix = homePath + "/";
    // The home folder is given both as written and resolved, so that a path in either form is
    // recognised as local.
    const std::vector<std::string> localRoots = {homePath, CanonicalPath::of(home), systemRoot.string()};
    std::vector<std::string> result;
    for (std::string text : values) {
        // Must come before the ends are collected: it changes the text's length, as the home forms
        // below do, and the ends are positions in the final text. "$HOME/bin/x" becomes
        // "/home/u/bin/x" for a home of /home/u.
        replaceAll(text, "\\ ", " ");
        for (const char* form : {"${HOME}/", "$HOME/", "~/"})
            replaceAll(text, form, homePrefix);
        std::vector<std::size_t> ends;
        for (std::size_t i = 0; i < text.size(); ++i)
            if (isPathEnd(text[i])) ends.push_back(i);
        // The end of the text closes a path that no end character follows.
        ends.push_back(text.size());
        std::set<std::string> paths;
        for (std::size_t start = 0; start < text.size(); ++start) {
            // In a run of slashes the last one starts the path. Inner slashes start one too, so
            // "/a/b" yields "/a/b" and "/b".
            if (text[start] != '/' || (start + 1 < text.size() && text[start + 1] == '/')) continue;
            int taken = 0;
            for (std::size_t end : ends) {
                if (end <= start + 1) continue;
                // At most eight ends are tried per start, which bounds the work on long command
                // lines. "/opt/My App/run -x" gives "/opt/My", "/opt/My App/run" and the full
                // text, so the path with the blank is among them.
                if (taken++ == 8) break;
                const std::string piece = text.substr(start, end - start);
                // Asked before the path is resolved, because resolving it could otherwise block on
                // a network volume.
                if (CanonicalPath::mayWaitOnNetwork(piece, localRoots)) continue;
                paths.insert(CanonicalPath::of(piece));
            }
        }
        result.insert(result.end(), paths.begin(), paths.end());
    }
    return result;
}

std::vector<std::string> LeftoverFinder::heldPaths(std::stop_token stop) const {
    std::vector<Path> jobs = entries("LaunchAgents");
    for (Path& job : systemJobs())
        jobs.push_back(std::move(job));
    std::vector<std::string> held;
    for (const Path& job : jobs) {
        if (stop.stop_requested()) return {};
        for (std::string& path : namedPaths(job))
            held.push_back(std::move(path));
    }
    return held;
}

std::vector<ScanItem> LeftoverFinder::held(const std::vector<ScanItem>& items) const {
    const std::vector<std::string> paths = heldPaths();
    std::vector<ScanItem> kept;
    for (const ScanItem& item : items) {
        // The job paths were resolved by namedPaths, so the item's path must be resolved too
        // before the two can be compared as text.
        const std::string path = CanonicalPath::of(item.url());
        if (std::any_of(paths.begin(), paths.end(), [&](const std::string& one) { return holds(one, path); }))
            kept.push_back(item);
    }
    return kept;
}

std::vector<OrphanGroup> LeftoverFinder::orphans(const std::set<std::string>& installedBundleIDs,
                                                 const std::set<std::string>& installedAppNames,
                                                 const std::map<std::string, std::string>& vendorApps,
                                                 std::stop_token stop) const {
    // A cancelled search answers nothing, whenever the stop comes: each loop asks, and so does the
    // end.
    const std::vector<std::string> heldList = heldPaths(stop);
    std::set<std::string> installed;
    for (const std::string& id : installedBundleIDs) {
        if (stop.stop_requested()) return {};
        // An empty comparable form is dropped here, or isInstalled would take every candidate as
        // installed.
        if (auto comparable = comparableIdentifier(id); !comparable.empty())
            installed.insert(std::move(comparable));
    }
    std::set<std::string> names;
    for (const std::string& name : installedAppNames) {
        if (stop.stop_requested()) return {};
        for (const std::string& variant : nameVariants(name))
            names.insert(variant);
    }

    // The map sorts by key; this list keeps the order in which the keys were first met, which
    // decides between keys of equal length below.
    std::vector<std::string> keyOrder;
    std::map<std::string, std::vector<Leftover>> groups;
    for (const auto& [url, id] : orphanCandidates(stop)) {
        if (stop.stop_requested()) return {};
        if (neverOrphan(id) || knowsApp(id)) continue;
        const Derived derived = derivedIdentifiers(id);
        if (isInstalled(derived.all, installed) || namesInstalledApp(id, names)) continue;
        // Asked again before each step that reads the disk, as hasApp may list whole folders and
        // the sizing may walk a large container.
        if (stop.stop_requested()) return {};
        if (hasApp(id)) continue;
        if (stop.stop_requested()) return {};
        const auto size = FileSizer::allocatedSize(url, home, 2, stop);
        // Without a size the whole search answers nothing, rather than a list with a gap.
        if (!size) return {};
        std::string reason = "Kein installiertes Programm mit " + derived.key;
        // An installed app of the same vendor does not rule the leftover out; it only changes the
        // reason shown.
        if (const auto prefix = vendor(derived.key))
            if (const auto app = vendorApps.find(*prefix); app != vendorApps.end())
                reason = "Hersteller mit installiertem Programm (" + app->second + "); kann zu ihm gehören";
        auto [group, isNew] = groups.try_emplace(derived.key);
        if (isNew) keyOrder.push_back(derived.key);
        group->second.push_back(
            Leftover{ScanItem(url, *size).withIdentity(walkedIdentity(url)), std::move(reason)});
    }
    for (auto& [key, leftovers] : groups) {
        if (stop.stop_requested()) return {};
        // A group may end up empty here; the merge below skips it.
        std::erase_if(leftovers, [&](const Leftover& leftover) {
            const std::string path = CanonicalPath::of(leftover.item.url());
            return std::any_of(heldList.begin(), heldList.end(),
                               [&](const std::string& one) { return holds(one, path); });
        });
    }

    // A key that extends another is longer, so shortest first puts com.example into `merged`
    // before com.example.notes looks for it.
    std::stable_sort(keyOrder.begin(), keyOrder.end(), [](const std::string& a, const std::string& b) {
        return UnicodeText::characterCount(a) < UnicodeText::characterCount(b);
    });
    std::vector<OrphanGroup> merged;
    for (const std::string& key : keyOrder) {
        if (stop.stop_requested()) return {};
        std::vector<Leftover>& leftovers = groups[key];
        if (leftovers.empty()) continue;
        const std::string lowered = UnicodeText::lower(key);
        const auto into = std::find_if(merged.begin(), merged.end(), [&](const OrphanGroup& group) {
            // The dot confines the merge to whole parts: com.example.notes joins com.example, but
            // not com.exam.
            return startsWith(lowered, UnicodeText::lower(group.bundleID) + ".");
        });
        if (into == merged.end())
            merged.push_back(OrphanGroup{key, std::move(leftovers)});
        else
            into->leftovers.insert(into->leftovers.end(), leftovers.begin(), leftovers.end());
    }
    // Sizes are summed after merging, so an empty leftover still shows up within a group that
    // takes up space.
    std::erase_if(merged, [](const OrphanGroup& group) { return group.totalSize() <= 0; });
    std::stable_sort(merged.begin(), merged.end(), [](const OrphanGroup& a, const OrphanGroup& b) {
        // Equal sizes fall back to the identifier, which keeps the order the same from run to run.
        if (a.totalSize() != b.totalSize()) return a.totalSize() > b.totalSize();
        return a.bundleID < b.bundleID;
    });
    if (stop.stop_requested()) return {};
    return merged;
}

} // namespace kestrane
