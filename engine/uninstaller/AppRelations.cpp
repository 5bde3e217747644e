/*
 * Works out how apps relate to one another: which newer app takes the place of an older one, where
 * else the same identifier lies, and which differently identified apps share a name. Names and
 * major versions feed Generation, which replaces compares pair by pair, and successors then keeps
 * one winner for each replaced app. Copies and namesakes both match on lowered identifiers, gather
 * canonical paths in a set and remove the app's own place last. A NamesakeIndex must be built from
 * the apps and known locations before namesakes can search it.
 */
#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/ConcurrentMap.h"
#include "engine/foundation/ConcurrentWork.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/foundation/VersionComparator.h"
#include "engine/uninstaller/AppCatalog.h"
#include "engine/uninstaller/LeftoverFinder.h"
#include "engine/uninstaller/NameText.h"
#include "platform/Mounts.h"

#include <algorithm>
#include <sys/stat.h>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

// Splits on ASCII white space only, and a run of separators yields no empty word. Bytes above 127
// stay inside their word, so UTF-8 text is not torn apart.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> found;
    std::string current;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            if (!current.empty()) found.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it has to be emptied before the
            // next word is collected.
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) found.push_back(std::move(current));
    return found;
}

// Accepts an optional sign and one to nine digits filling the whole word: "2" and "+2" pass, while
// "", "-" and "2b" do not. The limit of nine digits keeps std::stoi from throwing, as 999999999
// still fits a 32-bit int.
std::optional<int> wholeNumber(const std::string& word) {
    std::size_t i = 0;
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) ++i;
    if (i == word.size() || word.size() - i > 9) return std::nullopt;
    for (std::size_t k = i; k < word.size(); ++k)
        if (word[k] < '0' || word[k] > '9') return std::nullopt;
    return std::stoi(word);
}

// A missing version is parsed as empty text. The main parts decide; the builds only break a tie,
// and only when both versions carry one, so otherwise a tie stays "same".
VersionComparator::Order compareVersions(const std::optional<std::string>& a,
                                         const std::optional<std::string>& b) {
    const auto first = VersionComparator::parse(a.value_or(""));
    const auto second = VersionComparator::parse(b.value_or(""));
    const auto order = VersionComparator::compare(first.main, second.main);
    if (order != VersionComparator::Order::same || !first.build || !second.build) return order;
    return VersionComparator::compare(*first.build, *second.build);
}

fs::path plainFileURL(const std::string& path) {
    return fs::path(path);
}

} // namespace

const std::map<std::string, std::string>& AppCatalog::familyMoves() {
    // Both sides must be written in lower case, because replaces looks up and compares identifiers
    // it has already lowered.
    static const std::map<std::string, std::string> moves = {
        {"com.seriflabs.affinityphoto", "com.canva.affinity"},
        {"com.seriflabs.affinityphoto2", "com.canva.affinity"},
        {"com.seriflabs.affinitydesigner", "com.canva.affinity"},
        {"com.seriflabs.affinitydesigner2", "com.canva.affinity"},
        {"com.seriflabs.affinitypublisher", "com.canva.affinity"},
        {"com.seriflabs.affinitypublisher2", "com.canva.affinity"}};
    return moves;
}

// Reads only the leading digits after spaces or tabs: " 2.5.1" gives 2 and "v2" gives nothing. Ten
// digits or more give nothing too, which keeps std::stoi in range.
std::optional<int> AppCatalog::majorVersion(const std::optional<std::string>& version) {
    if (!version) return std::nullopt;
    const std::size_t start = version->find_first_not_of(" \t");
    if (start == std::string::npos) return std::nullopt;
    std::size_t end = start;
    while (end < version->size() && (*version)[end] >= '0' && (*version)[end] <= '9')
        ++end;
    if (end == start || end - start > 9) return std::nullopt;
    return std::stoi(version->substr(start, end - start));
}

// Splits a name into its stem and generation number. "Photo Tool 2" at version 2.5 becomes the
// stem {photo, tool} with number 2; at version 1.9 the last word disagrees with the version, so it
// stays in the stem and the number is empty. A name of one word is never split, so a name that is
// just a number keeps it as its stem.
AppCatalog::Generation::Generation(const InstalledApp& app) {
    std::vector<std::string> all = words(UnicodeText::lower(app.name));
    if (all.size() >= 2) {
        const std::string& last = all.back();
        const bool ascii =
            std::all_of(last.begin(), last.end(), [](char c) { return static_cast<unsigned char>(c) < 128; });
        const auto n = ascii ? wholeNumber(last) : std::nullopt;
        // The upper limit keeps years in the stem: "Studio 2024" at version 2024 has no number, so
        // it does not share a stem with "Studio 2023". A missing version cannot match, since n
        // holds a value here.
        if (n && *n >= 1 && *n <= 99 && n == majorVersion(app.version)) {
            number = n;
            // This ends the life of the string that last refers to, so last must not be read
            // afterwards.
            all.pop_back();
        }
    }
    stem = std::move(all);
}

// Whether newer is a later generation of older. The major version must be strictly higher in
// either case; then a listed family move suffices, or else the same vendor and the same name stem
// are needed.
bool AppCatalog::replaces(const InstalledApp& newer, const InstalledApp& older) {
    const std::string newID = UnicodeText::lower(newer.bundleID);
    const std::string oldID = UnicodeText::lower(older.bundleID);
    // Two apps with one identifier are copies of each other, not generations.
    if (newID == oldID) return false;
    const auto newMajor = majorVersion(newer.version);
    const auto oldMajor = majorVersion(older.version);
    if (!newMajor || !oldMajor || *oldMajor >= *newMajor) return false;
    // Checked before the vendors, because a move may lead to an identifier of another vendor,
    // which the test below would reject.
    if (const auto move = familyMoves().find(oldID); move != familyMoves().end() && move->second == newID)
        return true;
    const auto newVendor = LeftoverFinder::vendor(newID);
    const auto oldVendor = LeftoverFinder::vendor(oldID);
    if (!newVendor || !oldVendor || *newVendor != *oldVendor) return false;
    const Generation newGeneration(newer);
    const Generation oldGeneration(older);
    // At least one side must carry a number: "Photo" 1.4 and "Photo 2" 2.0 share the stem {photo}
    // and pass, but two apps both called plain "Photo" do not. An empty stem is refused because
    // nameless apps would otherwise all match.
    if (!oldGeneration.stem.empty() && oldGeneration.stem == newGeneration.stem)
        return oldGeneration.number.has_value() || newGeneration.number.has_value();
    return false;
}

std::map<fs::path, InstalledApp> AppCatalog::successors(const std::vector<InstalledApp>& apps) {
    // Only a higher major version can replace an app: read each once, so the full comparison runs
    // for the few pairs that may pass rather than for every pair of a long catalog.
    std::vector<std::optional<int>> majors;
    majors.reserve(apps.size());
    for (const InstalledApp& app : apps)
        majors.push_back(majorVersion(app.version));
    std::map<fs::path, InstalledApp> map;
    for (std::size_t i = 0; i < apps.size(); ++i) {
        const InstalledApp& app = apps[i];
        if (!majors[i]) continue;
        const InstalledApp* best = nullptr;
        for (std::size_t k = 0; k < apps.size(); ++k) {
            const InstalledApp& candidate = apps[k];
            // The strict comparison also rules out the app itself when k equals i.
            if (!majors[k] || *majors[k] <= *majors[i] || !replaces(candidate, app)) continue;
            if (!best) {
                best = &candidate;
                continue;
            }
            // The highest version wins, and equal versions are settled by the smaller path, so a
            // tie does not depend on the order of the list.
            const auto order = compareVersions(candidate.version, best->version);
            if (order == VersionComparator::Order::descending ||
                (order == VersionComparator::Order::same && candidate.url.string() < best->url.string()))
                best = &candidate;
        }
        if (best) map.emplace(app.url, *best);
    }
    return map;
}

// Looks only at the folders above the bundle, so the bundle's own extension does not count against
// it.
bool AppCatalog::isInstalledElsewhere(const fs::path& bundle) {
    for (const fs::path& part : bundle.parent_path()) {
        const std::string name = part.string();
        if (name == ".Trash" || name == ".Trashes") return false;
        if (nestedBundleExtensions().count(NameText::loweredExtension(part))) return false;
    }
    struct stat info {};
    // lstat does not follow a link, so a link at this path counts as present even when its target
    // is gone.
    if (::lstat(bundle.c_str(), &info) != 0) return false;
    const auto space = Mounts::space(bundle);
    // When the volume's state cannot be read, the bundle counts as installed; only a volume known
    // to be read-only rules it out.
    return !space || !space->readOnly;
}

std::vector<fs::path> AppCatalog::copies(const InstalledApp& app,
                                         const std::map<fs::path, std::string>& locations) {
    const std::string id = UnicodeText::lower(app.bundleID);
    std::vector<fs::path> places;
    for (const auto& [url, identifier] : locations)
        if (UnicodeText::lowersTo(identifier, id)) places.push_back(url);
    // Resolving a place costs a look at each folder above it: done only when there is a place
    // other than the app's own path, as for almost every app of a long list there is not (its own
    // place would resolve to its own and be dropped below).
    if (std::all_of(places.begin(), places.end(), [&](const fs::path& url) { return url == app.url; }))
        return {};
    // The set merges places that resolve to the same folder and gives the result a sorted order.
    std::set<std::string> paths;
    for (const fs::path& url : places)
        paths.insert(CanonicalPath::of(url));
    // Both sides have to be canonical here: a location reaching the app through a link would
    // otherwise be reported as a copy of itself.
    paths.erase(CanonicalPath::of(app.url));
    std::vector<fs::path> found;
    for (const std::string& path : paths)
        if (isInstalledElsewhere(plainFileURL(path))) found.push_back(plainFileURL(path));
    return found;
}

std::set<std::string> AppCatalog::spellings(const std::vector<std::string>& names) {
    std::set<std::string> all;
    for (const std::string& name : names)
        for (const std::string& variant : LeftoverFinder::nameVariants(name))
            all.insert(variant);
    return all;
}

void AppCatalog::NamesakeIndex::add(Entry entry, const std::set<std::string>& spelled) {
    // The positions are recorded before the entry is appended, when the current size is exactly
    // the index it will get. Appending first would make them point one past it.
    for (const std::string& spelling : spelled)
        bySpelling[spelling].push_back(entries.size());
    entries.push_back(std::move(entry));
}

AppCatalog::NamesakeIndex::NamesakeIndex(const std::vector<InstalledApp>& apps,
                                         const std::map<fs::path, std::string>& locations) {
    // Spelling each name is independent per app: they run on the workers, and the index is
    // filled in the same order as before. The places are resolved only when a search finds one
    // among its namesakes: resolving looks at every folder above a place, and almost no app has
    // a namesake.
    using Spelled = std::pair<Entry, std::set<std::string>>;
    const auto scanned = concurrentMap(apps, ConcurrentWork::workers(), [](const InstalledApp& app) {
        return Spelled{Entry{app.url, UnicodeText::lower(app.bundleID), true},
                       spellings({app.name, app.url.stem().string()})};
    });
    // A place that is a listed app's own under the same identifier adds nothing: whenever its
    // spellings match, the listed app's (a superset) match too and name the same path without
    // asking whether it is installed. Most places are such.
    std::map<fs::path, std::string> listed;
    for (const InstalledApp& app : apps)
        listed.emplace(app.url, UnicodeText::lower(app.bundleID));
    std::vector<std::pair<fs::path, std::string>> located;
    // A place at a listed app's path is kept only if its identifier differs from the listed one,
    // so the index can then hold two entries for one path.
    for (const auto& [url, identifier] : locations)
        if (const auto own = listed.find(url);
            own == listed.end() || own->second != UnicodeText::lower(identifier))
            located.emplace_back(url, identifier);
    const auto others = concurrentMap(located, ConcurrentWork::workers(),
                                      [](const std::pair<fs::path, std::string>& location) {
                                          const auto& [url, identifier] = location;
                                          return Spelled{Entry{url, UnicodeText::lower(identifier), false},
                                                         spellings({url.stem().string()})};
                                      });
    // The shared vector and map are filled here on one thread, after the workers are done. Listed
    // apps come first and take the lower positions.
    for (const auto* part : {&scanned, &others})
        for (const auto& [entry, spelled] : **part)
            add(entry, spelled);
}

std::vector<fs::path> AppCatalog::namesakes(const InstalledApp& app, const NamesakeIndex& index) {
    const std::string id = UnicodeText::lower(app.bundleID);
    // An app is looked up by its name and its file name, and both may lead to the same entry; the
    // set of positions has each entry examined once.
    std::set<std::size_t> found;
    for (const std::string& spelling : spellings({app.name, app.url.stem().string()}))
        if (const auto listed = index.bySpelling.find(spelling); listed != index.bySpelling.end())
            found.insert(listed->second.begin(), listed->second.end());
    std::set<std::string> paths;
    for (std::size_t i : found) {
        const NamesakeIndex::Entry& entry = index.entries[i];
        // An equal identifier makes an entry a copy, which is the business of copies. Listed apps
        // are accepted as they are, while other locations must still prove to be installed.
        if (entry.id == id || (!entry.isScanned && !isInstalledElsewhere(entry.url))) continue;
        paths.insert(CanonicalPath::of(entry.url));
    }
    if (paths.empty()) return {};
    paths.erase(CanonicalPath::of(app.url));
    return {paths.begin(), paths.end()};
}

} // namespace kestrane
