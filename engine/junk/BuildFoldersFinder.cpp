/*
 * Searches the home folder for projects left unchanged for a set number of days and offers their
 * build output, caches and virtual environments. The table in kinds() drives it all: a folder is
 * output when its name, a marker file beside it and an extra check agree. idleOutputFolders()
 * finds projects by their markers, drops output that Git tracks or that contains a repository,
 * then tests the project's age; scan() splits what is left around key files and measures it.
 * offeredNow() repeats these tests from the other end, starting at a single path, so a rule
 * changed in one must be changed in the other.
 */
#include "engine/junk/BuildFoldersFinder.h"

#include "engine/foundation/BoundedFile.h"
#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/ConcurrentMap.h"
#include "engine/foundation/ConcurrentWork.h"
#include "engine/foundation/FileSizer.h"
#include "engine/foundation/FolderListing.h"
#include "engine/junk/NodeModulesFinder.h"
#include "engine/junk/ProjectWalk.h"
#include "engine/junk/RootPatterns.h"
#include "platform/FileStatus.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace kestrane {

namespace fs = std::filesystem;
using Date = BuildFoldersFinder::Date;
using Path = BuildFoldersFinder::Path;
using ProjectWalk::dateOf;
using ProjectWalk::nodeModulesName;
using ProjectWalk::Step;
using ProjectWalk::Walk;

namespace {

// A package.json is small; a larger one is not read.
constexpr std::size_t packageFileLimit = 16 << 20;

// lstat describes a link itself, so callers that ask for a directory refuse a link to one. Any
// failure, a missing entry included, gives nothing.
std::optional<struct stat> linkStatus(const Path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return info;
}

// The first marker of the list that exists in the project.
bool hasMarker(const Path& project, const std::vector<std::string>& markers) {
    return std::any_of(markers.begin(), markers.end(),
                       [&](const std::string& marker) { return entryExists(project / marker); });
}

// Cuts the text at blanks, equals signs and quotes, and compares whole tokens. "tsc
// --outDir=./dist/cjs" yields "tsc", "--outDir" and "./dist/cjs"; the last loses its "./" and
// matches by "dist/". A word like "distribution" does not match.
bool textNamesDist(const std::string& text) {
    std::size_t start = 0;
    // The start may equal the length when the text ends in a separator; the token is then empty
    // and the search for an end finds none, which leaves the loop.
    while (start <= text.size()) {
        const std::size_t end = text.find_first_of(" =\"'", start);
        std::string_view token(text.data() + start, (end == std::string::npos ? text.size() : end) - start);
        if (token.starts_with("./")) token.remove_prefix(2);
        if (token == "dist" || token.starts_with("dist/")) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

// Any string value anywhere in the document. Walked with a list of its own, not by recursion: the
// file is the user's, and may nest deeper than a thread's stack reaches.
bool namesDist(const nlohmann::json& document) {
    // The pointers refer into the caller's document, which must stay unchanged during the walk.
    // Iterating an object yields its values, so a key called "dist" alone does not count.
    std::vector<const nlohmann::json*> pending{&document};
    while (!pending.empty()) {
        const nlohmann::json& value = *pending.back();
        pending.pop_back();
        if (value.is_string() && textNamesDist(value.get_ref<const std::string&>())) return true;
        if (value.is_array() || value.is_object())
            for (const nlohmann::json& child : value)
                pending.push_back(&child);
    }
    return false;
}

} // namespace

const std::string& BuildFoldersFinder::title() {
    static const std::string text = "Build-Ordner ruhender Projekte";
    return text;
}

// Builds a check that ignores the project and asks whether the output folder has an entry of the
// given name. The name moves into the closure, so it outlives this call.
BuildFoldersFinder::Confirms BuildFoldersFinder::holds(std::string name) {
    return [name = std::move(name)](const Path& output, const Path&) { return entryExists(output / name); };
}

// Each row gives a folder name, the markers of which one must lie beside it, and a check that sees
// both output and project. The rows for .angular, dist and the three tool caches ask for more
// evidence than a marker. Rows added here reach markerNames() and outputNames() by themselves, but
// not the text in detail().
const std::vector<BuildFoldersFinder::Kind>& BuildFoldersFinder::kinds() {
    static const std::vector<Kind> table = [] {
        const auto always = [](const Path&, const Path&) { return true; };
        const std::vector<std::string> gradle{"build.gradle", "build.gradle.kts", "settings.gradle",
                                              "settings.gradle.kts"};
        const std::vector<std::string> python{"pyproject.toml", "requirements.txt"};
        const std::vector<std::string> nuxt{"nuxt.config.ts", "nuxt.config.js", "nuxt.config.mjs",
                                            "nuxt.config.cjs"};
        return std::vector<Kind>{
            {"target", {"Cargo.toml"}, always},
            {".build", {"Package.swift"}, always},
            {"build", gradle, always},
            {".gradle", gradle, always},
            {".venv", python, always},
            {"venv", python, always},
            {".next", {"next.config.js", "next.config.mjs", "next.config.cjs", "next.config.ts"}, always},
            {".nuxt", nuxt, always},
            {".output", nuxt, always},
            {".dart_tool", {"pubspec.yaml"}, always},
            {".angular", {"angular.json", "nx.json"}, holds("cache")},
            {"dist", {"package.json"}, packageNamesDist},
            {".ruff_cache", {"pyproject.toml", "ruff.toml", ".ruff.toml"}, holds("CACHEDIR.TAG")},
            {".mypy_cache", {"pyproject.toml", "mypy.ini", "setup.cfg"}, holds("CACHEDIR.TAG")},
            {".pytest_cache",
             {"pyproject.toml", "pytest.ini", "setup.cfg", "tox.ini"},
             holds("CACHEDIR.TAG")},
        };
    }();
    return table;
}

// The union of all markers, built once. The walk in idleOutputFolders() tests each file name
// against it and needs no further look at the disk for the many that do not match.
const std::set<std::string>& BuildFoldersFinder::markerNames() {
    static const std::set<std::string> names = [] {
        std::set<std::string> all;
        for (const Kind& kind : kinds())
            all.insert(kind.markers.begin(), kind.markers.end());
        return all;
    }();
    return names;
}

// Lets isOutputFolder() refuse most names before it touches the file system.
const std::set<std::string>& BuildFoldersFinder::outputNames() {
    static const std::set<std::string> names = [] {
        std::set<std::string> all;
        for (const Kind& kind : kinds())
            all.insert(kind.folder);
        return all;
    }();
    return names;
}

// The canonical home is the base for the prefix tests and for the comparison that keeps the home
// folder itself from being a project.
BuildFoldersFinder::BuildFoldersFinder(const Path& home, Date now, int minAgeDays)
    : home_(CanonicalPath::of(home)), now_(now), minAgeDays_(minAgeDays) {}

// The day count is widened before the multiplication: 30 days are 2592000 seconds, but from 24856
// days on the product would overflow a 32-bit int. As now_ is fixed at construction, the limit
// does not move during a long scan.
Date BuildFoldersFinder::cutoff() const {
    return now_ - std::chrono::seconds(std::int64_t{minAgeDays_} * 86400);
}

// Names the folder kinds by hand, so a change to the table in kinds() needs a matching change
// here.
std::string BuildFoldersFinder::detail() const {
    return "Build-Ergebnisse, Caches und virtuelle Python-Umgebungen von Projekten, die seit über " +
           std::to_string(minAgeDays_) +
           " Tagen unverändert sind: target (Rust), .build (Swift), build und .gradle (Gradle), .venv und "
           "venv (Python), .next (Next.js), .nuxt und .output (Nuxt), .dart_tool (Dart und Flutter), "
           ".angular (Angular), dist (npm-Pakete, die ihn als Ausgabe nennen), Caches von Ruff, mypy und "
           "pytest. Der nächste Build im Projekt legt sie neu an, eine Python-Umgebung legt etwa uv sync "
           "oder pip install neu an, .dart_tool flutter pub get. Was Git im Projekt verfolgt, und "
           "Schlüsseldateien (etwa -keypair.json, Keystores, .p12) bleiben erhalten.";
}

bool BuildFoldersFinder::packageNamesDist(const Path&, const Path& project) {
    for (const char* python : {"pyproject.toml", "requirements.txt", "setup.py", "setup.cfg"})
        if (entryExists(project / python)) return false;
    // Not followed through a link and never waiting on a FIFO planted in its place.
    const auto contents = BoundedFile::read(project / "package.json", false, packageFileLimit);
    if (!contents.bytes) return false;
    // The last argument turns exceptions off; bad input comes back as a discarded value, which the
    // next line catches.
    const auto json = nlohmann::json::parse(*contents.bytes, nullptr, false);
    if (json.is_discarded()) return false;
    return namesDist(json);
}

// Judges by name, markers and the row's check, but not by the type of the entry. Callers must make
// sure that it is a real directory, as the walks and offeredNow() do.
bool BuildFoldersFinder::isOutputFolder(const Path& url) {
    const std::string name = url.filename().string();
    if (!outputNames().contains(name)) return false;
    const Path project = url.parent_path();
    for (const Kind& kind : kinds())
        if (kind.folder == name && hasMarker(project, kind.markers) && kind.confirms(url, project))
            return true;
    return false;
}

// The reverse of isOutputFolder(): starts at a project and tries each row of the table. A
// candidate that is a symbolic link is refused, since lstat does not report it as a directory.
std::vector<Path> BuildFoldersFinder::outputFolders(const Path& project) {
    std::vector<Path> found;
    for (const Kind& kind : kinds()) {
        if (!hasMarker(project, kind.markers)) continue;
        const Path candidate = project / kind.folder;
        const auto status = linkStatus(candidate);
        if (status && S_ISDIR(status->st_mode) && kind.confirms(candidate, project))
            found.push_back(candidate);
    }
    return found;
}

// Looks for .git in the folder itself and one level below. In a virtual environment it also looks
// one level below src, where pip places editable checkouts, because such a clone may hold work
// that no build brings back.
bool BuildFoldersFinder::holdsRepository(const Path& output) {
    if (entryExists(output / ".git")) return true;
    for (const Path& child : FolderListing::entries(output))
        if (entryExists(child / ".git")) return true;
    const std::string name = output.filename().string();
    if (name == "venv" || name == ".venv")
        for (const Path& child : FolderListing::entries(output / "src"))
            if (entryExists(child / ".git")) return true;
    return false;
}

// Compares in lower case, so "Release.JKS" counts as well. The cheap tests by whole name and
// ending come first, the regular expression last; where the expression cannot be compiled or run,
// the name is taken for a key.
bool BuildFoldersFinder::isKeyFile(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "keypair.json") return true;
    for (const char* suffix : {"-keypair.json", ".jks", ".keystore", ".p12", ".pfx", ".p8", ".ppk"})
        if (lower.ends_with(suffix)) return true;
    // Only a whole name that starts so can match; an output folder's many other names never reach
    // the expression.
    if (!lower.starts_with("id_")) return false;
    UErrorCode status = U_ZERO_ERROR;
    // Compiled once; a compiled pattern is read-only and serves any thread's matcher.
    static const std::unique_ptr<const icu::RegexPattern> pattern = [] {
        UErrorCode compiled = U_ZERO_ERROR;
        // The optional tail admits names with a suffix after an underscore, such as
        // id_ed25519_work. The whole name must match, so id_rsa.pub is not a key.
        std::unique_ptr<const icu::RegexPattern> made(icu::RegexPattern::compile(
            icu::UnicodeString("id_(rsa|dsa|ecdsa|ed25519)(_[a-z0-9_-]+)?", -1, US_INV), 0, compiled));
        return U_FAILURE(compiled) ? nullptr : std::move(made);
    }();
    if (!pattern) return true; // a name that cannot be judged is kept
    // Kept in a variable of its own because the matcher refers to this string and does not copy
    // it.
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(lower);
    const std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher) return true;
    const bool matches = matcher->matches(status);
    return U_FAILURE(status) || matches;
}

// An item whose own name is a key's is returned at once. Other files, links and vanished entries
// give nothing, and a real directory is walked for keys inside.
std::vector<Path> BuildFoldersFinder::keyFiles(const Path& url) {
    if (isKeyFile(url.filename().string())) return {url};
    const auto status = linkStatus(url);
    if (!status || !S_ISDIR(status->st_mode)) return {};
    std::vector<Path> found;
    const bool complete = FolderListing::walk(url, [&](const Path& entry, HeldFolder::Kind) {
        if (isKeyFile(entry.filename().string())) found.push_back(entry);
        return true;
    });
    // An enumeration that failed part way may have missed a key: the whole item is a key then.
    if (!complete) return {url};
    return found;
}

// Returns the folder whole if no key lies at or below it, and otherwise opens it and judges each
// child the same way. With the key build/b/k.jks, the folders build and build/b are opened, while
// build/a and build/b/c come back whole. The key paths must be in lexical form, as the compared
// path is.
std::vector<Path> BuildFoldersFinder::entries(const Path& around, const std::vector<std::string>& keyPaths) {
    const std::string path = CanonicalPath::lexical(around);
    const bool holdsKey = std::any_of(keyPaths.begin(), keyPaths.end(), [&](const std::string& key) {
        // The added slash confines the match to real descendants: build/b does not match a key in
        // build/bc.
        return key == path || key.starts_with(path + "/");
    });
    if (!holdsKey) return {around};
    std::vector<Path> found;
    for (const Path& child : FolderListing::entries(around)) {
        auto inner = entries(child, keyPaths);
        found.insert(found.end(), inner.begin(), inner.end());
    }
    return found;
}

// Dates count for files alone; a directory's own date, links, node_modules and output folders are
// left out, so a build by itself does not make a project look active. Without stopAfter the result
// is the newest date. With it, the walk ends at the first file dated at or after the limit, and
// the result then shows only that such a change exists.
std::optional<Date> BuildFoldersFinder::newestChange(const Path& folder,
                                                     std::optional<Date> stopAfter) const {
    std::optional<Date> newest;
    const bool opened =
        Walk::run(folder, [&](const Path& path, const std::string& name, const struct stat& info) {
            if (S_ISLNK(info.st_mode)) return Step::skip;
            if (S_ISDIR(info.st_mode))
                return name == nodeModulesName || isOutputFolder(path) ? Step::skip : Step::enter;
            const auto date = dateOf(info);
            if (!date) return Step::skip;
            // Updated before the stop test, so an early end still returns a date that reaches the
            // limit.
            if (!newest || *date > *newest) newest = date;
            if (stopAfter && *date >= *stopAfter) return Step::stop;
            return Step::skip;
        });
    if (!opened) return std::nullopt;
    return newest;
}

std::vector<BuildFoldersFinder::Found> BuildFoldersFinder::idleOutputFolders(std::stop_token stop) const {
    // These are skipped by full path, so a folder called Library deeper inside a project is still
    // entered.
    std::set<Path> skipped = {home_ / "Library"};
    for (const std::string& name : NodeModulesFinder::mediaFolders())
        skipped.insert(home_ / name);

    std::vector<Path> projects;
    // A project with several markers, such as package.json and pyproject.toml, is entered once and
    // keeps the place of its first find.
    std::set<Path> seen;
    bool cancelled = false;
    Walk::run(
        home_,
        [&](const Path& path, const std::string& name, const struct stat& info) {
            if (stop.stop_requested()) {
                cancelled = true;
                return Step::stop;
            }
            if (S_ISLNK(info.st_mode)) return Step::skip;
            if (S_ISDIR(info.st_mode)) {
                // Markers below node_modules or an output folder belong to dependencies or build
                // products, so no projects are looked for there.
                if (skipped.contains(path) || name == nodeModulesName || isOutputFolder(path))
                    return Step::skip;
                return Step::enter;
            }
            if (markerNames().contains(name)) {
                const Path project = path.parent_path();
                // The home folder is no project even with a marker in it; otherwise a stray
                // package.json or build.gradle would make the whole home count as one project.
                if (project != home_ && seen.insert(project).second) projects.push_back(project);
            }
            return Step::skip;
        },
        ProjectWalk::Facts::types); // finding the projects needs the entries' types alone
    // A walk cut short returns nothing, not the projects it had met so far.
    if (cancelled) return {};

    // Each project is judged on its own, so the projects are judged side by side: nearly all the
    // time goes to the file system's answers, one small question at a time. A repository's index
    // is read at most once per tracker, and a tracker serves one project at a time.
    std::mutex trackersLock;
    std::vector<std::unique_ptr<GitTracking>> trackers;
    const Date limit = cutoff();
    const auto judged = concurrentMap(
        projects, ConcurrentWork::workers(),
        [&](const Path& project) {
            std::vector<Found> idle;
            if (stop.stop_requested()) return idle;
            std::unique_ptr<GitTracking> git;
            {
                // The lock covers only taking a tracker and, further down, putting it back. In
                // between, this worker owns it alone, so the slow Git queries run without the
                // lock.
                std::lock_guard guard(trackersLock);
                if (!trackers.empty()) {
                    git = std::move(trackers.back());
                    trackers.pop_back();
                }
            }
            if (!git) git = std::make_unique<GitTracking>(home_);
            std::vector<Path> kept;
            for (const Path& output : outputFolders(project)) {
                // Two states pass: untracked, and outside any repository. Tracked output and a
                // state that could not be read both keep the folder off the list.
                const auto kind = git->state(output).kind;
                if (kind != GitTracking::State::Kind::untracked &&
                    kind != GitTracking::State::Kind::outsideRepository)
                    continue;
                if (!holdsRepository(output)) kept.push_back(output);
            }
            {
                std::lock_guard guard(trackersLock);
                trackers.push_back(std::move(git));
            }
            // The walk through the project is the costly part, so it is spared when no output
            // folder is left to offer.
            if (kept.empty()) return idle;
            // A walk that met no change at or after the limit went through the whole project: what
            // it found is the project's newest change, so it is not walked again.
            const auto last = newestChange(project, limit);
            if (last && *last >= limit) return idle;
            for (Path& output : kept)
                idle.push_back({std::move(output), last});
            return idle;
        },
        stop);
    // A stop during the judging discards the finished projects as well, so callers see either a
    // full list or none.
    if (!judged || stop.stop_requested()) return {};
    std::vector<Found> found;
    for (const auto& idle : *judged)
        found.insert(found.end(), idle.begin(), idle.end());
    return found;
}

ScanCategory BuildFoldersFinder::scan(std::stop_token stop) const {
    // Each output folder's key files and sizes are its own: the folders are measured side by side,
    // and their items kept in the order the folders were found.
    const auto measured = concurrentMap(
        idleOutputFolders(stop), ConcurrentWork::workers(),
        [&](const Found& found) {
            // Lexical form is what entries() compares with. The keys are gathered for the whole
            // output folder first, then used to split it.
            std::vector<std::string> keyPaths;
            for (const Path& key : keyFiles(found.folder))
                keyPaths.push_back(CanonicalPath::lexical(key));
            std::vector<ScanItem> items;
            for (const Path& entry : entries(found.folder, keyPaths)) {
                const std::int64_t size = FileSizer::allocatedSize(entry, home_, 0, stop).value_or(0);
                // The date is the newest change in the project, not in the output folder. Entries
                // that are empty or cannot be measured are dropped.
                if (size > 0) items.emplace_back(entry, size, found.lastChange);
            }
            return items;
        },
        stop);
    std::vector<ScanItem> items;
    if (measured)
        for (const auto& part : *measured)
            items.insert(items.end(), part.begin(), part.end());
    // A stop may arrive when part of the folders are measured; the list is emptied so that no
    // partial result is shown.
    if (stop.stop_requested()) items.clear();
    std::stable_sort(items.begin(), items.end(),
                     [](const ScanItem& a, const ScanItem& b) { return a.size() > b.size(); });
    return ScanCategory(std::string(categoryID), title(), detail(), false, std::move(items));
}

// The predicate holds a copy of the finder, so it may outlive the original and uses the same age
// limit. Unlike a precomputed list of paths, it looks at the disk on each call and so notices a
// project that was changed, or output that became tracked, since the scan.
std::function<bool(const Path&)> BuildFoldersFinder::offeredNow() const {
    return [finder = *this](const Path& url) {
        const Path item = CanonicalPath::of(url);
        const std::string homePrefix = finder.home_.string() + "/";
        Path output = item;
        // scan() may have offered an entry inside an output folder, so the search climbs: for
        // p/target/debug it moves up once to p/target, if p holds Cargo.toml. It gives up when the
        // next parent is no longer below the home folder.
        while (!isOutputFolder(output)) {
            const Path parent = output.parent_path();
            if (parent == output || !parent.string().starts_with(homePrefix)) return false;
            output = parent;
        }
        // Needed when the item itself is an output folder: the loop then ends without having
        // tested the prefix.
        if (!output.string().starts_with(homePrefix)) return false;
        const Path project = output.parent_path();
        if (project == finder.home_) return false;
        const auto status = linkStatus(output);
        if (!status || !S_ISDIR(status->st_mode)) return false;
        // A link planted on the way since the scan would send the removal elsewhere.
        if (!RootPatterns::reachedWithoutLinks(url, finder.home_)) return false;
        // A new tracker for each call, so nothing is carried over from those used in the scan.
        GitTracking git(finder.home_);
        const auto kind = git.state(output).kind;
        if (kind == GitTracking::State::Kind::tracked || kind == GitTracking::State::Kind::unreadable)
            return false;
        if (holdsRepository(output)) return false;
        const Date limit = finder.cutoff();
        const auto newest = finder.newestChange(project, limit);
        if (newest && *newest >= limit) return false;
        // A split folder was offered in key-free parts, so a key found now means that the content
        // changed or that the folder around a key was asked for. An incomplete walk also returns a
        // path, and the item is refused.
        return keyFiles(item).empty();
    };
}

} // namespace kestrane
