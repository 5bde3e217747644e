// The scanner's tests whether something belongs to a running app or is held open.
#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/FolderListing.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/junk/JunkScanner.h"
#include "platform/TextSplit.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <sys/types.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kestrane {

namespace {

// Lower case, letters and digits only: "Google Chrome" and "google-chrome" meet as "googlechrome".
std::string compact(const std::string& name) {
    // Malformed UTF-8 comes out of U8_NEXT as a negative character and is dropped while the offset
    // still moves on, so the loop ends on broken names too. The kept bytes are copied from the
    // lower-cased text, so letters outside ASCII survive whole.
    const std::string lower = UnicodeText::lower(name);
    std::string result;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(lower.data());
    const auto length = static_cast<std::int32_t>(lower.size());
    for (std::int32_t offset = 0; offset < length;) {
        const std::int32_t start = offset;
        UChar32 character = 0;
        U8_NEXT(bytes, offset, length, character);
        if (character >= 0 && u_isalnum(character))
            result.append(lower, static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start));
    }
    return result;
}

// Empty parts are dropped, so "com..acme" counts as two parts. The callers treat an identifier of
// more than two parts as specific enough to match more loosely.
std::vector<std::string> dotParts(const std::string& identifier) {
    const auto parts = TextSplit::pieces(identifier, '.', TextSplit::Empty::dropped);
    return {parts.begin(), parts.end()};
}

// The forms an entry may be named by: as given (without a trailing "/") and canonical.
std::vector<std::string> formsOf(const fs::path& url) {
    // The two differ when a link lies on the way: on macOS /var/x is canonically /private/var/x.
    return {CanonicalPath::lexical(url), CanonicalPath::of(url)};
}

// Whether `path` is the entry or lies below it, for any of the entry's forms.
bool isAtOrBelow(std::string_view path, const std::vector<std::string>& forms) {
    // The test for "/" keeps siblings apart: "/a/Foobar/x" starts with "/a/Foo" but does not lie
    // below it.
    return std::any_of(forms.begin(), forms.end(), [&](const std::string& form) {
        return path == form ||
               (path.size() > form.size() && path.starts_with(form) && path[form.size()] == '/');
    });
}

} // namespace

bool JunkScanner::isUsedByProgram(const fs::path& url, const JunkRule& rule) const {
    // Unknown processes: everything counts as held.
    if (!pathsInUse_) return true;
    // With nothing open and nothing hidden the answer is known before the entry's forms are worked
    // out.
    if (pathsInUse_->paths.empty() && pathsInUse_->hidden.empty()) return false;
    const std::vector<std::string> forms = formsOf(url);
    for (const auto& open : pathsInUse_->paths)
        if (isAtOrBelow(open, forms)) return true;
    return std::any_of(
        pathsInUse_->hidden.begin(), pathsInUse_->hidden.end(),
        [&](const PathsInUse::HiddenProcess& process) { return hiddenProcessMayHold(process, url, rule); });
}

bool JunkScanner::hiddenProcessMayHold(const PathsInUse::HiddenProcess& process, const fs::path& url,
                                       const JunkRule& rule) {
    if (process.program && isAtOrBelow(*process.program, formsOf(url))) return true;
    // The names it runs under: its command name, that name's first word (a program may retitle
    // itself "npm exec …") and its program's file name.
    std::set<std::string> names;
    // A process named "npm exec tool" gives "npmexectool" and "npm"; without a space, substr()
    // takes the whole name. Names that compact to nothing are left out, so they cannot match one
    // another.
    for (const std::string& name :
         {process.name, process.name.substr(0, process.name.find(' ')),
          process.program ? fs::path(*process.program).filename().string() : std::string()})
        if (!compact(name).empty()) names.insert(compact(name));
    for (const std::string& program : rule.programs)
        if (names.contains(compact(program))) return true;
    // The entry's app: the one it is named after, or the one whose data folder holds it.
    std::set<std::string> apps{compact(url.filename().string())};
    if (const auto owner = applicationSupportOwner(url)) apps.insert(compact(owner->filename().string()));
    // An entry name without letters or digits compacts to "", which would otherwise match a bundle
    // whose name compacts to "" as well.
    apps.erase("");
    if (std::any_of(names.begin(), names.end(), [&](const std::string& name) { return apps.contains(name); }))
        return true;
    // Its program inside the app's bundle.
    if (!process.program) return false;
    // Every component is tested, so a helper is tied to its outer app: for /Applications/Acme
    // Writer.app/Contents/Acme Helper.app/… the entry "acme-writer" matches the first bundle
    // although the process has another name.
    for (const auto& component : fs::path(*process.program))
        if (component.extension() == ".app" && apps.contains(compact(component.stem().string()))) return true;
    return false;
}

bool JunkScanner::isInUse(const std::optional<fs::path>& folder) const {
    if (!folder) return false;
    if (runningAppNames_.contains(UnicodeText::lower(folder->filename().string()))) return true;
    // A Chromium-style profile lock names "<host>-<pid>".
    std::error_code error;
    // The lock is a symbolic link whose target is plain text, so it is read and not followed. No
    // lock, or one that is no link, ends in an error and counts as not in use.
    const fs::path target = fs::read_symlink(*folder / "SingletonLock", error);
    if (error) return false;
    std::vector<std::string> parts;
    {
        const std::string text = target.string();
        const auto pieces = TextSplit::pieces(text, '-', TextSplit::Empty::dropped);
        parts.assign(pieces.begin(), pieces.end());
    }
    if (parts.empty()) return false;
    // The host may contain dashes itself: "my-mac-4242" splits into "my", "mac" and "4242", and
    // just the last piece is the process number.
    const std::string& last = parts.back();
    std::int32_t pid = 0;
    const auto [end, failure] = std::from_chars(last.data(), last.data() + last.size(), pid);
    // The whole piece must be a number. Zero has to go too, because kill() takes it for the
    // caller's own process group and would report success.
    if (failure != std::errc() || end != last.data() + last.size() || pid <= 0) return false;
    // Signal 0 delivers nothing and tests for existence only. A lock left by a process that is
    // gone fails with ESRCH and so does not hold the folder.
    if (::kill(pid, 0) == 0) return true;
    // The process exists but belongs to someone else.
    return errno == EPERM;
}

// Works on the path text alone: ".../Application Support/Foo/Cache" gives ".../Application
// Support/Foo", and a path that ends at "Application Support" gives nothing.
std::optional<fs::path> JunkScanner::applicationSupportOwner(const fs::path& url) {
    fs::path owner;
    bool found = false;
    for (const auto& component : url) {
        owner /= component;
        if (found) return owner;
        if (component == "Application Support") found = true;
    }
    return std::nullopt;
}

bool JunkScanner::isOfAppInUse(const fs::path& root, const JunkRule& rule) const {
    if (!rule.skipsAppsInUse) return false;
    const auto owner = applicationSupportOwner(root);
    if (!owner) return false;
    const std::string ownerPath = owner->string();
    // Climbs from the root to just below the owner, since a lock may lie at a level between them:
    // for ".../Application Support/Foo/Bar/Cache" it tests Cache, then Bar; Foo follows after the
    // loop.
    for (fs::path current = root; current.string().size() > ownerPath.size() &&
                                  std::string_view(current.string()).starts_with(ownerPath + "/");
         current = current.parent_path())
        if (isInUse(current)) return true;
    if (isInUse(owner)) return true;
    return isNamedLikeRunningApp(*owner, runningBundleIDs_, runningAppNames_);
}

bool JunkScanner::isInUseByApp(const fs::path& url) const {
    if (isNamedLikeRunningApp(url, runningBundleIDs_, runningAppNames_)) return true;
    const std::string name = url.filename().string();
    if (updatingBundleIDs_) {
        // With the updaters known, their apps count as running: "com.acme.notes.ShipIt" is then
        // matched through the identifier "com.acme.notes".
        std::set<std::string> running = runningBundleIDs_;
        running.insert(updatingBundleIDs_->begin(), updatingBundleIDs_->end());
        return isOfRunningApp(name, running);
    }
    // Unknown updaters: an updater's working folder may be in use.
    if (UnicodeText::lower(name).ends_with(".shipit")) return true;
    return isOfRunningApp(name, runningBundleIDs_);
}

bool JunkScanner::isOfRunningApp(const std::string& name, const std::set<std::string>& running) {
    const std::string n = UnicodeText::lower(name);
    for (const auto& identifier : running) {
        const std::string b = UnicodeText::lower(identifier);
        if (n == b) return true;
        // Three or more parts name one app, so what hangs below it is its own: "com.acme.notes"
        // covers "com.acme.notes.helper" but not "com.acme.notes2". A shorter "com.acme" would
        // cover other apps of that vendor, so it matches only itself and the fixed suffixes below.
        if (dotParts(b).size() > 2) {
            if (std::string_view(n).starts_with(b + ".")) return true;
            continue;
        }
        for (const char* suffix : {".plist", ".savedstate", ".binarycookies"})
            if (n == b + suffix) return true;
    }
    return false;
}

bool JunkScanner::isNamedLikeRunningApp(const fs::path& url, const std::set<std::string>& running,
                                        const std::set<std::string>& names) {
    const std::string key = compact(url.filename().string());
    std::set<std::string> appKeys;
    for (const auto& name : names)
        appKeys.insert(compact(name));
    if (appKeys.contains(key)) return true;

    std::vector<std::string> vendors;
    for (const auto& identifier : running) {
        const auto parts = dotParts(identifier);
        if (parts.size() <= 2) continue;
        // The second part serves as the vendor: "com.acme.Writer" gives "acme". An empty one is
        // skipped because every key starts with it.
        std::string vendor = compact(parts[1]);
        if (!vendor.empty() && std::string_view(key).starts_with(vendor))
            vendors.push_back(std::move(vendor));
    }
    if (vendors.empty()) return false;

    std::vector<std::string> inside;
    FolderListing::names(url, inside);
    // A vendor folder often names its apps without the vendor: with "Acme Writer" running, the
    // folder "Acme" counts when it holds "Acme Writer" or just "Writer". The vendor must be
    // shorter than the app's key, or the remainder would be empty and match names without letters
    // or digits.
    std::set<std::string> accepted = appKeys;
    for (const auto& appKey : appKeys)
        for (const auto& vendor : vendors)
            if (vendor.size() < appKey.size() && std::string_view(appKey).starts_with(vendor))
                accepted.insert(appKey.substr(vendor.size()));
    return std::any_of(inside.begin(), inside.end(),
                       [&](const std::string& name) { return accepted.contains(compact(name)); });
}

} // namespace kestrane
