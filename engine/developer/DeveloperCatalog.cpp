/*
 * Holds the fixed table of cleanup rules for developer tool caches and the table of IDE names that
 * one of those rules uses. Each rule goes through a local helper that fills in the fields this
 * table does not vary, so an entry shows only its paths, its default selection and its special
 * conditions. Both tables are built on first use and then handed out by const reference for the
 * rest of the program. Removing a cache that projects depend on directly is left unselected, while
 * plain download caches are mostly preselected.
 */
#include "engine/developer/DeveloperCatalog.h"

#include <utility>

namespace kestrane {

namespace {

using Names = std::set<std::string>;
using Texts = std::vector<std::string>;

// A home rule with every field the developer table leaves neutral.
JunkRule rule(std::string id, std::string title, std::string detail, bool selected, Texts roots,
              JunkRule::Target target, std::optional<int> minAgeDays = std::nullopt, Names excluded = {},
              std::map<std::string, std::string> closedApps = {}, bool skipsAppsInUse = false,
              std::optional<Texts> prefixes = std::nullopt, bool skipsEntriesInUse = false,
              Texts closedTools = {}, Texts programs = {}) {
    // The arguments are positional, so a rule that needs a late parameter has to spell out the
    // defaults before it. Paths are relative to the home folder, as the location is fixed here.
    return JunkRule(std::move(id), std::move(title), std::move(detail), selected, std::move(roots),
                    JunkRule::Location::home, target, minAgeDays, std::nullopt, std::move(excluded),
                    std::move(closedApps), skipsAppsInUse, std::move(prefixes), skipsEntriesInUse,
                    std::move(closedTools), {}, JunkRule::Confirmation{}, std::move(programs));
}

// `children` targets the entries inside each root and can be narrowed by names, prefixes or age;
// `whole` targets the root folder itself.
constexpr auto children = JunkRule::Target::childrenOfRoots;
constexpr auto whole = JunkRule::Target::roots;

} // namespace

const std::map<std::string, std::string>& DeveloperCatalog::jetBrainsIDEs() {
    // Keys are compared byte for byte, so the mixed spelling of the identifiers, such as
    // "WebStorm" next to "pycharm", has to be kept exactly.
    static const std::map<std::string, std::string> table{
        {"com.jetbrains.intellij", "IntelliJ IDEA"},
        {"com.jetbrains.intellij.ce", "IntelliJ IDEA CE"},
        {"com.jetbrains.WebStorm", "WebStorm"},
        {"com.jetbrains.pycharm", "PyCharm"},
        {"com.jetbrains.pycharm.ce", "PyCharm CE"},
        {"com.jetbrains.goland", "GoLand"},
        {"com.jetbrains.CLion", "CLion"},
        {"com.jetbrains.rider", "Rider"},
        {"com.jetbrains.PhpStorm", "PhpStorm"},
        {"com.jetbrains.rubymine", "RubyMine"},
        {"com.jetbrains.datagrip", "DataGrip"},
        {"com.jetbrains.rustrover", "RustRover"},
        {"com.google.android.studio", "Android Studio"},
    };
    return table;
}

const std::vector<JunkRule>& DeveloperCatalog::rules() {
    // The lambda lets the vector be filled step by step and still be const afterwards. It runs
    // once, on the first call, and C++ makes that initialization thread-safe.
    static const std::vector<JunkRule> table = [] {
        std::vector<JunkRule> r;
        // The * stands for the folder of each simulator device. This is the only rule in the table
        // with a minimum age, 7 days.
        r.push_back(rule(
            "simulatorDeviceLogs", "Simulator-Protokolle", "Protokolle der iOS-Simulatoren.", true,
            {"Library/Developer/CoreSimulator/Devices/*/data/Library/Logs", "Library/Logs/CoreSimulator"},
            children, 7));
        r.push_back(rule("swiftPMCache", "Swift-Package-Manager-Cache",
                         "Zwischengespeicherte Paketquellen und Manifeste; SwiftPM lädt sie bei Bedarf neu. "
                         "Konfiguration und Paket-Fingerabdrücke bleiben erhalten.",
                         true, {"Library/Caches/org.swift.swiftpm"}, children));
        r.push_back(rule("cocoaPodsCache", "CocoaPods-Cache",
                         "Heruntergeladene Pods und Spezifikationen; pod install lädt sie neu.", true,
                         {"Library/Caches/CocoaPods"}, children));
        // Names only the _cacache folder, so the rest of .npm stays out of this rule; its _npx
        // folder has a rule of its own further down.
        r.push_back(rule("npmCache", "npm-Cache",
                         "Heruntergeladene Pakete von npm; npm install lädt sie neu.", true,
                         {".npm/_cacache"}, whole));
        r.push_back(rule("yarnCache", "Yarn-Cache",
                         "Heruntergeladene Pakete von Yarn 1; yarn install lädt sie neu.", true,
                         {"Library/Caches/Yarn"}, whole));
        // Not preselected, unlike the Yarn 1 cache: Plug'n'Play projects run straight from these
        // files and would stop working until the next install.
        r.push_back(
            rule("yarnBerryCache", "Globaler Yarn-Cache",
                 "Pakete von Yarn 2 und neuer für alle Projekte. Projekte mit Plug'n'Play laden ihre Pakete "
                 "direkt von hier und laufen erst nach dem nächsten yarn install wieder.",
                 false, {".yarn/berry/cache"}, whole));
        // Removing a hard link frees space only when it was the last one. A 10 MB file that a
        // project still links to frees nothing, so the size of the store can exceed the gain.
        r.push_back(
            rule("pnpmStore", "pnpm-Speicher",
                 "Paketspeicher von pnpm. Projekte nutzen seine Dateien als Klon oder Hardlink, deshalb wird "
                 "nur frei, was kein Projekt mehr nutzt; pnpm lädt Fehlendes neu.",
                 false, {"Library/pnpm/store", "Library/Caches/pnpm"}, whole));
        r.push_back(rule("pipCache", "pip-Cache",
                         "Heruntergeladene Python-Pakete; pip lädt sie bei Bedarf neu.", true,
                         {"Library/Caches/pip"}, whole));
        // The values after `whole` just repeat the defaults to reach closedTools, which receives
        // the compiler and the language server.
        r.push_back(rule("goBuildCache", "Go-Build-Cache",
                         "Zwischenergebnisse des Go-Compilers; der nächste Build legt sie neu an.", true,
                         {"Library/Caches/go-build"}, whole, std::nullopt, {}, {}, false, std::nullopt, false,
                         {"go", "gopls"}));
        // The first root holds the downloaded archives and the second their unpacked sources. With
        // both gone, Cargo has to download again and cannot simply unpack anew.
        r.push_back(
            rule("cargoRegistryCache", "Cargo-Registry-Cache",
                 "Heruntergeladene und entpackte Rust-Crates; Cargo lädt sie beim nächsten Build neu.", true,
                 {".cargo/registry/cache", ".cargo/registry/src"}, whole, std::nullopt, {}, {}, false,
                 std::nullopt, false, {"cargo", "rustc", "rust-analyzer", "clippy-driver"}));
        // The excluded names are the cache's own lock and marker files, which stay in place. Here
        // the tool names go into the last parameter, programs, together with skipsEntriesInUse,
        // and closedTools stays empty.
        r.push_back(
            rule("uvCache", "uv-Cache",
                 "Heruntergeladene Python-Pakete und Builds des Paketmanagers uv; uv lädt sie bei Bedarf "
                 "neu. Projekte behalten ihre Pakete, weil uv sie als eigene Kopie anlegt.",
                 false, {".cache/uv"}, children, std::nullopt, {".lock", "CACHEDIR.TAG", ".gitignore"}, {},
                 false, std::nullopt, true, {}, {"uv", "uvx"}));
        // The prefixes limit the rule to browser folders such as "chromium-1234"; other entries in
        // the folder, like ".links", do not match. "chromium-" does not cover
        // "chromium_headless_shell-", so each variant needs its own prefix.
        r.push_back(
            rule("playwrightBrowsers", "Playwright-Browser",
                 "Browser, die Playwright für automatische Tests herunterlädt. Danach lädt sie der Befehl "
                 "playwright install neu.",
                 false, {"Library/Caches/ms-playwright"}, children, std::nullopt, {}, {}, false,
                 Texts{"chromium-", "chromium_headless_shell-", "chromium_tip_of_tree-", "firefox-",
                       "webkit-", "ffmpeg-", "winldd-"}));
        r.push_back(
            rule("puppeteerBrowsers", "Puppeteer-Browser",
                 "Browser, die Puppeteer für automatische Tests herunterlädt. Danach lädt sie npx puppeteer "
                 "browsers install neu.",
                 false, {".cache/puppeteer"}, children));
        // Uses skipsEntriesInUse like the uv rule. "node" is listed as well because packages
        // started through npx run as node processes.
        r.push_back(
            rule("npxCache", "npx-Cache",
                 "Pakete, die npx für einzelne Befehle heruntergeladen hat; npx lädt sie beim nächsten "
                 "Aufruf neu. Was ein laufendes Programm nutzt, etwa ein MCP-Server, bleibt.",
                 false, {".npm/_npx"}, children, std::nullopt, {}, {}, false, std::nullopt, true, {},
                 {"npm", "npx", "node"}));
        r.push_back(
            rule("nugetCache", "NuGet-Pakete",
                 "Heruntergeladene .NET-Pakete. Projekte nutzen sie direkt aus diesem Ordner, deshalb "
                 "braucht jedes Projekt danach dotnet restore, das sie neu lädt.",
                 false,
                 {".nuget/packages", ".local/share/NuGet/http-cache", ".local/share/NuGet/v3-cache",
                  ".local/share/NuGet/plugins-cache"},
                 whole));
        // The subfolders are listed one by one instead of naming .pub-cache itself, since that
        // folder also holds the globally activated tools, which have to survive.
        r.push_back(rule(
            "pubCache", "Dart- und Flutter-Pakete",
            "Heruntergeladene Pakete von Dart und Flutter. Projekte nutzen sie direkt aus diesem "
            "Ordner, deshalb braucht jedes Projekt danach flutter pub get oder dart pub get. Global "
            "aktivierte Werkzeuge bleiben erhalten.",
            false, {".pub-cache/hosted", ".pub-cache/git", ".pub-cache/hosted-hashes", ".pub-cache/_temp"},
            whole));
        // "java" is listed next to "gradle" because Gradle runs on the Java virtual machine, so
        // its processes usually carry that name.
        r.push_back(
            rule("gradleWrapper", "Gradle-Versionen des Wrappers",
                 "Gradle-Versionen, die der Gradle-Wrapper für Projekte heruntergeladen hat; der nächste "
                 "Build lädt die passende Version neu.",
                 false, {".gradle/wrapper/dists"}, children, std::nullopt, {"CACHEDIR.TAG"}, {}, false,
                 std::nullopt, true, {}, {"gradle", "java"}));
        // The * covers the support folder of each editor built like VS Code, so no list of editors
        // is needed. This is the only rule that sets skipsAppsInUse.
        r.push_back(
            rule("vscodeExtensionDownloads", "Erweiterungs-Downloads von VS Code",
                 "Installationsdateien von Erweiterungen, die VS Code und verwandte Editoren "
                 "zwischenspeichern. Die installierten Erweiterungen bleiben erhalten. Downloads laufender "
                 "Editoren werden übersprungen.",
                 true, {"Library/Application Support/*/CachedExtensionVSIXs"}, children, std::nullopt, {}, {},
                 true));
        // The only rule that fills closedApps; it receives its own copy of the IDE table, so an
        // IDE added there is picked up here too. The "Daemon" folder is excluded by name.
        r.push_back(
            rule("jetBrainsCaches", "JetBrains-Caches",
                 "Indizes und Zwischenspeicher von IntelliJ IDEA, WebStorm, PyCharm und Co. Die IDE baut sie "
                 "beim nächsten Öffnen eines Projekts neu, das dauert bei großen Projekten einige Minuten.",
                 false, {"Library/Caches/JetBrains"}, children, std::nullopt, {"Daemon"}, jetBrainsIDEs()));
        return r;
    }();
    return table;
}

} // namespace kestrane
