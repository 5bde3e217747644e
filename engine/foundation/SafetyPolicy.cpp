#include "engine/foundation/SafetyPolicy.h"

#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/HomeFolderCatalog.h"
#include "engine/foundation/PropertyListBytes.h"
#include "engine/foundation/UnicodeText.h"
#include "platform/BoundedRead.h"
#include "platform/TextSplit.h"
#include "platform/Uuid.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <plist/plist.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

// Whether `path` lies strictly below `folder` (path starts with folder + "/"), without building that.
bool isBelow(std::string_view path, std::string_view folder) {
    return path.size() > folder.size() && path[folder.size()] == '/' && path.starts_with(folder);
}

std::vector<std::string> componentsOf(std::string_view path) {
    const auto components = TextSplit::pieces(path, '/', TextSplit::Empty::dropped);
    return {components.begin(), components.end()};
}

std::string joined(const std::vector<std::string>& components) {
    std::string path;
    for (const auto& component : components) {
        if (!path.empty()) path += '/';
        path += component;
    }
    return path;
}

std::string appended(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// A path as written, split into its parent and last component: "/a/b/" gives "/a" and "b".
struct Split {
    std::string parent;
    std::string last;
};

Split splitLast(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

// The item itself with its parent canonical: a final link is not followed.
std::string literalOf(const std::string& path) {
    const auto [parent, last] = splitLast(path);
    return appended(CanonicalPath::of(parent), last);
}

std::string literalOf(const std::string& path, SafetyPolicy::Folders& folders) {
    const auto [parent, last] = splitLast(path);
    return appended(folders.canonical(parent), last);
}

bool isLinkNow(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::string absoluteText(const fs::path& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    return ec ? path.string() : absolute.string();
}

// Lower-cased text after the last "." of a name; a leading dot starts no extension.
std::string extensionOf(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
    return UnicodeText::lower(name.substr(dot + 1));
}

std::set<std::string> splitLines(std::string_view text) {
    const auto lines = TextSplit::pieces(text, '\n', TextSplit::Empty::dropped);
    return {lines.begin(), lines.end()};
}

// The bundle's identifier from Contents/Info.plist, XML or binary; nothing when it cannot be read.
std::optional<std::string> bundleIdentifier(const std::string& bundle) {
    constexpr std::size_t largestInfoPlist = 16 * 1024 * 1024;
    // Non-blocking, so that a FIFO planted in place of the file cannot stall the check.
    const std::string data =
        BoundedRead::ofFile(bundle + "/Contents/Info.plist", true, largestInfoPlist).bytes.value_or("");
    if (data.empty()) return std::nullopt;

    const plist_t root = PropertyListBytes::parse(data);
    const std::unique_ptr<void, void (*)(plist_t)> owner(root, plist_free);
    if (!root || plist_get_node_type(root) != PLIST_DICT) return std::nullopt;
    return PropertyListBytes::string(plist_dict_get_item(root, "CFBundleIdentifier"));
}

// Stands in for the platform's package flag: a folder shaped like a bundle.
bool isPackageFolder(const std::string& folder) {
    struct stat info {};
    return ::stat((folder + "/Contents/Info.plist").c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Every form in which a path names its item: as written (only lexically normalised), and with
// the folders before each link on the way resolved while the link and what follows keep their
// names. Together with the resolved path this covers each place the path passes through by name.
// Whether the item itself is a link is the caller's look; the folders on the way come from the memo.
std::vector<std::string> namedForms(const fs::path& item, bool itemIsLink, bool walked,
                                    SafetyPolicy::Folders& folders) {
    const std::string lexical = CanonicalPath::lexical(item);
    const auto components = componentsOf(lexical);
    std::vector<std::string> forms{lexical};
    if (walked) return forms; // no link on the way: the path is its only form
    std::string prefix = "/";
    for (std::size_t i = 0; i < components.size(); ++i) {
        const std::string next = appended(prefix, components[i]);
        if (i + 1 < components.size() ? folders.isLink(next) : itemIsLink) {
            std::vector<std::string> rest(components.begin() + static_cast<std::ptrdiff_t>(i),
                                          components.end());
            forms.push_back(appended(folders.canonical(prefix), joined(rest)));
        }
        prefix = next;
    }
    return forms;
}

// An absolute item as one lstat finds it.
struct Look {
    bool exists = false;
    bool isLink = false;
    bool isFile = false;
};

Look lookAt(const std::string& lexical) {
    struct stat info {};
    if (::lstat(lexical.c_str(), &info) != 0) return {};
    return {true, S_ISLNK(info.st_mode), S_ISREG(info.st_mode)};
}

// CanonicalPath::of an absolute item. One that is not there resolves no further than its folder,
// so it is the folder's canonical form followed by its name; so does a plain file, which resolves
// to nothing but itself (the folder's form comes from the memo, so a long list of files in a few
// folders resolves each folder once).
std::string canonicalOf(const fs::path& item, const std::string& lexical, Look look,
                        SafetyPolicy::Folders& folders) {
    if ((look.exists && !look.isFile) || lexical == "/") return CanonicalPath::of(item);
    const auto [parent, last] = splitLast(lexical);
    return appended(folders.canonical(parent), last);
}

// Only absolute paths in UTF-8: a relative one would depend on the working folder, and a name that
// is no UTF-8 could neither be recorded nor sent on faithfully.
bool isNameable(const fs::path& item) {
    return item.is_absolute() && UnicodeText::isValidUtf8(item.string());
}

// Places inside the home folder that never go, given as components below the home.
bool touchesProtectedHomePlace(const std::vector<std::string>& components) {
    if (components.empty()) return true;
    const std::string path = joined(components);
    for (const auto& folder : SafetyPolicy::protectedHomeFolders())
        if (path == folder) return true;
    if (components.size() == 2 && components[0] == "Library" &&
        SafetyPolicy::isStandardLibraryEntry(components[1]))
        return true;
    for (const auto& component : components)
        if (SafetyPolicy::protectedPackageExtensions().count(extensionOf(component))) return true;
    for (const auto& subtree : SafetyPolicy::protectedHomeSubtrees())
        if (path == subtree || isBelow(path, subtree)) return true;
    return false;
}

} // namespace

SafetyPolicy::SafetyPolicy(const fs::path& home, std::optional<std::vector<fs::path>> appFolders,
                           std::optional<fs::path> claudeTempRoot, std::vector<fs::path> userFolders)
    : home_(CanonicalPath::of(home)), homeAsGiven_(CanonicalPath::lexical(absoluteText(home))) {
    if (claudeTempRoot) claudeTempRoot_ = literalOf(absoluteText(*claudeTempRoot));
    for (const auto& folder : userFolders)
        userFolders_.emplace_back(literalOf(absoluteText(folder)));
    const auto folders =
        appFolders ? std::move(*appFolders) : std::vector<fs::path>{"/Applications", home / "Applications"};
    for (const auto& folder : folders)
        appFolders_.emplace_back(CanonicalPath::of(folder));
}

const std::string& SafetyPolicy::Folders::canonical(const std::string& folder) {
    auto found = canonical_.find(folder);
    if (found == canonical_.end()) found = canonical_.emplace(folder, CanonicalPath::of(folder)).first;
    return found->second;
}

bool SafetyPolicy::Folders::isLink(const std::string& folder) {
    auto found = links_.find(folder);
    if (found == links_.end()) found = links_.emplace(folder, isLinkNow(folder)).first;
    return found->second;
}

SafetyPolicy SafetyPolicy::allowing(const std::vector<fs::path>& experimental) const {
    SafetyPolicy copy = *this;
    for (const auto& item : experimental) {
        const std::string given = item.string();
        if (!item.is_absolute() || !UnicodeText::isValidUtf8(given)) continue;
        const auto [parent, last] = splitLast(given);
        if (CanonicalPath::of(parent) != home_.string()) continue;
        std::string name = UnicodeText::lower(last);
        if (experimentalHomeEntries().count(name)) copy.chosenHomeEntries_.insert(std::move(name));
    }
    return copy;
}

// A home that is the root, missing or someone else's gives no safe ground to judge by.
bool SafetyPolicy::homeIsUsable() const {
    const std::string home = home_.string();
    if (home.empty() || home == "/") return false;
    struct stat info {};
    return ::lstat(home.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

bool SafetyPolicy::isVetoed(const fs::path& item, const std::string& target, bool itemIsLink, bool walked,
                            Folders& folders) const {
    if (!UnicodeText::isValidUtf8(target)) return true; // a link may lead to such a name
    auto usable = folders.usableHomes_.find(home_.string());
    if (usable == folders.usableHomes_.end())
        usable = folders.usableHomes_.emplace(home_.string(), homeIsUsable()).first;
    if (!usable->second) return true;
    // Judged where the path says and where it leads: a link must not carry a protected place
    // (a linked Library/Mail) out from under its name, nor lead into one.
    const auto homeComponents = componentsOf(home_.string());
    for (const auto& form : namedForms(item, itemIsLink, walked, folders)) {
        const auto below = relativeComponents(componentsOf(form), homeComponents);
        if (below && touchesProtectedHomePlace(*below)) return true;
    }
    if (const auto below = relativeComponents(componentsOf(target), homeComponents))
        if (touchesProtectedHomePlace(*below)) return true;
    return false;
}

bool SafetyPolicy::canRemove(const fs::path& item) const {
    Folders folders;
    return canRemove(item, folders);
}

bool SafetyPolicy::canRemove(const fs::path& item, Folders& folders) const {
    if (!isNameable(item)) return false;
    const std::string lexical = CanonicalPath::lexical(item);
    const Look look = lookAt(lexical);
    const std::string target = canonicalOf(item, lexical, look, folders);
    return judge(item, target, literalOf(item.string(), folders), look.isLink, false, folders);
}

bool SafetyPolicy::canRemoveWalked(const fs::path& walked, bool isLink, Folders& folders) const {
    if (!isNameable(walked)) return false;
    const std::string lexical = CanonicalPath::lexical(walked);
    return judge(walked, lexical, lexical, isLink, true, folders);
}

bool SafetyPolicy::judge(const fs::path& item, const std::string& target, const std::string& literal,
                         bool itemIsLink, bool walked, Folders& folders) const {
    if (isVetoed(item, target, itemIsLink, walked, folders)) return false;
    const auto targetComponents = componentsOf(target);

    const std::string literalParent = splitLast(literal).parent;
    for (const auto& folder : userFolders_)
        if (folder.string() == literalParent) return canRemoveEntry(folder, literal, target);

    if (const auto inside = relativeComponents(targetComponents, componentsOf(home_.string()))) {
        for (const auto& folder : appFolders_)
            if (isBelow(target, folder.native())) return isRemovableApplicationAt(target);
        return canRemoveInsideHome(*inside);
    }

    if (claudeTempRoot_)
        if (const auto below = relativeComponents(targetComponents, componentsOf(claudeTempRoot_->string())))
            return isClaudeSessionFolder(*below) && isTrustedTempRoot(*claudeTempRoot_);

    for (const auto& folder : userFolders_)
        if (relativeComponents(targetComponents, componentsOf(folder.string())))
            return canRemoveEntry(folder, item.string(), target);

    return isRemovableApplicationAt(target);
}

std::optional<SafetyPolicy::HeldWay> SafetyPolicy::heldWayOf(const fs::path& item) const {
    if (!isNameable(item)) return std::nullopt;
    const auto components = componentsOf(CanonicalPath::lexical(item));
    // The deepest of the policy's folders the item lies below, in any form it may be named by; a
    // folder given as a literal (its last name not resolved) is opened from its parent, so that a
    // link at its own name is refused as well. So is an app folder: resolved when the policy was
    // made, it may have become a link since (a home's Applications swapped for another account's
    // folder), and its apps are reached only through the real folder of that name.
    struct Candidate {
        std::string named;  // the form the item's path may start with
        std::string judged; // the policy's own form of the folder
        bool literal;
    };
    std::vector<Candidate> candidates{{home_.string(), home_.string(), false},
                                      {homeAsGiven_.string(), home_.string(), false}};
    for (const auto& folder : appFolders_)
        candidates.push_back({folder.string(), folder.string(), true});
    for (const auto& folder : userFolders_)
        candidates.push_back({folder.string(), folder.string(), true});
    if (claudeTempRoot_) candidates.push_back({claudeTempRoot_->string(), claudeTempRoot_->string(), true});

    std::optional<HeldWay> best;
    std::size_t bestDepth = 0;
    for (const Candidate& candidate : candidates) {
        auto rootComponents = componentsOf(candidate.named);
        const auto below = relativeComponents(components, rootComponents);
        if (!below || (best && rootComponents.size() <= bestDepth)) continue;
        bestDepth = rootComponents.size();
        HeldWay way{candidate.judged, *below, fs::path(candidate.judged)};
        for (const auto& name : *below)
            way.judged /= name;
        if (candidate.literal && !rootComponents.empty()) {
            const auto [parent, last] = splitLast(candidate.judged);
            way.root = parent;
            way.names.insert(way.names.begin(), last);
        }
        best = std::move(way);
    }
    if (best) return best;
    if (components.empty()) return std::nullopt;
    HeldWay way{"/", components, "/"};
    for (const auto& name : components)
        way.judged /= name;
    return way;
}

bool SafetyPolicy::canRemoveEntry(const fs::path& userFolder, const std::string& literal,
                                  const std::string& target) const {
    if (!isTrustedTempRoot(userFolder)) return false;
    const auto [literalParent, literalName] = splitLast(literal);
    if (literalName.empty() || literalName == "." || literalName == "..") return false;
    if (literalParent != userFolder.string()) return false;
    // A link to elsewhere, or an item resolving outside the folder, fails here.
    const auto [targetParent, targetName] = splitLast(target);
    if (targetParent != CanonicalPath::of(userFolder)) return false;
    return !protectedPackageExtensions().count(extensionOf(targetName));
}

bool SafetyPolicy::canRemoveInsideHome(const std::vector<std::string>& components) const {
    if (components.empty()) return false;
    if (components.size() == 1) {
        const std::string& name = components.front();
        if (!removableHomeEntries().count(name) && !chosenHomeEntries_.count(UnicodeText::lower(name)))
            return false;
    }
    return !touchesProtectedHomePlace(components);
}

bool SafetyPolicy::isRemovableApplication(const fs::path& item) const {
    if (!isNameable(item)) return false;
    // Judged on the canonical form, so that a link or ".." cannot pass for an app in an app folder.
    const std::string target = CanonicalPath::of(item);
    Folders folders;
    return !isVetoed(item, target, lookAt(CanonicalPath::lexical(item)).isLink, false, folders) &&
           isRemovableApplicationAt(target);
}

bool SafetyPolicy::isRemovableApplicationAt(const std::string& target) const {
    const auto [parent, name] = splitLast(target);
    if (extensionOf(name) != "app") return false;
    for (const auto& folder : appFolders_) {
        const std::string root = folder.string();
        if (!target.starts_with(root + "/")) continue;
        const auto pieces = componentsOf(std::string_view(target).substr(root.size() + 1));
        // An app may lie at most two folders deep inside an app folder.
        if (pieces.size() >= 4) return false;
        std::string intermediate = root;
        for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
            intermediate = appended(intermediate, pieces[i]);
            if (bundleExtensions().count(extensionOf(pieces[i])) || isPackageFolder(intermediate))
                return false;
        }
        if (const auto identifier = bundleIdentifier(target);
            identifier && systemAppBundleIDs().count(*identifier))
            return false;
        return name != "Safari.app";
    }
    return false;
}

bool SafetyPolicy::isTrustedTempRoot(const fs::path& folder) {
    struct stat info {};
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid();
}

bool SafetyPolicy::isClaudeSessionFolder(const std::vector<std::string>& components) {
    return components.size() == 2 && components[0].starts_with("-") && Uuid::isText(components[1]);
}

std::optional<std::vector<std::string>>
SafetyPolicy::relativeComponents(const std::vector<std::string>& path, const std::vector<std::string>& root) {
    if (root.size() >= path.size()) return std::nullopt;
    for (std::size_t i = 0; i < root.size(); ++i)
        if (path[i] != root[i]) return std::nullopt;
    return std::vector<std::string>(path.begin() + static_cast<std::ptrdiff_t>(root.size()), path.end());
}

bool SafetyPolicy::isStandardLibraryEntry(std::string_view name) {
    const std::string lower = UnicodeText::lower(name);
    if (lower.empty() || lower.starts_with(".") || lower.starts_with("com.apple.")) return true;
    return standardLibraryFolders().count(lower) > 0;
}

const std::vector<std::string>& SafetyPolicy::protectedHomeSubtrees() {
    static const std::vector<std::string> subtrees = {
        "Library/Keychains",
        "Library/Mobile Documents",
        "Library/CloudStorage",
        "Library/Mail",
        "Library/Messages",
        "Library/Calendars",
        "Library/Accounts",
        "Library/Application Support/AddressBook",
        "Library/Containers/com.apple.Photos",
        "Library/Group Containers/group.com.apple.notes",
        // Keys, secrets, the Trash and the suite's own records on this system.
        ".ssh",
        ".gnupg",
        ".pki",
        ".password-store",
        ".local/share/keyrings",
        ".local/share/Trash",
        ".local/share/Kestrane",
    };
    return subtrees;
}

const std::vector<std::string>& SafetyPolicy::protectedHomeFolders() {
    // The XDG base folders: every app keeps its data below them.
    static const std::vector<std::string> folders = {".config", ".cache", ".local", ".local/share",
                                                     ".local/state"};
    return folders;
}

const std::set<std::string>& SafetyPolicy::photoLibraryExtensions() {
    static const std::set<std::string> extensions = {"photoslibrary", "photolibrary", "migratedphotolibrary",
                                                     "aplibrary"};
    return extensions;
}

const std::set<std::string>& SafetyPolicy::protectedPackageExtensions() {
    static const std::set<std::string> extensions = [] {
        auto all = photoLibraryExtensions();
        all.insert({"musiclibrary", "tvlibrary", "imovielibrary", "fcpbundle", "logicx"});
        return all;
    }();
    return extensions;
}

const std::set<std::string>& SafetyPolicy::bundleExtensions() {
    static const std::set<std::string> extensions = {"app", "bundle", "framework", "plugin", "appex",
                                                     "xpc", "kext",   "pkg",       "mpkg"};
    return extensions;
}

const std::set<std::string>& SafetyPolicy::systemAppBundleIDs() {
    static const std::set<std::string> identifiers = {"com.apple.Safari"};
    return identifiers;
}

const std::set<std::string>& SafetyPolicy::standardLibraryFolders() {
    static const std::set<std::string> names = splitLines(
        "accessibility\naccounts\naddress book plug-ins\napplemediaservices\napplication "
        "scripts\napplication support\n"
        "assistant\nassistants\naudio\nautosave information\nbiome\ncaches\n"
        "calendars\ncallservices\ncloudstorage\ncolorpickers\ncolors\ncolorsync\n"
        "components\ncompositions\ncontacts\ncontainermanager\ncontainers\ncontextual menu items\n"
        "cookies\ncorefollowup\ndaemon containers\ndatadeliveryservices\ndeveloper\ndictionaries\n"
        "documentation\ndonotdisturb\nduetexpertcenter\nextensions\nfavorites\nfilesystems\n"
        "finance\nfinancebackup\nfontcollections\nfonts\nfonts disabled\nframeworks\n"
        "frontboard\ngamekit\ngroup containers\nhomeenergyd\nhomekit\nhttpstorages\n"
        "identityservices\nimage capture\ninput methods\nintelligenceplatform\nintents\ninternet plug-ins\n"
        "itunes\nkeyboard\nkeyboard layouts\nkeyboardservices\nkeychains\nlanguagemodeling\n"
        "launchagents\nlaunchdaemons\nlockdownmode\nlogs\nmail\nmediaanalysis\n"
        "messages\nmetadata\nmobile documents\nmusic\nnews\npasses\n"
        "personalizationportrait\nphotos\npreferencepanes\npreferences\nprinters\nprivatecloudcompute\n"
        "pubsub\nquicklook\nquicktime\nreceipts\nreminders\nresponsekit\n"
        "safari\nsafarisafebrowsing\nsaved application state\nscreen savers\nscripts\nservices\n"
        "sharing\nshortcuts\nsounds\nspeech\nspelling\nspotlight\n"
        "statuskit\nstudentd\nsuggestions\nsync services\nsyncedpreferences\ntranslation\n"
        "trial\nunifiedassetframework\nvideo\nvoices\nweather\nwebkit\n"
        "widgets\nworkflows\n");

    return names;
}

const std::set<std::string>& SafetyPolicy::removableHomeEntries() {
    static const std::set<std::string> entries = [] {
        std::set<std::string> names;
        for (const auto& [identifier, paths] : HomeFolderCatalog::knownUserData())
            for (const auto& path : paths)
                if (path.find('/') == std::string::npos) names.insert(path);
        return names;
    }();
    return entries;
}

const std::set<std::string>& SafetyPolicy::experimentalHomeEntries() {
    static const std::set<std::string> entries = [] {
        std::set<std::string> names;
        for (const auto& [identifier, paths] : HomeFolderCatalog::paths())
            for (const auto& path : paths)
                if (path.find('/') == std::string::npos) names.insert(UnicodeText::lower(path));
        for (const auto& entry : HomeFolderCatalog::unmappedTopLevelEntries())
            names.insert(UnicodeText::lower(entry));
        return names;
    }();
    return entries;
}

} // namespace kestrane
