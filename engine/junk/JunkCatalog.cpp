/*
 * Holds the table of cleanup rules for caches, logs and build leftovers in the home folder, and
 * joins it with four other catalogs into the full rule list. systemJunk() builds its table on the
 * first call, using the rule() helper for the settings its rules share and an Extras value for
 * those that differ. Root paths are relative to the home folder, and an asterisk stands for a
 * varying folder name. cleanupRules() copies the tables one after the other.
 */
#include "engine/junk/JunkCatalog.h"

#include "engine/developer/DeveloperCatalog.h"
#include "engine/developer/ExtraJunkCatalog.h"
#include "engine/foundation/SystemJunkCatalog.h"
#include "engine/junk/InstallerCatalog.h"

#include <utility>

namespace kestrane {

namespace {

using Texts = std::vector<std::string>;

// The base for both root lists below, so a browser added here gets the shader, GPU and
// CacheStorage roots at once. These lists are filled during static initialisation; systemJunk()
// reads them on its first call, which therefore must not come from another file's static
// initialiser.
const Texts chromiumBrowserFolders{
    "Library/Application Support/Google/Chrome",
    "Library/Application Support/Google/Chrome Beta",
    "Library/Application Support/Google/Chrome Dev",
    "Library/Application Support/Google/Chrome Canary",
    "Library/Application Support/Google/Chrome for Testing",
    "Library/Application Support/Chromium",
    "Library/Application Support/Microsoft Edge",
};
// These lie directly in the browser's folder, while the names in the next list lie one level
// deeper, inside each profile.
const Texts chromiumShaderCaches{"ShaderCache", "GrShaderCache", "GraphiteDawnCache", "GPUPersistentCache"};
const Texts chromiumProfileGPUCaches{"GPUCache", "DawnWebGPUCache", "DawnGraphiteCache"};

// Each browser's shader caches, then the GPU caches of each of its profiles.
Texts chromiumBrowserCacheRoots() {
    Texts roots;
    for (const auto& folder : chromiumBrowserFolders) {
        for (const auto& name : chromiumShaderCaches)
            roots.push_back(folder + "/" + name);
        for (const auto& name : chromiumProfileGPUCaches)
            roots.push_back(folder + "/*/" + name);
    }
    return roots;
}

Texts chromiumCacheStorageRoots() {
    Texts roots;
    for (const auto& folder : chromiumBrowserFolders)
        roots.push_back(folder + "/*/Service Worker/CacheStorage");
    // Apps without profile folders keep this storage directly in their own folder, one level
    // higher than the browsers do.
    roots.push_back("Library/Application Support/*/Service Worker/CacheStorage");
    return roots;
}

// The optional settings of a rule. Designated initialisers let a rule name just what it changes,
// but they must follow the order of declaration here, so moving a field can stop the table from
// compiling.
struct Extras {
    std::optional<int> minAgeDays;
    std::set<std::string> excludedNames;
    std::map<std::string, std::string> requiresClosedApps;
    bool skipsAppsInUse = false;
    Texts requiresClosedTools;
    std::map<std::string, std::vector<std::string>> rootMarkers;
};

// Fixes what the rules of this table have in common: roots in the home folder, with their children
// as the target and not the roots themselves. JunkRule takes its arguments by position, so a
// change to its constructor has to be matched here with care.
JunkRule rule(std::string id, std::string title, std::string detail, bool selected, Texts roots,
              Extras extras = {}) {
    return JunkRule(std::move(id), std::move(title), std::move(detail), selected, std::move(roots),
                    JunkRule::Location::home, JunkRule::Target::childrenOfRoots, extras.minAgeDays,
                    std::nullopt, std::move(extras.excludedNames), std::move(extras.requiresClosedApps),
                    extras.skipsAppsInUse, std::nullopt, false, std::move(extras.requiresClosedTools),
                    std::move(extras.rootMarkers), JunkRule::Confirmation{});
}

} // namespace

// Both general cache rules, for the user's caches and for those in app containers, exclude these
// names. An addition here therefore takes effect in both.
const std::set<std::string>& JunkCatalog::protectedCacheNames() {
    static const std::set<std::string> names{"CloudKit",
                                             "com.apple.bird",
                                             "com.apple.HomeKit",
                                             "com.apple.homed",
                                             "FamilyCircle",
                                             "com.apple.nsurlsessiond",
                                             "com.apple.Safari.SafeBrowsing"};
    return names;
}

const std::vector<JunkRule>& JunkCatalog::systemJunk() {
    // The lambda runs once, even when several threads make the first call together. The table then
    // lives until the program ends, so callers may hold on to the reference.
    static const std::vector<JunkRule> table = [] {
        std::vector<JunkRule> r;
        r.push_back(rule("userCaches", "Benutzer-Caches",
                         "Zwischenspeicher von Programmen; sie werden bei Bedarf neu angelegt.", true,
                         {"Library/Caches"}, {.excludedNames = protectedCacheNames()}));
        r.push_back(rule("sandboxCaches", "Caches sandboxed Apps",
                         "Zwischenspeicher in den Containern von App-Store- und Sandbox-Apps.", true,
                         {"Library/Containers/*/Data/Library/Caches"},
                         {.excludedNames = protectedCacheNames()}));
        r.push_back(
            rule("chromiumBrowserCaches", "Grafik-Caches von Chromium-Browsern",
                 "Shader- und GPU-Caches von Chrome, Edge und Chromium; der Browser legt sie beim nächsten "
                 "Start neu an. Caches laufender Browser werden übersprungen.",
                 true, chromiumBrowserCacheRoots(), {.skipsAppsInUse = true}));
        // Two conditions guard this one: skipsAppsInUse for apps, and requiresClosedTools for the
        // updater, which runs as a process of its own.
        r.push_back(
            rule("googleUpdaterCache", "Update-Downloads von Google",
                 "Updates für Chrome, die Googles Updater nach der Installation aufbewahrt; das nächste "
                 "Update lädt Chrome dann vollständig statt nur die Änderungen. Nur, solange weder Chrome "
                 "noch der Updater läuft.",
                 true, {"Library/Application Support/Google/GoogleUpdater/crx_cache"},
                 {.skipsAppsInUse = true, .requiresClosedTools = {"GoogleUpdater"}}));
        // "Cache" is a name that any app may use for its own purposes, so this root carries
        // markers, folder names typical of Chromium. The marker key repeats the root's text and
        // has to be changed along with it.
        r.push_back(
            rule("electronCaches", "Electron- und Chromium-Caches",
                 "Cache, Code Cache, GPU- und Shader-Caches von Electron-Apps wie Slack, Discord oder VS "
                 "Code. Caches laufender Apps werden übersprungen.",
                 true,
                 {"Library/Application Support/*/Cache", "Library/Application Support/*/Code Cache",
                  "Library/Application Support/*/GPUCache", "Library/Application Support/*/DawnCache",
                  "Library/Application Support/*/DawnWebGPUCache",
                  "Library/Application Support/*/GraphiteDawnCache"},
                 {.skipsAppsInUse = true,
                  .rootMarkers = {{"Library/Application Support/*/Cache", {"Code Cache", "GPUCache"}}}}));
        // Not preselected, unlike the shader caches, because sites may keep data here that exists
        // nowhere else.
        r.push_back(
            rule("chromiumCacheStorage", "Offline-Daten von Websites und Web-Apps",
                 "Was Websites in Chrome, Edge und Chromium und Apps wie Fastmail oder Discord für die "
                 "Nutzung ohne Internet ablegen. Websites laden Inhalte bei Bedarf neu; was nur offline lag, "
                 "kann verloren gehen. Daten laufender Browser und Apps werden übersprungen.",
                 false, chromiumCacheStorageRoots(), {.skipsAppsInUse = true}));
        r.push_back(
            rule("systemServiceTemp", "Temporäre Dateien von macOS-Diensten",
                 "Temporäre Dateien, die der Kartendienst von macOS liegen lässt; er legt sie bei Bedarf neu "
                 "an.",
                 false, {"Library/Containers/com.apple.geod/Data/tmp"}, {.minAgeDays = 7}));
        // DiagnosticReports is a root of its own and also a child of Library/Logs. Excluding the
        // name keeps the folder from being offered as a whole besides the reports in it.
        r.push_back(
            rule("userLogs", "Benutzer-Logs", "Protokolldateien und Absturzberichte.", true,
                 {"Library/Logs", "Library/Logs/DiagnosticReports", "Library/Containers/*/Data/Library/Logs"},
                 {.excludedNames = {"DiagnosticReports"}}));
        // Builds can run without the Xcode app, through xcodebuild, so both are named. The app
        // entry pairs the bundle identifier with a readable name.
        r.push_back(rule("xcodeDerivedData", "Xcode DerivedData",
                         "Build-Zwischenstände von Xcode; Xcode baut sie beim nächsten Build neu.", true,
                         {"Library/Developer/Xcode/DerivedData"},
                         {.requiresClosedApps = {{"com.apple.dt.Xcode", "Xcode"}},
                          .requiresClosedTools = {"xcodebuild"}}));
        r.push_back(rule("xcodeDeviceLogs", "Xcode iOS-Geräteprotokolle",
                         "Von iPhones und iPads übernommene Protokolle.", true,
                         {"Library/Developer/Xcode/iOS Device Logs"}));
        // Archives cannot be recreated like a cache, hence the age limit of 180 days and no
        // preselection.
        r.push_back(
            rule("xcodeArchives", "Xcode-Archive",
                 "Alte Release-Archive. Ohne sie lassen sich Absturzberichte dieser Versionen nicht mehr "
                 "symbolisieren.",
                 false, {"Library/Developer/Xcode/Archives"}, {.minAgeDays = 180}));
        r.push_back(rule("simulatorCaches", "Simulator-Caches", "Zwischenspeicher der iOS-Simulatoren.", true,
                         {"Library/Developer/CoreSimulator/Caches"},
                         {.requiresClosedApps = {{"com.apple.iphonesimulator", "Simulator"}},
                          .requiresClosedTools = {"simctl"}}));
        // The Gradle daemon runs as a java process, so looking for "gradle" alone would miss it.
        r.push_back(rule("gradleCaches", "Gradle-Caches",
                         "Heruntergeladene Abhängigkeiten und Build-Caches von Gradle.", false,
                         {".gradle/caches"}, {.requiresClosedTools = {"java", "gradle"}}));
        r.push_back(rule("spotifyCache", "Spotify-Cache", "Zwischengespeicherte Musik von Spotify.", true,
                         {"Library/Application Support/Spotify/PersistentCache/Storage"}));
        r.push_back(rule("adobeMediaCache", "Adobe-Medien-Cache",
                         "Medien-Cache von Premiere Pro, After Effects und anderen Adobe-Programmen.", true,
                         {"Library/Application Support/Adobe/Common/Media Cache Files",
                          "Library/Application Support/Adobe/Common/Media Cache"}));
        return r;
    }();
    return table;
}

// Returns a fresh copy on each call, which the caller may change without touching the shared
// tables. The rules come in the order of the list below: developer, extra, this file's table,
// system, installers.
std::vector<JunkRule> JunkCatalog::cleanupRules() {
    std::vector<JunkRule> rules;
    // The loop keeps pointers, so each table is copied once, into the result, and not a second
    // time into the list.
    for (const auto* part : {&DeveloperCatalog::rules(), &ExtraJunkCatalog::rules(), &systemJunk(),
                             &SystemJunkCatalog::rules(), &InstallerCatalog::rules()})
        rules.insert(rules.end(), part->begin(), part->end());
    return rules;
}

} // namespace kestrane
