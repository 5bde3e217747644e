/*
 * Reads launch jobs, bundle and container property lists and folder contents to gather the facts
 * that tie leftovers to an app, and recognises installers and browser profiles. Jobs and helper
 * tools are linked through program(), which extracts a job's executable, and startPartners(),
 * which follows that link in both directions. The folders given to the constructor steer the
 * member searches, while the static functions work from their arguments alone. What is missing or
 * malformed becomes an absent, empty or false result, so a caller cannot tell it from "nothing
 * there".
 */
#include "engine/uninstaller/LeftoverFinder.h"

#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/DockTiles.h"
#include "engine/foundation/FolderListing.h"
#include "engine/foundation/PropertyListFile.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/foundation/WalkedIdentity.h"
#include "engine/uninstaller/NameText.h"

#include <algorithm>
#include <sys/stat.h>
#include <system_error>

namespace kestrane {

namespace fs = std::filesystem;
using namespace NameText;

namespace {

// Reads with the job file size limit and insists on a dictionary at the root, so callers can look
// up keys at once.
std::optional<PropertyListFile::Document> readJob(const fs::path& job) {
    auto document = PropertyListFile::read(job.string(), PropertyListFile::largestJobFile);
    if (!document || !document->root().isDictionary()) return std::nullopt;
    return document;
}

std::string parentName(const fs::path& url) {
    return url.parent_path().filename().string();
}

bool isJobFolderName(const std::string& name) {
    return name == "LaunchAgents" || name == "LaunchDaemons";
}

// Exists, following a link (files and folders alike).
bool existsFollowing(const fs::path& url) {
    struct stat info {};
    return ::stat(url.c_str(), &info) == 0;
}

// A "profiles.ini" is proof by itself. "Local State" counts only beside a real "Default" or
// "Profile …" folder; links to such folders do not count.
bool marks(const fs::path& folder) {
    if (existsFollowing(folder / "profiles.ini")) return true;
    if (!existsFollowing(folder / "Local State")) return false;
    if (LeftoverFinder::isRealFolder(folder / "Default")) return true;
    for (const fs::path& entry : LeftoverFinder::children(folder))
        if (startsWith(entry.filename().string(), "Profile ") && LeftoverFinder::isRealFolder(entry))
            return true;
    return false;
}

} // namespace

// The default app folders are built from the member home, not from the moved-from parameter. This
// relies on home being declared before appFolders in the class. An empty knows is replaced by a
// function answering false, since calling an empty std::function throws.
LeftoverFinder::LeftoverFinder(Path homeFolder, Path root, std::optional<std::vector<Path>> folders,
                               std::vector<Path> perUser, KnowsApp knows)
    : home(std::move(homeFolder)), systemRoot(std::move(root)),
      appFolders(folders ? std::move(*folders) : std::vector<Path>{"/Applications", home / "Applications"}),
      userFolders(std::move(perUser)),
      knowsApp(knows ? std::move(knows) : KnowsApp([](const std::string&) { return false; })) {}

std::optional<ItemIdentity> LeftoverFinder::walkedIdentity(const Path& url) const {
    std::vector<Path> bases = userFolders;
    bases.push_back(home);
    bases.push_back(systemRoot);
    return WalkedIdentity::below(bases, url);
}

std::vector<fs::path> LeftoverFinder::children(const fs::path& folder) {
    return FolderListing::entries(folder);
}

// The empty name is handled apart because appending an empty path would leave a trailing slash on
// "Library".
std::vector<fs::path> LeftoverFinder::entries(const std::string& relative) const {
    return children(relative.empty() ? home / "Library" : home / "Library" / relative);
}

// The empty string stands for Library itself, in the form entries() accepts.
const std::vector<std::string>& LeftoverFinder::oneLevelFolders() {
    static const std::vector<std::string> folders = {"", "Application Support", "Caches", "Logs"};
    return folders;
}

bool LeftoverFinder::isTemporaryFolder(const Path& folder) {
    const std::string name = folder.filename().string();
    return name == "T" || startsWith(name, "kestrane-");
}

const std::map<std::string, std::vector<std::string>>& LeftoverFinder::knownUserData() {
    return HomeFolderCatalog::knownUserData();
}

// --- Start items ---

std::optional<std::string> LeftoverFinder::program(const Path& jobPlist) {
    const auto job = readJob(jobPlist);
    if (!job) return std::nullopt;
    std::optional<std::string> found;
    // A "Program" that is not text falls through to the arguments. One that is text but not
    // absolute does not: it is taken here and then refused below, without trying
    // "ProgramArguments".
    if (const auto value = job->root()["Program"]; value && value->string()) {
        found = value->string();
    } else if (const auto arguments = job->root()["ProgramArguments"]) {
        const auto elements = arguments->elements();
        if (!elements.empty()) found = elements.front().string();
    }
    if (!found || !startsWith(*found, "/")) return std::nullopt;
    return found;
}

std::set<std::string> LeftoverFinder::associatedBundleIDs(const Path& jobPlist) {
    if (loweredExtension(jobPlist) != "plist") return {};
    const auto job = readJob(jobPlist);
    if (!job) return {};
    const auto value = job->root()["AssociatedBundleIdentifiers"];
    if (!value) return {};
    // The value may be one string or a list of them; list elements that are not text are skipped.
    if (auto single = value->string()) return {UnicodeText::lower(*single)};
    std::set<std::string> ids;
    for (const auto& element : value->elements())
        if (auto text = element.string()) ids.insert(UnicodeText::lower(*text));
    return ids;
}

std::set<std::string> LeftoverFinder::privilegedExecutables(const Path& app) {
    const auto info = PropertyListFile::read((app / "Contents" / "Info.plist").string());
    if (!info || !info->root().isDictionary()) return {};
    const auto tools = info->root()["SMPrivilegedExecutables"];
    if (!tools || !tools->isDictionary()) return {};
    std::set<std::string> names;
    // The tool names are the dictionary's keys, and the values are not looked at. Keys that are no
    // plain path component are dropped.
    for (const auto& [key, value] : tools->entries())
        if (isPlainComponent(key)) names.insert(UnicodeText::lower(key));
    return names;
}

// Collects partners transitively. If jobs A and B both start tool T, choosing A finds T, and T in
// turn finds B, so the result is T, B. Only leftovers contained in `among` can be returned.
std::vector<Leftover> LeftoverFinder::startPartners(const Leftover& leftover,
                                                    const std::vector<Leftover>& among) {
    auto isPathKind = [](const Leftover& one) {
        return one.kind == Leftover::Kind::file || one.kind == Leftover::Kind::systemFile;
    };
    auto partners = [&](const Leftover& one) {
        std::vector<Leftover> found;
        if (!isPathKind(one)) return found;
        const std::string folder = parentName(one.item.url());
        if (folder == "PrivilegedHelperTools") {
            // From a tool, several jobs may match. Both sides are compared as canonical paths, so
            // a job that names the tool through a link still counts.
            const std::string tool = CanonicalPath::of(one.item.url());
            for (const Leftover& other : among) {
                if (!isPathKind(other) || !isJobFolderName(parentName(other.item.url()))) continue;
                const auto started = program(other.item.url());
                if (started && CanonicalPath::of(*started) == tool) found.push_back(other);
            }
        } else if (isJobFolderName(folder)) {
            // From a job the search runs the other way: its one program is looked up among the
            // helper tools. A job without a readable absolute program has no partners.
            const auto started = program(one.item.url());
            if (!started) return found;
            const std::string tool = CanonicalPath::of(*started);
            for (const Leftover& other : among)
                if (isPathKind(other) && parentName(other.item.url()) == "PrivilegedHelperTools" &&
                    CanonicalPath::of(other.item.url()) == tool)
                    found.push_back(other);
        }
        return found;
    };
    std::vector<Leftover> work = {leftover};
    // Seeding the set with the starting leftover keeps it out of its own partners and stops the
    // job-to-tool-to-job cycle from running forever.
    std::set<std::string> seen = {leftover.id()};
    // The list grows while it is walked, so it is indexed; push_back could invalidate iterators.
    for (std::size_t i = 0; i < work.size(); ++i)
        for (Leftover& partner : partners(Leftover(work[i])))
            if (seen.insert(partner.id()).second) work.push_back(std::move(partner));
    // The first element is the starting leftover itself, which is always present, so skipping it
    // is valid even when no partner was found.
    return {work.begin() + 1, work.end()};
}

std::optional<Leftover> LeftoverFinder::loginItem(const InstalledApp& app,
                                                  const std::optional<std::vector<LoginItem>>& items) {
    if (!items) return std::nullopt;
    const std::string own = CanonicalPath::of(app.url);
    for (const LoginItem& item : *items) {
        // Login items without a path cannot be matched. Canonical paths let an item that reaches
        // the bundle through a link match as well.
        if (!item.path || CanonicalPath::of(*item.path) != own) continue;
        return Leftover{ScanItem(app.url, 0), UnicodeText::isolated(app.name) + " startet bei der Anmeldung",
                        false, Leftover::Kind::loginItem};
    }
    return std::nullopt;
}

std::optional<Leftover>
LeftoverFinder::dockTile(const InstalledApp& app,
                         const std::optional<std::vector<std::uint8_t>>& preferences) {
    // Only a definite true produces a tile; every other answer counts as no tile.
    if (DockTiles::contains(app.url, preferences) != true) return std::nullopt;
    return Leftover{ScanItem(app.url, 0), UnicodeText::isolated(app.name) + " liegt im Dock", false,
                    Leftover::Kind::dockTile};
}

std::vector<fs::path> LeftoverFinder::systemJobs() const {
    std::vector<fs::path> jobs = children(systemRoot / "Library" / "LaunchAgents");
    for (fs::path& job : children(systemRoot / "Library" / "LaunchDaemons"))
        jobs.push_back(std::move(job));
    return jobs;
}

// --- Vendor folders, known user data, browser profiles and containers ---

std::map<std::string, std::string> LeftoverFinder::vendorApps(const std::vector<InstalledApp>& apps) {
    // Holds pointers into `apps` to sort without copying, so they are valid only while the
    // argument lives.
    std::vector<const InstalledApp*> sorted;
    for (const InstalledApp& app : apps)
        sorted.push_back(&app);
    std::stable_sort(sorted.begin(), sorted.end(), [](const InstalledApp* a, const InstalledApp* b) {
        return UnicodeText::compareAsFileNames(a->name, b->name) < 0;
    });
    std::map<std::string, std::string> map;
    // emplace() keeps the first entry for a prefix, so the sort order decides the winner: if "Acme
    // Draw" and "Acme Write" share a prefix, it maps to "Acme Draw". Apps without a vendor prefix
    // are left out.
    for (const InstalledApp* app : sorted)
        if (const auto prefix = vendor(app->bundleID)) map.emplace(*prefix, app->name);
    return map;
}

const std::set<std::string>& LeftoverFinder::installerExtensions() {
    static const std::set<std::string> extensions = {"dmg", "pkg", "mpkg"};
    return extensions;
}

// Accepts the app name alone or followed by a separator and a dotted version, ignoring case. For
// "Painter", the stem "Painter-v2.10" leaves "-v2.10" and matches, while "Painter-2" has just one
// number and does not. Names under four characters are refused, as they would match too easily.
bool LeftoverFinder::isInstaller(const std::string& stem, const std::string& name) {
    const std::string s = UnicodeText::lower(stem);
    const std::string n = UnicodeText::lower(name);
    if (UnicodeText::characterCount(n) < 4 || !startsWith(s, n)) return false;
    const std::string rest = s.substr(n.size());
    if (rest.empty()) return true;
    // ^[\s_-]v?[0-9]+([.][0-9]+)+$
    std::size_t i = 0;
    const unsigned char lead = static_cast<unsigned char>(rest[i]);
    if (!(lead == '_' || lead == '-' || lead == ' ' || (lead >= '\t' && lead <= '\r'))) return false;
    ++i;
    if (i < rest.size() && rest[i] == 'v') ++i;
    int numbers = 0;
    // Each pass reads one run of digits and either returns or steps over a dot, so the loop ends.
    // An empty run fails, which rejects "-2." and "-2..1"; reaching the end succeeds only with at
    // least two numbers.
    while (true) {
        const std::size_t start = i;
        while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9')
            ++i;
        if (i == start) return false;
        ++numbers;
        if (i == rest.size()) return numbers >= 2;
        if (rest[i] != '.') return false;
        ++i;
    }
}

// Looks for profile marks in the folder itself and then one level down, which covers a vendor
// folder holding the browser's folder. The slash ending the searched text means the path must go
// on below Application Support.
bool LeftoverFinder::isBrowserProfile(const Path& folder) {
    if (folder.string().find("/Library/Application Support/") == std::string::npos) return false;
    if (!isRealFolder(folder)) return false;
    if (marks(folder)) return true;
    const std::vector<fs::path> entries = children(folder);
    // The limit bounds the second pass, which may list every subfolder; the folder's own marks
    // were already checked without it.
    if (entries.empty() || entries.size() > 200) return false;
    return std::any_of(entries.begin(), entries.end(),
                       [](const fs::path& entry) { return isRealFolder(entry) && marks(entry); });
}

std::optional<std::string> LeftoverFinder::containerApp(const Path& container) {
    const auto metadata =
        PropertyListFile::read((container / ".com.apple.containermanagerd.metadata.plist").string());
    if (!metadata) return std::nullopt;
    std::optional<PropertyListFile::Value> level = metadata->root();
    // Descends one dictionary per key. A missing key leaves level empty, which ends the walk on
    // the next pass, or after the last key at the string check below.
    for (const char* key : {"MCMMetadataInfo", "SandboxProfileDataValidationInfo",
                            "SandboxProfileDataValidationParametersKey", "application_bundle"}) {
        if (!level || !level->isDictionary()) return std::nullopt;
        level = (*level)[key];
    }
    const auto path = level ? level->string() : std::nullopt;
    if (!path || !startsWith(*path, "/")) return std::nullopt;
    return path;
}

// lstat() does not follow a final link, so a link to a folder is not a real folder here, unlike in
// existsFollowing().
bool LeftoverFinder::isRealFolder(const Path& url) {
    struct stat info {};
    return ::lstat(url.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool LeftoverFinder::isDirectory(const Path& url) {
    return isRealFolder(url);
}

} // namespace kestrane
