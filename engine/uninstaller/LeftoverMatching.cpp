/*
 * Decides by name whether a file or folder can belong to an app, and takes bundle identifiers
 * apart for that purpose. match() and isPreference() lower-case the entry, take its stem and let a
 * digit guard veto a hit before they compare it with the identifier or the app's name; belongs()
 * is the stricter test of a leading identifier. The tables are filled on first use and then only
 * read, so the tests share no changing state. Finding helpers is the part that reads the disk:
 * helperIdentifiers() works out the vendor, walks the app's Contents folder and keeps the
 * identifiers that fit that vendor.
 */
#include "engine/foundation/UnicodeText.h"
#include "engine/uninstaller/AppCatalog.h"
#include "engine/uninstaller/LeftoverFinder.h"
#include "engine/uninstaller/NameText.h"
#include "engine/uninstaller/VisibleFolders.h"

#include <algorithm>
#include <system_error>

namespace kestrane {

namespace fs = std::filesystem;
using namespace NameText;

namespace {

// Pieces between the separator, empty ones kept or dropped.

std::string join(const std::vector<std::string>& pieces, std::size_t from, const char* separator) {
    std::string joined;
    for (std::size_t i = from; i < pieces.size(); ++i)
        joined += (i > from ? separator : "") + pieces[i];
    return joined;
}

// Drops only the last extension, whatever it is: "com.acme.editor.plist" gives "com.acme.editor",
// but "com.acme.editor" gives "com.acme". Callers therefore look at the whole entry as well as at
// the stem.
std::string stemOf(const std::string& name) {
    return fs::path(name).stem().string();
}

// Exactly ten ASCII letters or digits in either case, such as "A1B2C3D4E5". An ordinary ten-letter
// word passes too, so callers also check what follows it.
bool isTeamPrefix(const std::string& piece) {
    return piece.size() == 10 && std::all_of(piece.begin(), piece.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

// By identifier, as match() judges it, from already lower-cased texts.
bool matchesIdentifier(const std::string& entry, const std::string& stem, const std::string& id,
                       const std::string& originalEntry, const std::string& originalId) {
    if (!id.empty() && LeftoverFinder::digitGuardFires(entry, stem, id)) return false;
    // An identifier of one or two parts is too general to be looked for anywhere inside a name, so
    // it has to be the whole name, give or take a known suffix.
    if (dotParts(id).size() < 3) return LeftoverFinder::belongs(originalEntry, originalId);
    return entry.find(id) != std::string::npos;
}

} // namespace

// Written in their usual case; belongs() lowers each one before comparing.
const std::vector<std::string>& LeftoverFinder::suffixes() {
    static const std::vector<std::string> table = {".plist", ".savedState", ".binarycookies"};
    return table;
}

const std::set<std::string>& LeftoverFinder::teamFollowers() {
    static const std::set<std::string> table = {"com", "org", "net", "io", "co", "group", "maccatalyst"};
    return table;
}

// Compared with the lowered last part of an identifier, so entries have to be lower case.
const std::set<std::string>& LeftoverFinder::helperEndings() {
    static const std::set<std::string> table = {
        "updater",    "helper",    "agent",     "service", "launcher", "preferences",
        "preference", "accounts",  "settings",  "config",  "mail",     "calendars",
        "contacts",   "keychains", "extension", "widget",  "menu",     "fileprovider",
        "findersync", "macos",     "mac",       "ios"};
    return table;
}

// Pairs under which many unrelated authors publish, so they name no vendor. vendor() looks up the
// lowered first two parts, so an entry needs exactly two parts in lower case.
const std::set<std::string>& LeftoverFinder::hostingPrefixes() {
    static const std::set<std::string> table = {
        "io.github",       "com.github",     "com.gitlab",    "io.gitlab",     "org.sourceforge",
        "net.sourceforge", "com.googlecode", "org.bitbucket", "com.bitbucket", "io.bitbucket",
        "org.codeberg",    "io.codeberg",    "com.sourcehut", "io.sourcehut"};
    return table;
}

const std::set<std::string>& LeftoverFinder::helperBundleExtensions() {
    static const std::set<std::string> table = {"app", "appex", "xpc", "systemextension"};
    return table;
}

const std::set<std::string>& LeftoverFinder::helperFreeExtensions() {
    static const std::set<std::string> table = {"framework", "bundle", "lproj", "dylib",
                                                "plugin",    "car",    "nib",   "storyboardc"};
    return table;
}

// Unlike the extensions, these are compared with the folder name in its own case.
const std::set<std::string>& LeftoverFinder::helperFreeFolders() {
    static const std::set<std::string> table = {"Resources",      "Developer", "SharedFrameworks",
                                                "_CodeSignature", "Headers",   "Modules"};
    return table;
}

// Keeps an app from claiming the files of a numbered edition: for the needle "com.acme.editor" the
// entry "com.acme.editor2.plist" leaves "2" behind the hit, and the guard fires. A digit anywhere
// behind the hit counts, one before it does not, and one hit followed by a digit is enough.
bool LeftoverFinder::digitGuardFires(const std::string& loweredEntry, const std::string& loweredStem,
                                     const std::string& needle) {
    if (needle.empty()) return false;
    for (std::size_t at = loweredEntry.find(needle); at != std::string::npos;
         at = loweredEntry.find(needle, at + 1)) {
        const std::size_t end = at + needle.size();
        // If the hit ends within the stem, only the rest of the stem counts, so a digit in an
        // extension such as ".mp3" is ignored. If it reaches into the extension, the rest of the
        // whole entry is taken, which also keeps substr() within its range.
        const std::string_view rest = end <= loweredStem.size() ? std::string_view(loweredStem).substr(end)
                                                                : std::string_view(loweredEntry).substr(end);
        if (UnicodeText::hasDecimalDigit(rest)) return true;
    }
    return false;
}

bool LeftoverFinder::belongs(const std::string& name, const std::string& id) {
    const std::string n = UnicodeText::lower(name);
    const std::string i = UnicodeText::lower(id);
    if (n == i) return true;
    // The dot keeps neighbours apart: "com.acme.editor.plist" belongs to "com.acme.editor",
    // "com.acme.editorpro.plist" does not. Shorter identifiers get no such freedom, since
    // "com.acme." would take in everything of a vendor.
    if (dotParts(i).size() > 2) return startsWith(n, i + ".");
    return std::any_of(suffixes().begin(), suffixes().end(),
                       [&](const std::string& suffix) { return n == i + UnicodeText::lower(suffix); });
}

// Reports identifier and name separately, because callers trust a hit by name less and check it
// against other apps. By name, each part of the app's name must be a whole word between spaces in
// the stem: "acme" is found in "Acme Cache.db" but not in "acme-cache.db".
LeftoverFinder::Match LeftoverFinder::match(const std::string& entry, const std::string& id,
                                            const std::optional<std::string>& name) {
    const std::string entryLower = UnicodeText::lower(entry);
    const std::string stem = UnicodeText::lower(stemOf(entry));
    Match result;
    result.byID = matchesIdentifier(entryLower, stem, UnicodeText::lower(id), entry, id);
    if (!name) return result;
    const std::string lowered = UnicodeText::lower(*name);
    if (lowered.empty() || digitGuardFires(entryLower, stem, lowered)) return result;
    const std::vector<std::string> parts = nameParts(lowered);
    const std::vector<std::string> pieces = split(stem, ' ', false);
    // all_of() is true for an empty list, so a name without parts would otherwise match every
    // entry.
    if (parts.empty() || pieces.empty()) return result;
    const std::set<std::string> words(pieces.begin(), pieces.end());
    result.byName =
        std::all_of(parts.begin(), parts.end(), [&](const std::string& part) { return words.count(part); });
    return result;
}

// Looser than match(): the parts may stand in any order with others between them, so
// "com.acme.suite.editor.plist" fits "com.acme.editor". The identifier is tried first and needs
// three parts; if it fails, the name gets its own try with its own digit guard.
bool LeftoverFinder::isPreference(const std::string& entry, const std::string& id,
                                  const std::optional<std::string>& name) {
    const std::string entryLower = UnicodeText::lower(entry);
    const std::string stem = UnicodeText::lower(stemOf(entry));
    const std::string lowered = UnicodeText::lower(id);
    const std::vector<std::string> idParts = dotParts(lowered);
    if (idParts.size() >= 3 && !digitGuardFires(entryLower, stem, lowered)) {
        const std::vector<std::string> stemParts = dotParts(stem);
        const std::set<std::string> present(stemParts.begin(), stemParts.end());
        if (std::all_of(idParts.begin(), idParts.end(),
                        [&](const std::string& part) { return present.count(part); }))
            return true;
    }
    if (!name) return false;
    const std::string loweredName = UnicodeText::lower(*name);
    // A name that merely repeats the identifier adds no evidence, and would let one just turned
    // down in through the name test.
    if (loweredName == lowered) return false;
    if (!loweredName.empty() && digitGuardFires(entryLower, stem, loweredName)) return false;
    const std::vector<std::string> parts = nameParts(loweredName);
    if (parts.empty()) return false;
    const std::vector<std::string> stemParts = nameParts(stem);
    const std::set<std::string> present(stemParts.begin(), stemParts.end());
    return std::all_of(parts.begin(), parts.end(),
                       [&](const std::string& part) { return present.count(part); });
}

std::vector<std::string> LeftoverFinder::nameParts(const std::string& text) {
    std::vector<std::string_view> pieces;
    addPieces(text, namePartSeparators, pieces);
    // The pieces are views into the caller's text, so they are copied into strings that may
    // outlive it.
    return {pieces.begin(), pieces.end()};
}

// The spellings a folder may use for a name with spaces: "Acme Editor" gives "acme editor",
// "acmeeditor", "acme-editor" and "acme_editor". Without a space there is only the lowered name.
std::set<std::string> LeftoverFinder::nameVariants(const std::string& name) {
    const std::string n = UnicodeText::lower(name);
    if (n.find(' ') == std::string::npos) return {n};
    auto replaced = [&](const char* with) {
        std::string out;
        for (char c : n)
            if (c == ' ')
                out += with;
            else
                out.push_back(c);
        return out;
    };
    return {n, replaced(""), replaced("-"), replaced("_")};
}

std::string LeftoverFinder::compact(const std::string& text) {
    return UnicodeText::compact(text);
}

// Lets spellings of one identifier compare equal: "com.Acme.My-App" becomes "com.acme.myapp". Dots
// stay, so the parts remain distinct.
std::string LeftoverFinder::comparableIdentifier(const std::string& text) {
    std::string out;
    for (char c : UnicodeText::lower(text))
        if (c != ' ' && c != '-') out.push_back(c);
    return out;
}

// "A1B2C3D4E5.com.acme.editor" becomes "com.acme.editor". The second part must be a known
// follower, because ten letters or digits alone could be a genuine first part. Empty pieces are
// kept so that the rest is put back together unchanged.
std::optional<std::string> LeftoverFinder::withoutTeam(const std::string& id) {
    const std::vector<std::string> pieces = split(id, '.', true);
    if (pieces.size() < 3 || !isTeamPrefix(pieces[0]) ||
        !teamFollowers().count(UnicodeText::lower(pieces[1])))
        return std::nullopt;
    return join(pieces, 1, ".");
}

std::optional<std::string> LeftoverFinder::withoutHelperEnding(const std::string& id) {
    const std::vector<std::string> pieces = split(id, '.', true);
    // With four pieces required, at least three remain after the cut.
    if (pieces.size() < 4) return std::nullopt;
    const std::string last = UnicodeText::lower(pieces.back());
    const std::size_t length = UnicodeText::characterCount(last);
    // Beyond the table, compound endings count when at least four characters precede the word:
    // "syncservice" has 11 and qualifies, "webservice" has 10 and does not.
    const bool qualifies = helperEndings().count(last) || (endsWith(last, "extension") && length >= 13) ||
                           (endsWith(last, "service") && length >= 11);
    if (!qualifies) return std::nullopt;
    std::vector<std::string> kept(pieces.begin(), pieces.end() - 1);
    return join(kept, 0, ".");
}

// Each step is tried on the original and on the running key.
// "A1B2C3D4E5.group.com.acme.editor.helper" loses the team, then "group.", then "helper", leaving
// the key "com.acme.editor"; with the original cut only at its end, five forms are collected. The
// order matters, since "group." can be seen only once the team is gone.
LeftoverFinder::Derived LeftoverFinder::derivedIdentifiers(const std::string& id) {
    auto withoutPrefix = [](const std::string& text) -> std::optional<std::string> {
        const std::string lowered = UnicodeText::lower(text);
        for (const char* prefix : {"group.", "maccatalyst."})
            if (startsWith(lowered, prefix)) return text.substr(std::string_view(prefix).size());
        return std::nullopt;
    };
    const std::function<std::optional<std::string>(const std::string&)> steps[] = {
        &LeftoverFinder::withoutTeam, withoutPrefix, &LeftoverFinder::withoutHelperEnding};
    Derived derived{{id}, id};
    for (const auto& step : steps) {
        if (auto reduced = step(id)) derived.all.push_back(*reduced);
        if (auto reduced = step(derived.key)) {
            derived.key = *reduced;
            derived.all.push_back(*reduced);
        }
    }
    // Drops repeats but keeps the order of finding, so the original identifier stays first.
    std::vector<std::string> unique;
    for (const std::string& one : derived.all)
        if (std::find(unique.begin(), unique.end(), one) == unique.end()) unique.push_back(one);
    derived.all = std::move(unique);
    return derived;
}

// "com.acme.editor" gives "com.acme". Fewer than three parts, or a hosting pair such as
// "io.github", give nothing.
std::optional<std::string> LeftoverFinder::vendor(const std::string& id) {
    // Asked of every installed identifier for every searched app: the first three non-empty parts
    // are found in place instead of splitting the whole identifier.
    const std::string lowered = UnicodeText::lower(id);
    const std::string_view text(lowered);
    std::string_view parts[3];
    std::size_t found = 0;
    for (std::size_t start = 0; found < 3 && start <= text.size();) {
        // Without a further dot the part runs to the end of the text, and the next start then lies
        // past the end and stops the loop.
        const std::size_t dot = std::min(text.find('.', start), text.size());
        if (dot > start) parts[found++] = text.substr(start, dot - start);
        start = dot + 1;
    }
    if (found < 3) return std::nullopt;
    std::string pair;
    pair.reserve(parts[0].size() + 1 + parts[1].size());
    pair.append(parts[0]).append(".").append(parts[1]);
    if (hostingPrefixes().count(pair)) return std::nullopt;
    return pair;
}

// Checked before a text from a bundle is used as a single name in a path. The rule against a
// leading dot also excludes "." and "..".
bool LeftoverFinder::isPlainComponent(const std::string& text) {
    return !text.empty() && text.find('/') == std::string::npos && text.find(':') == std::string::npos &&
           text.front() != '.' && text.find('\0') == std::string::npos;
}

namespace {

// Holds references to the arguments of helperIdentifiers(), so it must not outlive that call. The
// set removes helpers met twice and sorts them.
struct HelperWalk {
    const std::string& id;
    const std::string& vendorDot;
    const std::vector<fs::path>& appFolders;
    const std::stop_token& stop;
    std::set<std::string> found;

    // The dot at the end of vendorDot matters: "com.acme." does not accept "com.acmetools.agent".
    // A team prefix may stand in front, as in "A1B2C3D4E5.com.acme.agent".
    bool accepts(const std::string& candidate) const {
        const std::string lowered = UnicodeText::lower(candidate);
        if (startsWith(lowered, vendorDot)) return true;
        const std::size_t dot = candidate.find('.');
        if (dot == std::string::npos) return false;
        const std::string first = candidate.substr(0, dot);
        const std::vector<std::string> rest = dotParts(candidate.substr(dot + 1));
        if (first.empty() || rest.empty() || !isTeamPrefix(first)) return false;
        return startsWith(UnicodeText::lower(candidate.substr(dot + 1)), vendorDot);
    }

    // True when an app folder directly holds a bundle with the same file name and the same
    // identifier. Such a program is installed in its own right, so its files must not count as
    // those of the app that also carries it.
    bool installedApart(const fs::path& bundle, const std::string& candidate) const {
        for (const fs::path& folder : appFolders) {
            const auto info = AppCatalog::information(folder / bundle.filename());
            if (!info) continue;
            const auto other = info->root()["CFBundleIdentifier"];
            const auto text = other ? other->string() : std::nullopt;
            if (text && !text->empty() && UnicodeText::lower(*text) == UnicodeText::lower(candidate))
                return true;
        }
        return false;
    }

    bool walk(const fs::path& folder, int level) {
        return eachVisibleFolder(folder, stop, [&](const fs::path& item, const std::string& name) {
            const std::string extension = loweredExtension(item);
            if (LeftoverFinder::helperBundleExtensions().count(extension)) {
                const auto candidate = AppCatalog::bundleIdentifier(item);
                if (candidate && LeftoverFinder::isPlainComponent(*candidate) &&
                    UnicodeText::lower(*candidate) != UnicodeText::lower(id) && accepts(*candidate) &&
                    !installedApart(item, *candidate))
                    found.insert(*candidate);
            }
            // Contents is level 1 and folders are entered up to level 5, so bundles are examined
            // as deep as level 6. A helper bundle is entered as well, since it can contain further
            // helpers.
            const bool descend = level <= 5 && !LeftoverFinder::helperFreeFolders().count(name) &&
                                 !LeftoverFinder::helperFreeExtensions().count(extension);
            return !descend || walk(item, level + 1);
        });
    }
};

} // namespace

std::vector<std::string> LeftoverFinder::helperIdentifiers(const fs::path& app, const std::string& id,
                                                           const std::vector<fs::path>& appFolders,
                                                           std::stop_token stop) {
    const auto v = vendor(id);
    if (!v) return {};
    const std::string vendorDot = *v + ".";
    HelperWalk walk{id, vendorDot, appFolders, stop, {}};
    // A walk that did not finish yields no helpers rather than a partial list.
    if (!walk.walk(app / "Contents", 1)) return {};
    return {walk.found.begin(), walk.found.end()};
}

} // namespace kestrane
