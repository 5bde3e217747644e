/*
 * Finds the settings, cache and log folders that older JetBrains IDE versions left behind, by
 * parsing folder names such as WebStorm2023.3 below three Library folders. in() collects the
 * versions of installed apps and hands them to finder(), which adds those of running apps and
 * stores them as keptVersions, together with a blocker when a running app could not be judged.
 * replaced() then picks the outdated folders; scan() turns them into a sorted category, and
 * offeredNow() into a check for single paths. Both consult the blocker first and select no folder
 * while one is set.
 */
#include "engine/junk/JetBrainsVersionsFinder.h"

#include "engine/cleanup/ScanPlaces.h"
#include "engine/developer/DeveloperCatalog.h"
#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/FileSizer.h"
#include "engine/foundation/FolderListing.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/foundation/VersionComparator.h"
#include "engine/junk/JunkScanner.h"
#include "engine/junk/ProjectWalk.h"
#include "engine/uninstaller/BundleProcesses.h"
#include "platform/FileReading.h"
#include "platform/FullRead.h"
#include "platform/TextSplit.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <iterator>
#include <map>
#include <sys/stat.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unistd.h>

namespace kestrane {

namespace fs = std::filesystem;
using Path = JetBrainsVersionsFinder::Path;
using Folder = JetBrainsVersionsFinder::Folder;

namespace {

// Uses lstat, so it judges the entry itself and not what a link points to. A path that cannot be
// examined gives false, so false is no proof that something exists there.
bool isLink(const Path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Descending means that a is the higher version. Equal versions give false, which is what keeps
// the newest folder of a product out of replaced().
bool isNewer(std::string_view a, std::string_view b) {
    return VersionComparator::compare(a, b) == VersionComparator::Order::descending;
}

// Lower case without white space.
std::string plain(std::string_view text) {
    std::string lower = UnicodeText::lower(text);
    // The parameter is unsigned char because std::isspace is undefined for negative values, which
    // the bytes of an umlaut would be where char is signed.
    std::erase_if(lower, [](unsigned char c) { return std::isspace(c); });
    return lower;
}

// Byte for byte the same content in two regular files; a missing or unreadable side differs, and
// so does one file reached by both paths (through a link): it is no copy of itself.
bool sameContent(const Path& a, const Path& b) {
    struct stat infoA {};
    struct stat infoB {};
    if (::stat(a.c_str(), &infoA) != 0 || ::stat(b.c_str(), &infoB) != 0) return false;
    if (infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino) return false;
    // Different sizes settle the matter without reading, and a folder, pipe or device on either
    // side ends here as different.
    if (!S_ISREG(infoA.st_mode) || !S_ISREG(infoB.st_mode) || infoA.st_size != infoB.st_size) return false;
    // O_NONBLOCK keeps open from hanging should a pipe have taken the file's place since the check
    // above.
    const int left = FileReading::open(a.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int right = FileReading::open(b.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    bool same = left >= 0 && right >= 0;
    char bufferA[65536], bufferB[65536];
    while (same) {
        const ssize_t gotA = readFully(left, bufferA, sizeof bufferA);
        const ssize_t gotB = readFully(right, bufferB, sizeof bufferB);
        // Chunks are compared by length and bytes, so both reads have to fill their buffer except
        // at the end of the file. If one file ends first, the lengths differ and the answer is
        // false; if both end together, same stays true and the zero length leaves the loop.
        same = gotA >= 0 && gotA == gotB && std::equal(bufferA, bufferA + gotA, bufferB);
        if (gotA == 0) break;
    }
    FileReading::close(left);
    FileReading::close(right);
    return same;
}

// "<product><yyyy.n>": a letter, letters and hyphens, four digits, a dot and digits.
std::optional<std::pair<std::string, std::string>> productAndVersion(const std::string& name) {
    // ICU calls do nothing once status holds an error, so the two group calls below need just one
    // check after them.
    UErrorCode status = U_ZERO_ERROR;
    // matches() needs the whole name to fit: "IntelliJIdea2024.1" gives "IntelliJIdea" and
    // "2024.1", while "IntelliJIdea2024.1-backup" gives nothing and is left alone by the finder.
    static const icu::UnicodeString pattern("([A-Za-z][A-Za-z-]*?)(\\d{4}\\.\\d+)", -1, US_INV);
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(name);
    icu::RegexMatcher matcher(pattern, input, 0, status);
    if (U_FAILURE(status) || !matcher.matches(status) || U_FAILURE(status)) return std::nullopt;
    std::string product, version;
    matcher.group(1, status).toUTF8String(product);
    matcher.group(2, status).toUTF8String(version);
    if (U_FAILURE(status)) return std::nullopt;
    return std::pair{product, version};
}

} // namespace

const std::string& JetBrainsVersionsFinder::title() {
    static const std::string text = "Alte JetBrains-Versionen";
    return text;
}

const std::vector<std::string>& JetBrainsVersionsFinder::roots() {
    // The settings folder has to stay first: replaced() takes roots().front() as the place where
    // the user's own work must be compared before a folder is offered.
    static const std::vector<std::string> folders{"Library/Application Support/JetBrains",
                                                  "Library/Caches/JetBrains", "Library/Logs/JetBrains"};
    return folders;
}

const std::vector<std::string>& JetBrainsVersionsFinder::ownWorkFolders() {
    // Names relative to one version's settings folder. ownWork() walks each of them, so a folder
    // missing from this list is not compared and its content does not hold back an old settings
    // folder.
    static const std::vector<std::string> folders{"scratches",  "consoles", "templates", "fileTemplates",
                                                  "codestyles", "keymaps",  "colors"};
    return folders;
}

std::optional<PropertyListFile::Document> JetBrainsVersionsFinder::infoOfApp(const Path& bundle) {
    auto document = PropertyListFile::read((bundle / "Contents/Info.plist").string());
    // Callers look up keys in the root right away, so a property list with another kind of root
    // counts as unreadable.
    if (!document || !document->root().isDictionary()) return std::nullopt;
    return document;
}

// Gives the version in the form the folder names use, so the two can be compared as strings:
// "2024.1.3" becomes "2024.1". An app with another identifier, or with fewer than two version
// parts such as "2024", gives nothing.
std::optional<std::string> JetBrainsVersionsFinder::version(const PropertyListFile::Value& info) {
    const auto identifier = info["CFBundleIdentifier"] ? info["CFBundleIdentifier"]->string() : std::nullopt;
    if (!identifier ||
        !(identifier->starts_with("com.jetbrains.") || *identifier == "com.google.android.studio"))
        return std::nullopt;
    const auto shortVersion =
        info["CFBundleShortVersionString"] ? info["CFBundleShortVersionString"]->string() : std::nullopt;
    if (!shortVersion) return std::nullopt;
    const auto pieces = TextSplit::pieces(*shortVersion, '.', TextSplit::Empty::dropped);
    if (pieces.size() < 2) return std::nullopt;
    return std::string(pieces[0]) + "." + std::string(pieces[1]);
}

// depth counts folder levels from 1: with 2, the entries of the folder itself and of its direct
// subfolders are looked at. A bundle is recorded and not entered, so apps nested inside another
// app are not found.
std::vector<Path> JetBrainsVersionsFinder::appBundles(const Path& folder, int depth) {
    std::vector<Path> found;
    // The apps folder and its subfolders, never a hidden entry, a link or a bundle's inside.
    const std::function<void(const Path&, int)> walk = [&](const Path& current, int level) {
        for (const Path& entry : FolderListing::entries(current)) {
            const std::string name = entry.filename().string();
            if (name.starts_with(".")) continue;
            if (entry.extension() == ".app") {
                found.push_back(entry);
                continue;
            }
            struct stat info {};
            if (level >= depth || ::lstat(entry.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
                ProjectWalk::isPackage(name))
                continue;
            walk(entry, level + 1);
        }
    };
    walk(folder, 1);
    return found;
}

// Guesses from name and place whether an app without a readable Info.plist could be an IDE.
// "IntelliJ IDEA 2" becomes "intellijidea2" and contains the wanted "intellijidea". A parent
// folder called JetBrains, in any case, is enough too. A wrong yes costs the user a rescan, a
// wrong no could offer folders in use.
bool JetBrainsVersionsFinder::mayBeIDE(const Path& bundle, const std::set<std::string>& products) {
    const std::string name = plain(bundle.stem().string());
    std::vector<std::string> candidates;
    for (const auto& [identifier, ide] : DeveloperCatalog::jetBrainsIDEs())
        candidates.push_back(ide);
    candidates.insert(candidates.end(), products.begin(), products.end());
    for (const std::string& candidate : candidates) {
        const std::string wanted = plain(candidate);
        // An empty candidate would be found in every name and turn each unreadable app into a
        // suspect.
        if (!wanted.empty() && name.find(wanted) != std::string::npos) return true;
    }
    for (const Path& component : bundle.parent_path())
        if (UnicodeText::lower(component.string()) == "jetbrains") return true;
    return false;
}

// No process list at all blocks at once. Otherwise the first running app that has no readable info
// and may be an IDE ends the search, and the versions gathered so far are returned with the
// blocker. A readable app that is no JetBrains product is passed over.
std::pair<std::set<std::string>, std::optional<JetBrainsVersionsFinder::Blocker>>
JetBrainsVersionsFinder::runningVersions(const std::optional<std::vector<std::string>>& paths,
                                         const std::set<std::string>& products, const InfoReader& info) {
    std::set<std::string> versions;
    if (!paths) return {versions, Blocker{Blocker::Kind::processesUnknown, {}}};
    for (const std::string& path : *paths) {
        const auto marker = path.find(".app/Contents/MacOS/");
        if (marker == std::string::npos) continue;
        // Cuts at the first marker, so "/Applications/WebStorm.app/Contents/MacOS/webstorm"
        // becomes "/Applications/WebStorm.app", and a helper app nested in a bundle's MacOS folder
        // leads to the outer app.
        const Path bundle = path.substr(0, marker) + ".app";
        if (const auto document = info(bundle)) {
            if (auto found = version(document->root())) versions.insert(std::move(*found));
        } else if (mayBeIDE(bundle, products)) {
            return {versions, Blocker{Blocker::Kind::app, bundle.stem().string()}};
        }
    }
    return {versions, std::nullopt};
}

JetBrainsVersionsFinder JetBrainsVersionsFinder::finder(
    const Path& home, const std::vector<Path>&, const std::set<std::string>& installed,
    const std::optional<std::vector<std::string>>& running, const InfoReader& info) {
    // The probe exists just to call folders(), whose product names mayBeIDE() needs before the
    // real finder can be built. Its canonical home is passed on to the result.
    const JetBrainsVersionsFinder probe{Path(CanonicalPath::of(home)), {}, std::nullopt};
    std::set<std::string> products;
    for (const Folder& folder : probe.folders())
        products.insert(folder.product);
    auto [versions, blocker] = runningVersions(running, products, info);
    // Installed and running versions end up in one set, since replaced() treats both alike.
    versions.insert(installed.begin(), installed.end());
    return {probe.home, std::move(versions), std::move(blocker)};
}

JetBrainsVersionsFinder JetBrainsVersionsFinder::in(const ScanPlaces& places) {
    std::vector<Path> bundles;
    for (const Path& folder : places.appFolders) {
        auto found = appBundles(folder, 2);
        bundles.insert(bundles.end(), found.begin(), found.end());
    }
    // Toolbox nests its apps several folders deep, hence 6 levels here instead of 2.
    auto toolbox = appBundles(places.home / "Library/Application Support/JetBrains/Toolbox/apps", 6);
    bundles.insert(bundles.end(), toolbox.begin(), toolbox.end());
    std::set<std::string> installed;
    for (const Path& bundle : bundles)
        if (const auto document = infoOfApp(bundle))
            if (auto found = version(document->root())) installed.insert(std::move(*found));
    return finder(places.home, places.appFolders, installed, BundleProcesses::listedPaths());
}

std::vector<Folder> JetBrainsVersionsFinder::folders() const {
    std::vector<Folder> found;
    for (const std::string& root : roots())
        for (const Path& folder : JunkScanner::subdirectories(home / root)) {
            // A linked folder keeps its data elsewhere, so it neither gets offered nor counts as a
            // product's newest version.
            if (isLink(folder)) continue;
            if (auto parsed = productAndVersion(folder.filename().string()))
                found.push_back({folder, std::move(parsed->first), std::move(parsed->second)});
        }
    return found;
}

// Lists the user's files as paths relative to the version folder, such as "scratches/notes.txt",
// so that replaced() can look for the same path in the newest version. Key and license files count
// just at the top level.
std::set<std::string> JetBrainsVersionsFinder::ownWork(const Path& folder) {
    std::set<std::string> work;
    std::vector<std::string> names;
    FolderListing::names(folder, names);
    for (const std::string& name : names)
        if (name.ends_with(".key") || name.ends_with(".license")) work.insert(name);
    for (const std::string& sub : ownWorkFolders()) {
        const Path base = folder / sub;
        FolderListing::walk(base, [&](const Path& entry, HeldFolder::Kind kind) {
            // A link to a file counts as work too, as the status that follows it always took it.
            std::error_code error;
            if (kind == HeldFolder::Kind::file ||
                (kind == HeldFolder::Kind::link && fs::is_regular_file(entry, error) && !error))
                work.insert(sub + "/" + entry.lexically_relative(base).string());
            return true;
        });
    }
    return work;
}

std::vector<Folder> JetBrainsVersionsFinder::replaced() const {
    const std::vector<Folder> all = folders();
    // The newest version per product across all three roots. With WebStorm2023.3 and
    // WebStorm2024.1, a cache folder of 2024.1 alone is enough to make the 2023.3 caches and logs
    // outdated.
    std::map<std::string, std::string> newest;
    for (const Folder& folder : all) {
        const auto found = newest.find(folder.product);
        if (found == newest.end())
            newest.emplace(folder.product, folder.version);
        else if (isNewer(folder.version, found->second))
            found->second = folder.version;
    }
    const Path settings = home / roots().front();
    std::vector<Folder> kept;
    for (const Folder& folder : all) {
        const std::string& latest = newest[folder.product];
        // keptVersions holds no product names, so an installed WebStorm 2023.3 also keeps the
        // 2023.3 folders of PyCharm. That errs on the side of keeping.
        if (!isNewer(latest, folder.version) || keptVersions.contains(folder.version)) continue;
        if (folder.url.parent_path() == settings) {
            // Settings need the newest version's folder in the same root. If 2024.1 has caches but
            // no settings yet, the old settings may be the user's only ones and stay.
            const auto current = std::find_if(all.begin(), all.end(), [&](const Folder& other) {
                return other.product == folder.product && other.version == latest &&
                       other.url.parent_path() == folder.url.parent_path();
            });
            if (current == all.end()) continue;
            const auto work = ownWork(folder.url);
            // One missing or changed file keeps the whole old folder. Without any own work the
            // condition holds and the folder is offered.
            if (!std::all_of(work.begin(), work.end(), [&](const std::string& relative) {
                    return sameContent(folder.url / relative, current->url / relative);
                }))
                continue;
        }
        kept.push_back(folder);
    }
    return kept;
}

// The text goes to the user as the category's reason; nothing means that the scan was free to
// offer folders.
std::optional<std::string> JetBrainsVersionsFinder::blockedReason() const {
    if (!blocker) return std::nullopt;
    if (blocker->kind == Blocker::Kind::processesUnknown)
        return "Die laufenden Programme ließen sich nicht prüfen, darum bietet Kestrane keine alten "
               "JetBrains-Versionen an. Scanne erneut.";
    return "\"" + blocker->name +
           "\" läuft und könnte eine JetBrains-IDE sein, ihre Version ließ sich nicht lesen. Beende die App "
           "und "
           "scanne erneut.";
}

ScanCategory JetBrainsVersionsFinder::scan() const {
    std::vector<ScanItem> items;
    if (!blocker)
        for (const Folder& folder : replaced()) {
            if (isLink(folder.url)) continue;
            // A size that could not be determined becomes 0 and drops the folder, just like an
            // empty one.
            const std::int64_t size = FileSizer::allocatedSize(folder.url, home, 0).value_or(0);
            if (size < 1) continue;
            items.emplace_back(folder.url, size, JunkScanner::newestFileModification(folder.url),
                               folder.product + " " + folder.version);
        }
    // Largest first; the stable sort leaves folders of equal size in the order of roots().
    std::stable_sort(items.begin(), items.end(),
                     [](const ScanItem& a, const ScanItem& b) { return a.size() > b.size(); });
    return ScanCategory(
        std::string(categoryID), title(),
        "Einstellungen, Caches und Protokolle älterer Versionen von IntelliJ IDEA, WebStorm, PyCharm und "
        "Co., für "
        "die eine neuere Version derselben IDE schon eigene Ordner hat. Einstellungen bietet Kestrane nur "
        "an, wenn "
        "die neueste Version alle Scratch-Dateien, Konsolen, Vorlagen, Code-Stile, Tastenbelegungen, "
        "Farbschemata "
        "und Lizenzdateien der älteren schon hat. Versionen, die noch installiert sind oder laufen, bleiben "
        "erhalten.",
        false, std::move(items), false, blockedReason());
}

// Runs the selection once, when called, and the returned function answers from that result. Call
// it again for a fresh judgement, for example after an IDE was started. With a blocker the set is
// empty and each path is refused.
std::function<bool(const Path&)> JetBrainsVersionsFinder::offeredNow() const {
    std::set<std::string> offered;
    if (!blocker)
        for (const Folder& folder : replaced())
            offered.insert(CanonicalPath::of(folder.url));
    return
        [offered = std::move(offered)](const Path& url) { return offered.contains(CanonicalPath::of(url)); };
}

} // namespace kestrane
