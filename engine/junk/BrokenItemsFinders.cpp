/*
 * Finds property lists that no longer serve: launch files whose program is missing or unnamed, and
 * app preference files that do not parse. Both finders share a shape: a search returns paths,
 * scan() hands them to categoryOf() and offeredNow() to memberOf(), each running the search
 * afresh. For launch files, brokenPlists() gathers the helper names declared by apps once, then
 * isBroken() takes the program path from the document and asks the file system about it. Where the
 * answer is doubtful the file counts as intact, so the order of the tests in isBroken() matters.
 */
#include "engine/junk/BrokenItemsFinders.h"

#include "engine/cleanup/ScanPlaces.h"
#include "engine/foundation/BoundedFile.h"
#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/FileSizer.h"
#include "engine/foundation/FolderListing.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/foundation/UserHome.h"
#include "platform/Accounts.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrane {

namespace fs = std::filesystem;
using Path = BrokenLaunchItemsFinder::Path;

namespace {

// The predicate holds a fixed set of canonical paths taken at this moment; no search runs when it
// is asked.
std::function<bool(const Path&)> memberOf(const std::vector<Path>& urls) {
    std::set<std::string> allowed;
    for (const Path& url : urls)
        allowed.insert(CanonicalPath::of(url));
    return
        [allowed = std::move(allowed)](const Path& url) { return allowed.contains(CanonicalPath::of(url)); };
}

// An entry that vanished between search and measuring stays in the list, with size 0 and no date.
ScanCategory categoryOf(const std::vector<Path>& urls, const Path& home, std::string_view id,
                        const std::string& title, const char* detail, bool selected) {
    std::vector<ScanItem> items;
    for (const Path& url : urls) {
        std::int64_t size = 0;
        std::optional<ScanItem::Date> modified;
        struct stat info {};
        if (::lstat(url.c_str(), &info) == 0) {
            // A link keeps size 0, so the size of its target is not counted.
            if (!S_ISLNK(info.st_mode)) size = FileSizer::allocatedSize(url, home, 0).value_or(0);
            // Both parts of the time are added first and then cast to the unit of ScanItem, since
            // a coarser unit takes no implicit conversion.
            modified = ScanItem::Date(std::chrono::duration_cast<ScanItem::Date::duration>(
                std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
        }
        items.emplace_back(url, size, modified);
    }
    // Ordered by the bytes of the path, not by size.
    std::stable_sort(items.begin(), items.end(), [](const ScanItem& a, const ScanItem& b) {
        return a.url().string() < b.url().string();
    });
    return ScanCategory(std::string(id), title, detail, selected, std::move(items));
}

// Missing, of another type and empty all become the same "nothing", which lets program() fall
// through to its next key.
std::optional<std::string> nonEmptyString(const std::optional<PropertyListFile::Value>& value) {
    if (!value) return std::nullopt;
    auto text = value->string();
    if (!text || text->empty()) return std::nullopt;
    return text;
}

} // namespace

const std::string& BrokenLaunchItemsFinder::title() {
    static const std::string text = "Kaputte Startobjekte";
    return text;
}

const std::vector<std::string>& BrokenLaunchItemsFinder::folders() {
    static const std::vector<std::string> names{"LaunchAgents", "LaunchDaemons", "PrivilegedHelperTools"};
    return names;
}

BrokenLaunchItemsFinder BrokenLaunchItemsFinder::in(const ScanPlaces& places) {
    return {places.home, places.appFolders};
}

// Looks at the .app entries directly inside the app folders. An app whose Info.plist is unreadable
// or declares no helpers adds nothing. The names are the keys of the dictionary; the values are
// not looked at.
std::set<std::string> BrokenLaunchItemsFinder::declaredHelpers() const {
    std::set<std::string> helpers;
    for (const Path& folder : appFolders)
        for (const Path& app : FolderListing::entries(folder)) {
            if (app.extension() != ".app") continue;
            const auto document = PropertyListFile::read((app / "Contents/Info.plist").string());
            if (!document || !document->root().isDictionary()) continue;
            const auto declared = document->root()["SMPrivilegedExecutables"];
            if (!declared || !declared->isDictionary()) continue;
            for (const auto& [name, value] : declared->entries())
                helpers.insert(name);
        }
    return helpers;
}

std::vector<Path> BrokenLaunchItemsFinder::brokenPlists() const {
    // Gathered once per search, since it reads the Info.plist of each app found.
    const std::set<std::string> helpers = declaredHelpers();
    std::vector<Path> found;
    for (const std::string& name : folders())
        for (const Path& entry : FolderListing::entries(home / "Library" / name))
            if (entry.extension() == ".plist" && isBroken(entry, helpers)) found.push_back(entry);
    return found;
}

bool BrokenLaunchItemsFinder::isBroken(const Path& url, const std::set<std::string>& helpers) const {
    struct stat info {};
    if (::lstat(url.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    // A file above the limit counts as intact rather than being parsed in part.
    if (info.st_size > static_cast<off_t>(PropertyListFile::largestJobFile)) return false;
    // Read without following a link planted since the test and without waiting on a FIFO.
    const auto contents = BoundedFile::read(url, false, PropertyListFile::largestJobFile);
    if (!contents.bytes) return false;
    const auto document = PropertyListFile::parse(*contents.bytes);
    // The bytes were read, so the fault lies in the content: no property list, or one whose root
    // is, say, an array.
    if (!document || !document->root().isDictionary()) return true;
    const PropertyListFile::Value root = document->root();
    // BundleProgram is relative to an app bundle, so the path cannot be looked up from here.
    if (namesBundleProgram(root)) return false;
    const auto path = program(root, home.string());
    if (!path) return true;
    // A relative program such as "tool" depends on where it is searched for, so its absence cannot
    // be shown.
    if (!path->starts_with("/")) return false;
    // Must precede the stat below, which can block for long on a network volume.
    if (CanonicalPath::mayWaitOnNetwork(*path, {UserHome::url().string(), home.string()})) return false;
    struct stat target {};
    // stat follows links, so a link to an existing program counts as present. A failure does not
    // yet prove absence; isVisiblyMissing() decides that.
    if (::stat(path->c_str(), &target) == 0) return false;
    if (!isVisiblyMissing(*path)) return false;
    // If the missing program is /Library/PrivilegedHelperTools/com.example.helper and an app
    // declares com.example.helper, the launch file is kept.
    return !helpers.contains(fs::path(*path).filename().string());
}

bool BrokenLaunchItemsFinder::namesBundleProgram(const PropertyListFile::Value& root) {
    return nonEmptyString(root["BundleProgram"]).has_value();
}

// Takes the first usable of Program, the first element of ProgramArguments, and WorkingDirectory.
// Nothing comes back only when all three fail, which isBroken() takes as naming no program.
std::optional<std::string> BrokenLaunchItemsFinder::program(const PropertyListFile::Value& root,
                                                            const std::string& home) {
    std::optional<std::string> path = nonEmptyString(root["Program"]);
    if (!path) {
        const auto arguments = root["ProgramArguments"];
        if (arguments && arguments->isArray()) {
            const auto elements = arguments->elements();
            if (!elements.empty()) path = nonEmptyString(elements.front());
        }
    }
    if (!path) path = nonEmptyString(root["WorkingDirectory"]);
    if (!path) return std::nullopt;
    // With home /Users/a, "~/bin/x" loses the tilde and becomes /Users/a/bin/x.
    if (*path == "~" || path->starts_with("~/")) {
        *path = home + path->substr(1);
    } else if (path->starts_with("~")) {
        // For "~bob/bin/x" the slash is at 4, so the name is the 3 characters from 1, "bob", and
        // "/bin/x" is appended to that user's home. An unknown user leaves the text unexpanded.
        const std::size_t slash = path->find('/');
        const std::string name = path->substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
        if (const auto user = Accounts::user(name))
            *path = user->home.string() + (slash == std::string::npos ? "" : path->substr(slash));
    }
    return CanonicalPath::lexical(*path);
}

bool BrokenLaunchItemsFinder::isVisiblyMissing(const std::string& path) {
    // Climbs from the path itself towards the root. A link that exists while its target does not
    // may point to a volume that is not mounted, so absence is not proven.
    for (fs::path step = path; !step.empty() && step != "/"; step = step.parent_path()) {
        struct stat own {};
        struct stat target {};
        if (::lstat(step.c_str(), &own) == 0 && S_ISLNK(own.st_mode) && ::stat(step.c_str(), &target) != 0)
            return false;
        if (step == step.parent_path()) break;
    }
    // Finds the nearest folder that exists. For /opt/tool/bin/x with only /opt present it tries
    // /opt/tool/bin, then /opt/tool, then stops at /opt.
    fs::path ancestor = fs::path(path).parent_path();
    for (;;) {
        struct stat info {};
        if (::stat(ancestor.c_str(), &info) == 0) break;
        if (ancestor.empty() || ancestor == "/") return false;
        ancestor = ancestor.parent_path();
    }
    // Without the right to list and search that folder, a failed stat could mean a hidden entry
    // instead of a missing one.
    return ::access(ancestor.c_str(), R_OK | X_OK) == 0;
}

ScanCategory BrokenLaunchItemsFinder::scan() const {
    return categoryOf(
        brokenPlists(), home, categoryID, title(),
        "Startdateien von Programmen, die es nicht mehr gibt, oder die gar kein Programm nennen. "
        "macOS kann sie nicht mehr starten.",
        true);
}

std::function<bool(const Path&)> BrokenLaunchItemsFinder::offeredNow() const {
    return memberOf(brokenPlists());
}

const std::string& BrokenPreferencesFinder::title() {
    static const std::string text = "Beschädigte Einstellungsdateien";
    return text;
}

// Names without a dot in the stem, hidden files and the system's own prefixes are passed over
// before a file is opened.
std::vector<Path> BrokenPreferencesFinder::brokenFiles() const {
    std::vector<Path> found;
    for (const Path& url : FolderListing::entries(home / "Library/Preferences")) {
        const std::string name = url.filename().string();
        if (!name.ends_with(".plist") || name.starts_with(".")) continue;
        // Six is the length of ".plist": com.example.app.plist gives com.example.app. The
        // lower-case copy makes the prefix tests below ignore case.
        const std::string stem = name.substr(0, name.size() - 6);
        const std::string lower = UnicodeText::lower(stem);
        if (stem.find('.') == std::string::npos || lower.starts_with("com.apple.") ||
            lower.starts_with("group.com.apple."))
            continue;
        if (isBroken(url)) found.push_back(url);
    }
    return found;
}

// Any root type passes here, unlike for launch files; only a failed parse counts. A file that
// cannot be read, or is not delivered within the size limit, is not called broken.
bool BrokenPreferencesFinder::isBroken(const Path& url) {
    // Opened without following a link and without blocking; the size is that of the open file.
    const auto contents = BoundedFile::read(url, false, PropertyListFile::largestFile);
    if (!contents.bytes) return false;
    return !PropertyListFile::parse(*contents.bytes).has_value();
}

ScanCategory BrokenPreferencesFinder::scan() const {
    return categoryOf(
        brokenFiles(), home, categoryID, title(),
        "Einstellungsdateien von Apps, die macOS nicht mehr lesen kann. Die App startet danach mit "
        "ihren Voreinstellungen; deine Einstellungen darin sind ohnehin verloren.",
        false);
}

std::function<bool(const Path&)> BrokenPreferencesFinder::offeredNow() const {
    return memberOf(brokenFiles());
}

} // namespace kestrane
