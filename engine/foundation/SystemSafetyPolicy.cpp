/*
 * Decides which items in the system's own folders may be removed. A policy is a set of canonical
 * root folders plus, for the uninstaller, stricter depth and name rules; named builds the right
 * one for a kind. canRemove first turns the item into the path that would really be removed, then
 * finds the deepest root above it and checks the remaining components and the folders in between
 * for protected names and links. Checks that fail or cannot be completed refuse the item. The kind
 * also has a text form for JSON, so a policy can be named in a message and built again from it.
 */
#include "engine/foundation/SystemSafetyPolicy.h"

#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/PluginScanner.h"
#include "engine/foundation/SystemJunkCatalog.h"
#include "engine/foundation/UnicodeText.h"
#include "platform/TextSplit.h"

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace kestrane {

namespace {

// What macOS itself keeps directly in /Library and in the roots above it, in lower case.
constexpr std::string_view standardSystemEntryText = R"(app store
apple
application scripts
application support
appstore
audio
autobugcapture
automator
bluetooth
btserver
bundles
caches
catacomb
colorpickers
colorsync
components
compositions
contextual menu items
coreanalytics
coremediaio
crashreporter
desktop pictures
developer
diagnosticreports
dictionaries
directoryservices
documentation
driverextensions
extensions
filesystems
fonts
frameworks
garageband
gpubundles
graphics
hidfw-crashlogs
ilifemediabrowser
image capture
input methods
installersandboxes
internet plug-ins
java
kernelcollections
keyboard layouts
keychains
launchagents
launchdaemons
livefsd
lkdc-setup.log
logic
logs
managed preferences
mcxtools.log
modem scripts
opendirectory
osanalytics
perl
preferencepanes
preferences
printers
privilegedhelpertools
proapps
python
quicklook
quicktime
receipts
ruby
sandbox
screen savers
script editor
scriptingadditions
scripts
security
services
sounds
speech
spotlight
stageddriverextensions
stagedextensions
startupitems
systemextensions
systemmigration
systemprofiler
trial
updates
user pictures
user template
video
voices
webserver
widgets
windowserver
workflows
xsan
)";

// A name or path with either of these cannot be put into the removal command safely, and one
// that is not UTF-8 cannot be recorded or sent to the helper.
bool nameable(std::string_view text) {
    return text.find('\n') == std::string_view::npos && text.find('\0') == std::string_view::npos &&
           UnicodeText::isValidUtf8(text);
}

// Empty pieces are dropped, so doubled slashes do not count as a level.
std::vector<std::string> components(std::string_view rest) {
    const auto parts = TextSplit::pieces(rest, '/', TextSplit::Empty::dropped);
    return {parts.begin(), parts.end()};
}

enum class Entry { missing, link, other, unreadable };

Entry entryAt(const std::string& path) {
    // lstat examines the entry itself; stat would follow a link and hide it.
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) return S_ISLNK(info.st_mode) ? Entry::link : Entry::other;
    // ENOTDIR means that a parent is a plain file, so nothing can exist at this path. Other errors
    // leave open what is there and are kept apart from a missing entry.
    return errno == ENOENT || errno == ENOTDIR ? Entry::missing : Entry::unreadable;
}

std::string canonicalBelow(const std::string& canonicalRoot, const std::string& relative) {
    return CanonicalPath::of(fs::path(canonicalRoot) / relative);
}

} // namespace

SystemSafetyPolicy::SystemSafetyPolicy(const fs::path& systemRoot, const std::set<std::string>& relativeRoots,
                                       bool directEntriesOnly, const std::set<std::string>& vendorRoots)
    : directEntriesOnly_(directEntriesOnly) {
    // Roots and items are both brought into canonical form, as canRemove compares them as plain
    // text.
    const std::string root = CanonicalPath::of(systemRoot);
    for (const auto& relative : relativeRoots)
        roots_.push_back(canonicalBelow(root, relative));
    // Longest first, so that the search in canRemove meets the deepest root. An entry in
    // Library/Logs/DiagnosticReports is then a direct entry of that folder; measured from
    // Library/Logs its first component would be a standard system name and it would be refused.
    std::stable_sort(roots_.begin(), roots_.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const auto& relative : vendorRoots)
        vendorRoots_.push_back(canonicalBelow(root, relative));
}

SystemSafetyPolicy SystemSafetyPolicy::named(Kind kind, const fs::path& systemRoot) {
    static const std::set<std::string> none;
    SystemSafetyPolicy policy = [&] {
        switch (kind) {
        case Kind::junk:
            return SystemSafetyPolicy(systemRoot, junkRoots(), false, none);
        case Kind::extensions:
            return SystemSafetyPolicy(systemRoot, extensionRoots(), false, none);
        case Kind::uninstaller:
            // Leaves the switch for the return below, the only one with direct entries and vendor
            // roots.
            break;
        }
        return SystemSafetyPolicy(systemRoot, uninstallerRoots(), true, uninstallerVendorRoots());
    }();
    // The constructor does not know the kind, so it is recorded afterwards.
    policy.kind_ = kind;
    return policy;
}

SystemSafetyPolicy SystemSafetyPolicy::uninstaller(const fs::path& systemRoot) {
    return named(Kind::uninstaller, systemRoot);
}

// Gives the canonical parent plus the item's own name, or nothing when the item cannot be named.
// "/Library/Caches/a/" becomes "/Library/Caches/a" if no parent folder is a link.
std::optional<std::string> SystemSafetyPolicy::removalPath(const fs::path& item) {
    std::string text = item.native();
    // A file URL is absolute; a relative path would be judged against whatever the working folder is.
    if (text.empty() || text.front() != '/') return std::nullopt;
    // A folder may be given with its trailing separator; its name is still the last component.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    const size_t slash = text.rfind('/');
    const std::string name = text.substr(slash + 1);
    // The path "/" ends up here with an empty name. "." and ".." would name a different folder
    // from the one the text seems to show.
    if (name.empty() || name == "." || name == ".." || !nameable(name)) return std::nullopt;

    std::string parentText = text.substr(0, slash);
    while (parentText.size() > 1 && parentText.back() == '/')
        parentText.pop_back();
    // For "/a" the text before the slash is empty, which stands for the root folder.
    if (parentText.empty()) parentText = "/";
    // Only the parent is resolved: a link is removed as the link, never as its target.
    const std::string parent = CanonicalPath::of(parentText);
    if (parent.empty() || parent.front() != '/' || !nameable(parent)) return std::nullopt;
    // A parent of "/" already ends in a slash; adding another would give "//a", which no longer
    // compares as canonical text.
    return parent.back() == '/' ? parent + name : parent + "/" + name;
}

bool SystemSafetyPolicy::canRemove(const fs::path& item) const {
    const auto path = removalPath(item);
    if (!path) return false;
    // A missing item goes on: the remover reports it as already gone. An entry that cannot be
    // examined might be a link, so it is refused.
    const Entry entry = entryAt(*path);
    if (entry == Entry::link || entry == Entry::unreadable) return false;

    const auto root = std::find_if(roots_.begin(), roots_.end(), [&](const std::string& r) {
        // The slash after the root keeps "/Library/LogsOld" from matching "/Library/Logs", and the
        // length test excludes the root itself, so a root can never be removed through its own
        // entry.
        return path->size() > r.size() + 1 && path->compare(0, r.size(), r) == 0 && (*path)[r.size()] == '/';
    });
    if (root == roots_.end()) return false;
    const std::vector<std::string> parts = components(std::string_view(*path).substr(root->size() + 1));
    if (parts.empty()) return false;

    // The uninstaller may take an entry directly in a root, or one level deeper where the root is
    // a vendor root. "/Library/Application Support/Vendor/App" has two parts below a vendor root
    // and passes this step; "/Library/Vendor/App" has two below Library and is refused.
    if (directEntriesOnly_) {
        if (parts.size() == 2) {
            if (std::find(vendorRoots_.begin(), vendorRoots_.end(), *root) == vendorRoots_.end())
                return false;
            if (isStandardSystemEntry(parts[1])) return false;
        }
        if (parts.size() != 1 && parts.size() != 2) return false;
        if (isStandardSystemEntry(parts[0])) return false;
    }

    const auto& protectedSet = protectedNames();
    // Checks every component and not just the last, so contents of a protected folder are refused
    // along with the folder. This holds for all kinds of policy.
    for (const auto& part : parts)
        if (protectedSet.contains(part)) return false;

    // The parent was resolved as far as it exists; a link still left between the root and the item
    // is a dangling one, which the removal would follow once its target appears.
    std::string prefix = *root;
    // Walks from the root to the item's parent; the item was examined above. For the parts a and b
    // it looks at the root and at root/a, then stops. A missing step ends the walk early, since
    // nothing can exist below it.
    for (size_t i = 0;; ++i) {
        const Entry step = entryAt(prefix);
        if (step == Entry::missing) break;
        if (step != Entry::other) return false;
        if (i + 1 >= parts.size()) break;
        prefix += "/" + parts[i];
    }
    return true;
}

// Compares in lower case, so the entries in the table must be lower case as well. Empty and hidden
// names and those starting with "com.apple." count as the system's own without being listed.
bool SystemSafetyPolicy::isStandardSystemEntry(std::string_view name) {
    const std::string lower = UnicodeText::lower(name);
    if (lower.empty() || lower.starts_with(".") || lower.starts_with("com.apple.")) return true;
    return standardSystemEntries().contains(lower);
}

const std::set<std::string>& SystemSafetyPolicy::junkRoots() {
    // The catalog is fixed once built, so deriving once equals deriving on every read.
    static const std::set<std::string> roots = [] {
        std::set<std::string> all;
        for (const auto& rule : SystemJunkCatalog::rules())
            all.insert(rule.roots.begin(), rule.roots.end());
        return all;
    }();
    return roots;
}

const std::set<std::string>& SystemSafetyPolicy::extensionRoots() {
    return PluginScanner::systemRoots();
}

// Collected from both catalog rules into one set, without regard to which root a name belongs to.
const std::set<std::string>& SystemSafetyPolicy::protectedNames() {
    static const std::set<std::string> names = [] {
        std::set<std::string> all;
        for (const auto& rule : SystemJunkCatalog::rules())
            all.insert(rule.excludedNames.begin(), rule.excludedNames.end());
        return all;
    }();
    return names;
}

// Nested roots are listed on purpose beside their parents: each one makes its own entries direct
// entries.
const std::set<std::string>& SystemSafetyPolicy::uninstallerRoots() {
    static const std::set<std::string> roots{"Library",
                                             "Library/Application Support",
                                             "Library/Logs",
                                             "Library/LaunchAgents",
                                             "Library/LaunchDaemons",
                                             "Library/PrivilegedHelperTools",
                                             "Library/Logs/DiagnosticReports"};
    return roots;
}

// These must also appear in uninstallerRoots, because canRemove looks up the matched root in this
// list.
const std::set<std::string>& SystemSafetyPolicy::uninstallerVendorRoots() {
    static const std::set<std::string> roots{"Library/Application Support", "Library/Logs"};
    return roots;
}

const std::set<std::string>& SystemSafetyPolicy::standardSystemEntries() {
    static const std::set<std::string> names = [] {
        const auto lines = TextSplit::pieces(standardSystemEntryText, '\n', TextSplit::Empty::dropped);
        return std::set<std::string>(lines.begin(), lines.end());
    }();
    return names;
}

// Accepts exactly the texts that toString produces, including their case; the two must change
// together.
std::optional<SystemSafetyPolicy::Kind> SystemSafetyPolicy::kindFromString(std::string_view raw) {
    if (raw == "junk") return Kind::junk;
    if (raw == "extensions") return Kind::extensions;
    if (raw == "uninstaller") return Kind::uninstaller;
    return std::nullopt;
}

std::string toString(SystemSafetyPolicy::Kind kind) {
    switch (kind) {
    case SystemSafetyPolicy::Kind::junk:
        return "junk";
    case SystemSafetyPolicy::Kind::extensions:
        return "extensions";
    case SystemSafetyPolicy::Kind::uninstaller:
        return "uninstaller";
    }
    // Reached only by a value outside the enumeration.
    return {};
}

void to_json(nlohmann::json& json, const SystemSafetyPolicy::Kind& kind) {
    json = toString(kind);
}

void from_json(const nlohmann::json& json, SystemSafetyPolicy::Kind& kind) {
    const auto parsed = SystemSafetyPolicy::kindFromString(json.get<std::string>());
    // Text that names no kind throws and leaves the target untouched; a JSON value that is not a
    // string already throws in get.
    if (!parsed)
        throw nlohmann::json::other_error::create(501, "unknown system policy kind: " + json.dump(), &json);
    kind = *parsed;
}

} // namespace kestrane
