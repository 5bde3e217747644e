/*
 * Finds the node_modules folders of long-unchanged projects below the home folder and tests single
 * ones again before their removal. scan takes the projects from idleProjects, then sizes, dates
 * and sorts their folders; idleProjects walks the home folder and puts each candidate to
 * qualifies. The predicate from offeredNow runs the same qualifies on the disk as it is then, so
 * an item has to pass the same tests twice. One GitTracking serves a whole search, whereas the
 * predicate makes its own for each call.
 */
#include "engine/junk/NodeModulesFinder.h"

#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/FileSizer.h"
#include "engine/foundation/SafetyPolicy.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/junk/ProjectWalk.h"
#include "engine/junk/RootPatterns.h"
#include "platform/DirectoryEntries.h"
#include "platform/FileStatus.h"
#include "platform/HeldFolder.h"

#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrane {

namespace fs = std::filesystem;
using Date = NodeModulesFinder::Date;
using ProjectWalk::nodeModulesName;
using ProjectWalk::Step;
using ProjectWalk::Walk;

namespace {

bool isRealFolder(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

const std::string& NodeModulesFinder::title() {
    static const std::string text = "node_modules ruhender Projekte";
    return text;
}

const std::vector<std::string>& NodeModulesFinder::lockfiles() {
    static const std::vector<std::string> names = {
        "package-lock.json", "npm-shrinkwrap.json", "yarn.lock", "pnpm-lock.yaml", "bun.lock", "bun.lockb"};
    return names;
}

const std::vector<std::string>& NodeModulesFinder::mediaFolders() {
    static const std::vector<std::string> names = {"Music", "Movies"};
    return names;
}

// idleProjects compares walked paths with home_ and the folders directly below it, which works
// only while both start from this one canonical form.
NodeModulesFinder::NodeModulesFinder(const fs::path& home, Date now, int minAgeDays)
    : home_(CanonicalPath::of(home)), now_(now), minAgeDays_(minAgeDays) {}

Date NodeModulesFinder::cutoff() const {
    // Widened before multiplying: as a 32-bit int the product would overflow from 24,856 days on.
    // 30 days give 2,592,000 seconds.
    return now_ - std::chrono::seconds(std::int64_t{minAgeDays_} * 86400);
}

std::string NodeModulesFinder::detail() const {
    return "Abhängigkeiten von JavaScript-Projekten, die seit über " + std::to_string(minAgeDays_) +
           " Tagen unverändert sind. Nur in Projekten unter Git mit Lockdatei, in denen Git nichts in "
           "node_modules verfolgt; npm install (oder yarn, pnpm, bun) im Projektordner stellt dieselben "
           "Versionen wieder her.";
}

std::vector<fs::path> NodeModulesFinder::idleProjects(std::stop_token stop) const {
    GitTracking git(home_);
    // Matched by full path, so only these folders directly in the home folder are passed over; a
    // folder named Music deeper down is still searched.
    std::set<fs::path> skipped = {home_ / "Library"};
    for (const std::string& name : mediaFolders())
        skipped.insert(home_ / name);

    std::vector<fs::path> projects;
    bool cancelled = false;
    Walk::run(home_, [&](const fs::path& path, const std::string& name, const struct stat& info) {
        if (stop.stop_requested()) {
            cancelled = true;
            return Step::stop;
        }
        if (!S_ISDIR(info.st_mode)) return Step::skip; // files and symbolic links
        if (skipped.count(path)) return Step::skip;
        if (name == nodeModulesName) {
            // A node_modules directly in the home folder is not offered. None is entered either,
            // so those nested inside packages do not appear on their own.
            const fs::path project = path.parent_path();
            if (project != home_ && qualifies(project, git)) projects.push_back(project);
            return Step::skip;
        }
        return Step::enter;
    });
    if (cancelled) return {};
    return projects;
}

bool NodeModulesFinder::qualifies(const fs::path& project, GitTracking& git) const {
    // Ordered by effort: one lookup, then git and the lockfiles, and the walk over the project's
    // files only when both have passed.
    return entryExists(project / "package.json") && holdsOnlyRestorable(project, git) && isIdle(project);
}

bool NodeModulesFinder::holdsOnlyRestorable(const fs::path& project, GitTracking& git) {
    const GitTracking::State state = git.state(project / nodeModulesName);
    if (state.kind != GitTracking::State::Kind::untracked) return false;
    if (holdsRepository(project / nodeModulesName)) return false;

    // A workspace package may rely on the lockfile of the repository root, never on one above it.
    const std::string root = CanonicalPath::of(state.repository);
    // With the repository at /r and the project at /r/packages/a, lockfiles are sought in
    // /r/packages/a, /r/packages and /r. The root is compared after its own lockfiles were tried,
    // so one lying there still counts.
    fs::path folder = CanonicalPath::of(project);
    while (true) {
        for (const std::string& lockfile : lockfiles())
            if (entryExists(folder / lockfile)) return true;
        const std::string path = folder.string();
        if (path == root) return false;
        // Ends the climb when the folder is not below the root; the slash keeps /r/app2 from
        // passing as inside /r/app. Without this test the loop could reach "/", whose parent is
        // itself, and never end.
        if (!path.starts_with(root + "/")) return false;
        folder = folder.parent_path();
    }
}

bool NodeModulesFinder::holdsRepository(const fs::path& nodeModules) {
    if (entryExists(nodeModules / ".git")) return true;
    // Listed through a held folder, which dates none of them.
    const auto entries = [](const fs::path& folder) {
        std::vector<fs::path> found;
        if (const auto held = HeldFolder::open(folder))
            held->list([&](const std::string& name, HeldFolder::Kind) { found.push_back(folder / name); });
        return found;
    };
    for (const fs::path& package : entries(nodeModules)) {
        if (entryExists(package / ".git")) return true;
        if (package.filename().string().starts_with('@'))
            for (const fs::path& scoped : entries(package))
                if (entryExists(scoped / ".git")) return true;
    }
    return false;
}

bool NodeModulesFinder::isIdle(const fs::path& project) const {
    const Date limit = cutoff();
    const auto newest = newestChange(project, limit);
    // A change exactly at the limit counts as recent, and a project without any dated file counts
    // as idle.
    return !newest || *newest < limit;
}

std::optional<Date> NodeModulesFinder::newestChange(const fs::path& folder,
                                                    std::optional<Date> stopAfter) const {
    std::optional<Date> newest;
    Walk::run(folder, [&](const fs::path&, const std::string& name, const struct stat& info) {
        if (S_ISLNK(info.st_mode)) return Step::skip;
        if (S_ISDIR(info.st_mode)) return name == nodeModulesName ? Step::skip : Step::enter;
        const auto date = ProjectWalk::dateOf(info);
        if (!date) return Step::skip;
        // Recorded before the stop test: a walk that ends early must return the date that ended
        // it, or isIdle would see an older date or none and take the project for idle.
        if (!newest || *date > *newest) newest = date;
        if (stopAfter && *date >= *stopAfter) return Step::stop;
        return Step::skip;
    });
    return newest;
}

ScanCategory NodeModulesFinder::scan(std::stop_token stop) const {
    std::vector<ScanItem> items;
    for (const fs::path& project : idleProjects(stop)) {
        const fs::path url = project / nodeModulesName;
        std::int64_t size = 0;
        struct stat info {};
        if (::lstat(url.c_str(), &info) == 0 && !S_ISLNK(info.st_mode)) {
            if (S_ISDIR(info.st_mode)) {
                if (const auto tally = FileSizer::tally(url, home_, stop)) size = tally->sum();
            } else {
                size = static_cast<std::int64_t>(info.st_blocks) * 512;
            }
        }
        // Given no moment to stop at, the walk runs to its end, so the item carries the newest
        // date and not just the first recent one. A folder whose size stayed 0 is dropped.
        if (size > 0) items.emplace_back(url, size, newestChange(project, std::nullopt));
    }
    if (stop.stop_requested()) items.clear();
    std::stable_sort(items.begin(), items.end(),
                     [](const ScanItem& a, const ScanItem& b) { return a.size() > b.size(); });
    return ScanCategory(std::string(categoryID), title(), detail(), false, std::move(items));
}

std::function<bool(const fs::path&)> NodeModulesFinder::offeredNow() const {
    // Holds a copy of the finder, so the predicate can outlive the original and keeps the same
    // cutoff however late it is called.
    return [finder = *this](const fs::path& url) {
        if (url.filename() != nodeModulesName || !isRealFolder(url)) return false;
        // A link planted on the way since the scan would send the removal elsewhere.
        if (!RootPatterns::reachedWithoutLinks(url, finder.home_)) return false;
        const fs::path project = url.parent_path();
        if (fs::path(CanonicalPath::of(project)) == finder.home_) return false;
        GitTracking git(finder.home_);
        return finder.qualifies(project, git);
    };
}

} // namespace kestrane
