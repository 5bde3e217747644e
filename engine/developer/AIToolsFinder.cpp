#include "engine/developer/AIToolsFinder.h"

#include "engine/foundation/BoundedFile.h"
#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/FileSizer.h"
#include "engine/foundation/FolderListing.h"
#include "engine/foundation/SafetyPolicy.h"
#include "engine/uninstaller/AppCatalog.h"
#include "engine/uninstaller/LeftoverFinder.h"
#include "platform/HeldFolder.h"
#include "platform/Processes.h"
#include "platform/TextSplit.h"
#include "platform/Uuid.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace kestrane {

namespace fs = std::filesystem;
using Date = AIToolsFinder::Date;
using Activity = AIToolsFinder::Activity;
using Process = AIToolsFinder::Activity::Process;

namespace {

constexpr std::string_view deletedSuffix = " (deleted)";
constexpr std::size_t sessionFileLimit = 1 << 20;

std::optional<struct stat> linkStatus(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return info;
}

Date dateOf(const struct stat& info) {
    const auto since =
        std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
    return Date(std::chrono::duration_cast<Date::duration>(since));
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// The folder below home reached without passing a link at any level; the way to home itself is
// the caller's to trust.
std::optional<HeldFolder> heldBelow(const fs::path& home, const fs::path& folder) {
    const fs::path relative = folder.lexically_relative(home);
    if (relative.empty() || *relative.begin() == "..") return std::nullopt;
    auto top = HeldFolder::open(home);
    if (!top) return std::nullopt;
    if (relative == ".") return top;
    return top->descend(relative);
}

// Whether the entry lies below home with no link on the way down (the entry itself may be one).
bool reachableBelow(const fs::path& home, const fs::path& entry) {
    return heldBelow(home, entry.parent_path()).has_value();
}

// Names of a held folder's entries in listing order; nothing when it cannot be read to its end.
std::optional<std::vector<std::pair<std::string, HeldFolder::Kind>>> entriesOf(const HeldFolder& folder) {
    std::vector<std::pair<std::string, HeldFolder::Kind>> entries;
    if (!folder.list(
            [&](const std::string& name, HeldFolder::Kind kind) { entries.emplace_back(name, kind); }))
        return std::nullopt;
    return entries;
}

bool hasLastComponent(std::string_view path, const std::set<std::string>& names) {
    const auto slash = path.rfind('/');
    return names.contains(std::string(slash == std::string_view::npos ? path : path.substr(slash + 1)));
}

bool matchesTool(std::string_view path, const AIToolsFinder::Tool& tool) {
    if (hasLastComponent(path, tool.names)) return true;
    return std::any_of(tool.pathParts.begin(), tool.pathParts.end(),
                       [&](const std::string& part) { return path.find(part) != std::string_view::npos; });
}

bool isOlder(const std::vector<std::int64_t>& a, const std::vector<std::int64_t>& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

std::optional<Date> processStart(const Processes& table, std::int32_t pid) {
    const auto ticks = table.startTicks(pid);
    const long perSecond = Processes::clockTicksPerSecond();
    if (!ticks || perSecond <= 0) return std::nullopt;
    const std::int64_t boot = Processes::bootTimeNanoseconds();
    const auto sinceBoot =
        std::chrono::nanoseconds(static_cast<std::int64_t>(*ticks) * 1'000'000'000 / perSecond);
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::nanoseconds(boot) + sinceBoot));
}

// The executable's path without the kernel's mark of a deleted file.
std::optional<std::string> executablePath(const Processes& table, std::int32_t pid) {
    auto [target, error] = table.executable(pid);
    if (error != 0 || target.empty()) return std::nullopt;
    if (target.ends_with(deletedSuffix) && table.executableLinks(pid) == 0u)
        target.resize(target.size() - deletedSuffix.size());
    return target;
}

} // namespace

const std::set<std::string>& Process::searchTools() {
    static const std::set<std::string> names{"ugrep", "rg", "bfs"};
    return names;
}

const std::set<std::string>& Activity::interpreters() {
    static const std::set<std::string> names{"node", "bun", "deno"};
    return names;
}

std::optional<std::vector<Process>> Activity::runningProcesses() {
    return runningProcesses(Processes::live().folder());
}

std::optional<std::vector<Process>> Activity::runningProcesses(const fs::path& processFolder) {
    const Processes table(processFolder);
    const auto pids = table.pids();
    if (!pids) return std::nullopt;
    std::vector<Process> processes;
    for (const std::int32_t pid : *pids) {
        const auto owner = table.owner(pid);
        if (!owner) continue; // ended meanwhile
        Process process;
        process.pid = pid;
        process.path = executablePath(table, pid);
        // Process 1 is the system's init, which no user starts. It runs as root, so when this app
        // runs as root too it would count as the user's own; but what it holds is never the
        // user's work, and where it hides its files even from root it would make every path
        // unknown. It is listed like another user's process.
        if (*owner == ::getuid() && pid != 1) {
            process.isOwn = true;
            process.name = table.commandName(pid).value_or("");
            process.start = processStart(table, pid);
            process.arguments = table.arguments(pid);
            auto [folder, folderError] = table.workingFolderLink(pid);
            auto held = table.openFiles(pid);
            // An ended process (or a zombie) holds nothing; any other failure leaves its files unknown.
            const bool ended = folderError == ENOENT || held.gone;
            if (folderError == 0 && !folder.empty()) process.openPaths.push_back(std::move(folder));
            if (held.paths)
                for (std::string& path : *held.paths)
                    if (!path.empty()) process.openPaths.push_back(std::move(path));
            if (!ended && (folderError != 0 || !held.paths)) process.openPathsUnknown = true;
        } else {
            if (!process.path) continue;
            process.name = fs::path(*process.path).filename().string();
        }
        processes.push_back(std::move(process));
    }
    return processes;
}

Activity::Bundles Activity::appBundles(const std::vector<std::string>& executables) {
    std::map<std::string, std::optional<std::string>> table;
    Bundles bundles;
    for (const std::string& executable : executables) {
        std::string prefix;
        bool identified = false;
        for (const std::string_view component :
             TextSplit::pieces(executable, '/', TextSplit::Empty::dropped)) {
            prefix += "/";
            prefix += component;
            if (!component.ends_with(".app")) continue;
            auto found = table.find(prefix);
            if (found == table.end()) {
                // Paths of other programs: nothing on a network mount is touched.
                std::optional<std::string> identifier;
                if (!CanonicalPath::mayWaitOnNetwork(prefix, {}))
                    identifier = AppCatalog::bundleIdentifier(prefix);
                found = table.emplace(prefix, std::move(identifier)).first;
            }
            if (found->second) identified = true;
        }
        if (!identified && executable.find(".app/") != std::string::npos)
            bundles.unidentified.insert(fs::path(executable).filename().string());
    }
    for (const auto& [path, identifier] : table)
        if (identifier) bundles.identified.push_back(*identifier);
    return bundles;
}

std::vector<std::string> Activity::command(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return {};
    std::size_t i = 1;
    while (i < arguments.size() && startsWith(arguments[i], "-"))
        ++i;
    const std::size_t end = std::min(i + 1, arguments.size());
    return {arguments.begin(), arguments.begin() + static_cast<std::ptrdiff_t>(end)};
}

std::string Activity::projectName(std::string_view folder) {
    std::string name;
    for (std::size_t i = 0; i < folder.size();) {
        const auto byte = static_cast<unsigned char>(folder[i]);
        if (std::isalnum(byte) && byte < 0x80) {
            name += static_cast<char>(byte);
            ++i;
            continue;
        }
        // One "-" per UTF-16 code unit: four-byte sequences are two of them.
        std::size_t length = 1;
        if (byte >= 0xF0 && byte < 0xF8)
            length = 4;
        else if (byte >= 0xE0)
            length = 3;
        else if (byte >= 0xC0)
            length = 2;
        bool valid = i + length <= folder.size();
        for (std::size_t k = 1; valid && k < length; ++k)
            valid = (static_cast<unsigned char>(folder[i + k]) & 0xC0) == 0x80;
        if (!valid) length = 1;
        name += length == 4 ? "--" : "-";
        i += length;
    }
    return name;
}

std::optional<std::vector<std::string>> Activity::pathsInUse() {
    return pathsInUse(runningProcesses(), static_cast<std::int32_t>(::getpid()));
}

std::optional<std::vector<std::string>>
Activity::pathsInUse(const std::optional<std::vector<Process>>& processes, std::int32_t ownPid) {
    if (!processes) return std::nullopt;
    std::vector<std::string> paths;
    for (const Process& process : *processes) {
        if (!process.isOwn || process.pid == ownPid) continue;
        // What this process holds is unknown, so anything may be in use.
        if (process.openPathsUnknown) return std::nullopt;
        if (process.path) paths.push_back(*process.path);
        if (process.arguments)
            for (const std::string& argument : *process.arguments)
                if (startsWith(argument, "/")) paths.push_back(argument);
        paths.insert(paths.end(), process.openPaths.begin(), process.openPaths.end());
    }
    return paths;
}

Activity Activity::live(const fs::path& home) {
    return live(home, runningProcesses());
}

Activity Activity::live(const fs::path& home, const std::optional<std::vector<Process>>& processes) {
    Activity activity;
    if (!processes) return activity;
    activity.processesKnown = true;
    activity.sessionsReadable = true;
    std::vector<Date> starts;

    std::vector<std::string> paths;
    for (const Process& process : *processes)
        if (process.path) {
            paths.push_back(*process.path);
            activity.runningExecutables.insert(*process.path);
        }
    Bundles bundles = appBundles(paths);
    activity.runningBundleIDs.insert(bundles.identified.begin(), bundles.identified.end());
    activity.unidentifiedExecutables = std::move(bundles.unidentified);

    for (const Process& process : *processes) {
        if (!process.isOwn) continue;
        if (!process.path && !process.name.empty()) activity.pathlessNames.insert(process.name);
        for (const std::string& word : command(process.arguments.value_or(std::vector<std::string>{})))
            activity.commands.insert(word);
        if (!process.arguments && interpreters().contains(process.name)) activity.unknownInterpreter = true;
        activity.openPaths.insert(process.openPaths.begin(), process.openPaths.end());
        if (process.openPathsUnknown) activity.openPathsUnknown = true;

        const bool claude =
            process.path ? (process.path->find("/.local/share/claude/versions/") != std::string::npos ||
                            fs::path(*process.path).filename() == "claude")
                         : (process.name == "claude" || versionNumber(process.name).has_value());
        if (!claude) continue;
        if (process.arguments && !process.arguments->empty()) {
            const auto& arguments = *process.arguments;
            if (Process::searchTools().contains(fs::path(arguments[0]).filename().string())) continue;
            if (arguments.size() >= 2 && arguments[1] == "--chrome-native-host") continue;
        }
        if (process.start)
            starts.push_back(*process.start);
        else
            activity.sessionsReadable = false;
    }

    const fs::path sessions = home / ".claude/sessions";
    if (const auto status = linkStatus(sessions)) {
        const bool folder = S_ISDIR(status->st_mode);
        std::vector<std::string> names;
        if (!folder || !FolderListing::names(sessions, names)) activity.sessionsReadable = false;
        const Processes table = Processes::live();
        for (const std::string& name : names) {
            const fs::path file = sessions / name;
            if (file.extension() != ".json") continue;
            const auto contents = BoundedFile::read(file, false, sessionFileLimit);
            const auto json = contents.bytes ? nlohmann::json::parse(*contents.bytes, nullptr, false)
                                             : nlohmann::json(nlohmann::json::value_t::discarded);
            if (!json.is_object() || !json.contains("pid") || !json["pid"].is_number() ||
                !json.contains("sessionId") || !json["sessionId"].is_string()) {
                activity.sessionsReadable = false;
                continue;
            }
            const auto& pidValue = json["pid"];
            double pid = pidValue.is_number_integer() ? static_cast<double>(pidValue.get<std::int64_t>())
                                                      : pidValue.get<double>();
            if (!(pid >= std::numeric_limits<std::int32_t>::min() &&
                  pid <= std::numeric_limits<std::int32_t>::max())) {
                activity.sessionsReadable = false;
                continue;
            }
            // Alive when the process exists, whoever it belongs to. Zero and negative ids name process
            // groups, which a signal test reaches, so such a session is never taken for ended.
            if (pid > 0 && !table.owner(static_cast<std::int32_t>(pid))) continue;
            activity.liveSessionIDs.insert(json["sessionId"].get<std::string>());
            if (json.contains("cwd") && json["cwd"].is_string())
                activity.liveWorkingFolders.insert(json["cwd"].get<std::string>());
            else
                activity.sessionsReadable = false;
            if (json.contains("startedAt") && json["startedAt"].is_number()) {
                double started = json["startedAt"].get<double>();
                if (started > 1e12) started /= 1000;
                if (started > 1e11 || started < -1e11)
                    starts.push_back(Date::min());
                else
                    starts.push_back(Date(
                        std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(started))));
            } else {
                starts.push_back(Date::min()); // counts as older than anything
            }
        }
    }
    if (!starts.empty()) activity.oldestClaudeStart = *std::min_element(starts.begin(), starts.end());
    return activity;
}

bool Activity::worksIn(std::string_view project) const {
    for (const std::string& folder : liveWorkingFolders) {
        const std::string name = projectName(folder);
        const std::size_t needed = std::min<std::size_t>(name.size(), 200);
        std::size_t same = 0;
        while (same < name.size() && same < project.size() && name[same] == project[same])
            ++same;
        if (same >= needed) return true;
    }
    return false;
}

bool Activity::runs(const Tool& tool) const {
    if (unknownInterpreter) return true;
    for (const std::string& path : runningExecutables)
        if (matchesTool(path, tool)) return true;
    for (const std::string& word : commands)
        if (matchesTool(word, tool)) return true;
    return std::any_of(tool.names.begin(), tool.names.end(),
                       [&](const std::string& name) { return pathlessNames.contains(name); });
}

bool Activity::isOpen(const fs::path& below) const {
    if (openPathsUnknown) return true;
    const std::string folder = CanonicalPath::of(below);
    for (const std::string& path : openPaths)
        if (path == folder ||
            (path.size() > folder.size() && startsWith(path, folder) && path[folder.size()] == '/'))
            return true;
    return false;
}

// --- The finder ---

const std::string& AIToolsFinder::title() {
    static const std::string text = "KI-Werkzeuge";
    return text;
}

const std::string& AIToolsFinder::detail() {
    static const std::string text =
        "Temporäre Dateien beendeter Claude-Code-Sitzungen, alte Versionen von Claude Code und "
        "cursor-agent, Chats, Pläne und Projektgedächtnis von Gemini CLI (jeder Eintrag einzeln "
        "wählbar) und Caches von KI-Werkzeugen. Was ein laufendes Werkzeug nutzt oder ein Programm "
        "offen hält, bleibt, solange es läuft.";
    return text;
}

const AIToolsFinder::Tool& AIToolsFinder::codex() {
    static const Tool tool{{"codex"}, {"/@openai/codex/"}};
    return tool;
}

const AIToolsFinder::Tool& AIToolsFinder::opencode() {
    static const Tool tool{{"opencode"}, {"/opencode-ai/"}};
    return tool;
}

const AIToolsFinder::Tool& AIToolsFinder::gemini() {
    static const Tool tool{{"gemini"}, {"/@google/gemini-cli/"}};
    return tool;
}

const AIToolsFinder::Tool& AIToolsFinder::cursorAgent() {
    static const Tool tool{{"cursor-agent", "agent"}, {"/.local/share/cursor-agent/"}};
    return tool;
}

const std::vector<std::pair<std::string, const AIToolsFinder::Tool*>>& AIToolsFinder::toolFolders() {
    static const std::vector<std::pair<std::string, const Tool*>> folders{{".codex/tmp", &codex()},
                                                                          {".cache/opencode", &opencode()}};
    return folders;
}

const std::vector<std::string>& AIToolsFinder::sessionFileFolders() {
    static const std::vector<std::string> folders{".claude/shell-snapshots", ".claude/debug"};
    return folders;
}

const std::vector<std::string>& AIToolsFinder::cachePaths() {
    static const std::vector<std::string> paths{
        ".claude/cache",
        ".claude/telemetry",
        ".claude/stats-cache.json",
        ".claude/mcp-needs-auth-cache.json",
        ".claude/plugins/install-counts-cache.json",
        ".codex/cache/codex_apps_server_info",
        ".codex/cache/codex_apps_tools",
        ".local/share/opencode/log",
        ".cache/chrome-devtools-mcp/chrome-profile/component_crx_cache",
        ".cache/chrome-devtools-mcp/chrome-profile/extensions_crx_cache",
        ".cache/chrome-devtools-mcp/chrome-profile/GraphiteDawnCache",
        ".cache/chrome-devtools-mcp/chrome-profile/Default/Cache",
        ".cache/chrome-devtools-mcp/chrome-profile/Default/Code Cache",
        ".cache/chrome-devtools-mcp/chrome-profile/Default/DawnCache",
        ".cache/chrome-devtools-mcp/chrome-profile/Default/GPUCache",
        ".cache/chrome-devtools-mcp/chrome-profile/Default/GraphiteDawnCache",
        ".cache/chrome-devtools-mcp/chrome-profile/Default/GrShaderCache",
        ".cache/chrome-devtools-mcp/chrome-profile/Default/Service Worker/CacheStorage",
        ".gemini/antigravity-browser-profile/component_crx_cache",
        ".gemini/antigravity-browser-profile/extensions_crx_cache",
        ".gemini/antigravity-browser-profile/GraphiteDawnCache",
        ".gemini/antigravity-browser-profile/Default/Cache",
        ".gemini/antigravity-browser-profile/Default/Code Cache",
        ".gemini/antigravity-browser-profile/Default/DawnGraphiteCache",
        ".gemini/antigravity-browser-profile/Default/DawnWebGPUCache",
        ".gemini/antigravity-browser-profile/Default/GPUCache",
        ".gemini/antigravity-browser-profile/Default/Service Worker/CacheStorage",
    };
    return paths;
}

const std::vector<std::pair<std::string, std::string>>& AIToolsFinder::macCacheEntries() {
    static const std::vector<std::pair<std::string, std::string>> entries{
        {"com.anthropic.claudefordesktop", "Claude.app"},
        {"com.anthropic.claudefordesktop.helper", "Claude.app"},
        {"com.openai.codex", "Codex.app"},
        {"com.openai.codex.helper", "Codex.app"},
    };
    return entries;
}

Date AIToolsFinder::cutoff() const {
    const Date start = activity.oldestClaudeStart.value_or(now);
    const Date idle = now - minimumIdle;
    return start <= idle ? start : idle;
}

std::vector<fs::path> AIToolsFinder::candidates() const {
    if (!activity.processesKnown) return {};
    std::vector<fs::path> all;
    for (auto family :
         {&AIToolsFinder::sessionFolders, &AIToolsFinder::staleVersions, &AIToolsFinder::sessionFiles,
          &AIToolsFinder::caches, &AIToolsFinder::toolCaches, &AIToolsFinder::geminiEntries,
          &AIToolsFinder::staleCursorVersions, &AIToolsFinder::macCaches}) {
        auto found = (this->*family)();
        all.insert(all.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
    return all;
}

ScanCategory AIToolsFinder::scan() const {
    std::vector<ScanItem> items;
    for (const fs::path& url : candidates()) {
        const std::int64_t size = FileSizer::allocatedSize(url, home, 0).value_or(0);
        if (size < 1) continue;
        std::optional<Date> modified;
        if (const auto status = linkStatus(url)) modified = dateOf(*status);
        const auto shown = note(url);
        items.emplace_back(url, size, modified, shown ? std::optional(shown->text) : std::nullopt,
                           shown && shown->knowledge);
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const ScanItem& a, const ScanItem& b) { return a.size() > b.size(); });
    return ScanCategory(std::string(categoryID), title(), detail(), false, std::move(items));
}

std::set<std::string> AIToolsFinder::offeredPaths() const {
    std::set<std::string> offered;
    for (const fs::path& url : candidates())
        offered.insert(CanonicalPath::of(url));
    return offered;
}

std::function<bool(const fs::path&)> AIToolsFinder::offeredNow() const {
    return
        [offered = offeredPaths()](const fs::path& url) { return offered.contains(CanonicalPath::of(url)); };
}

std::vector<fs::path> AIToolsFinder::sessionFolders() const {
    std::vector<fs::path> found;
    if (!activity.sessionsReadable || !SafetyPolicy::isTrustedTempRoot(claudeTempRoot)) return found;
    const Date limit = cutoff();
    // Listed through held folders: a project or run folder swapped for a link is not entered.
    const auto top = HeldFolder::open(claudeTempRoot);
    if (!top) return found;
    for (const std::string& project : top->folderNames()) {
        if (activity.worksIn(project)) continue;
        const auto held = top->child(project);
        if (!held) continue;
        for (const std::string& name : held->folderNames()) {
            const fs::path run = held->path() / name;
            if (!startsWith(project, "-") || !Uuid::isText(name) || activity.liveSessionIDs.contains(name) ||
                activity.isOpen(run))
                continue;
            const auto changed = newestChange(run);
            if (changed && *changed < limit) found.push_back(run);
        }
    }
    return found;
}

std::vector<fs::path> AIToolsFinder::sessionFiles() const {
    std::vector<fs::path> found;
    if (!activity.sessionsReadable) return found;
    const Date limit = cutoff();
    for (const std::string& relative : sessionFileFolders()) {
        const auto folder = heldBelow(home, home / relative);
        if (!folder) continue;
        const auto entries = entriesOf(*folder);
        if (!entries) continue;
        for (const auto& [name, kind] : *entries) {
            if (kind != HeldFolder::Kind::file) continue;
            const auto status = folder->status(name);
            if (!status || !S_ISREG(status->st_mode) || !(dateOf(*status) < limit)) continue;
            const fs::path entry = folder->path() / name;
            if (activity.isOpen(entry)) continue;
            if (activity.liveSessionIDs.contains(fs::path(name).stem().string())) continue;
            found.push_back(entry);
        }
    }
    return found;
}

std::vector<fs::path> AIToolsFinder::caches() const {
    std::vector<fs::path> found;
    for (const std::string& relative : cachePaths())
        if (isFreeEntry(home / relative)) found.push_back(home / relative);
    return found;
}

std::vector<fs::path> AIToolsFinder::toolCaches() const {
    std::vector<fs::path> found;
    for (const auto& [relative, tool] : toolFolders())
        if (!activity.runs(*tool) && isFreeEntry(home / relative)) found.push_back(home / relative);
    return found;
}

std::vector<fs::path> AIToolsFinder::geminiEntries() const {
    std::vector<fs::path> found;
    if (activity.runs(gemini())) return found;
    const auto root = heldBelow(home, home / ".gemini/tmp");
    if (!root) return found;
    const auto entries = entriesOf(*root);
    if (!entries) return found;
    for (const auto& [name, kind] : *entries) {
        if (kind != HeldFolder::Kind::folder) {
            if (isFreeEntry(root->path() / name)) found.push_back(root->path() / name);
            continue;
        }
        const auto project = root->child(name);
        if (!project) continue;
        const auto inner = entriesOf(*project);
        if (!inner) continue;
        for (const auto& entry : *inner)
            if (isFreeEntry(project->path() / entry.first)) found.push_back(project->path() / entry.first);
    }
    return found;
}

std::vector<fs::path> AIToolsFinder::macCaches() const {
    std::vector<fs::path> found;
    if (!macCacheFolder || !SafetyPolicy::isTrustedTempRoot(*macCacheFolder)) return found;
    std::set<std::string> names = activity.pathlessNames;
    names.insert(activity.unidentifiedExecutables.begin(), activity.unidentifiedExecutables.end());
    for (const auto& [name, app] : macCacheEntries()) {
        const std::string appName = fs::path(app).stem().string();
        const bool running =
            std::any_of(activity.runningBundleIDs.begin(), activity.runningBundleIDs.end(),
                        [&](const std::string& id) { return LeftoverFinder::belongs(name, id); }) ||
            std::any_of(names.begin(), names.end(), [&](const std::string& shown) {
                return shown == appName || startsWith(shown, appName + " ");
            });
        if (running) continue;
        const fs::path entry = *macCacheFolder / name;
        const auto status = linkStatus(entry);
        if (status && !S_ISLNK(status->st_mode) && !activity.isOpen(entry)) found.push_back(entry);
    }
    return found;
}

std::vector<fs::path> AIToolsFinder::staleVersions() const {
    std::vector<fs::path> found;
    const fs::path bin = home / ".local/bin";
    std::error_code error;
    const fs::path destination = fs::read_symlink(bin / "claude", error);
    if (error) return found;
    const std::string current =
        CanonicalPath::of(destination.is_absolute() ? destination : bin / destination);
    const auto currentVersion = versionNumber(fs::path(current).filename().string());
    if (!currentVersion) return found;
    std::set<std::string> running;
    for (const std::string& path : activity.runningExecutables)
        running.insert(CanonicalPath::of(path));
    const auto versions = heldBelow(home, home / ".local/share/claude/versions");
    if (!versions) return found;
    const auto entries = entriesOf(*versions);
    if (!entries) return found;
    for (const auto& [name, kind] : *entries) {
        const auto status = versions->status(name);
        if (!status || !S_ISREG(status->st_mode) || status->st_nlink != 1) continue;
        const auto version = versionNumber(name);
        if (!version || !isOlder(*version, *currentVersion)) continue;
        const fs::path entry = versions->path() / name;
        const std::string canonical = CanonicalPath::of(entry);
        if (canonical == current || running.contains(canonical)) continue;
        found.push_back(entry);
    }
    return found;
}

std::vector<fs::path> AIToolsFinder::staleCursorVersions() const {
    std::vector<fs::path> found;
    if (activity.runs(cursorAgent())) return found;
    const fs::path versionsPath = home / ".local/share/cursor-agent/versions";
    const std::string versionsCanonical = CanonicalPath::of(versionsPath);
    std::optional<std::vector<std::int64_t>> oldest;
    for (const std::string linkName : {"cursor-agent", "agent"}) {
        const fs::path link = home / ".local/bin" / linkName;
        std::error_code error;
        const fs::path destination = fs::read_symlink(link, error);
        if (error) continue;
        const fs::path target =
            CanonicalPath::of(destination.is_absolute() ? destination : link.parent_path() / destination);
        const fs::path versionFolder = target.parent_path();
        if (versionFolder.parent_path().string() != versionsCanonical) continue;
        const auto version = cursorVersion(versionFolder.filename().string());
        if (version && (!oldest || isOlder(*version, *oldest))) oldest = version;
    }
    if (!oldest) return found;
    const auto versions = heldBelow(home, versionsPath);
    if (!versions) return found;
    for (const std::string& name : versions->folderNames()) {
        const auto version = cursorVersion(name);
        const fs::path folder = versions->path() / name;
        if (version && isOlder(*version, *oldest) && isFreeEntry(folder)) found.push_back(folder);
    }
    return found;
}

bool AIToolsFinder::isFreeEntry(const fs::path& url) const {
    const auto status = linkStatus(url);
    if (!status || S_ISLNK(status->st_mode)) return false;
    // A link on the way down would lead outside the home folder.
    if (url.lexically_relative(home).empty() || !reachableBelow(home, url)) return false;
    return !activity.isOpen(url);
}

std::vector<fs::path> AIToolsFinder::subfolders(const fs::path& folder) {
    std::vector<fs::path> found;
    const auto held = HeldFolder::open(folder);
    if (!held) return found;
    for (const std::string& name : held->folderNames())
        found.push_back(folder / name);
    return found;
}

std::optional<Date> AIToolsFinder::newestChange(const fs::path& folder) {
    const auto own = linkStatus(folder);
    if (!own) return std::nullopt;
    Date newest = dateOf(*own);
    bool readable = true;
    const bool complete = FolderListing::walk(folder, [&](const fs::path& entry, HeldFolder::Kind) {
        const auto status = readable ? linkStatus(entry) : std::nullopt;
        if (!status) return readable = false;
        newest = std::max(newest, dateOf(*status));
        return true;
    });
    if (!complete || !readable) return std::nullopt;
    return newest;
}

std::optional<AIToolsFinder::Note> AIToolsFinder::note(const fs::path& url) const {
    if (url.parent_path().parent_path().lexically_normal() != (home / ".gemini/tmp").lexically_normal())
        return std::nullopt;
    return geminiNote(url.filename().string());
}

std::optional<AIToolsFinder::Note> AIToolsFinder::geminiNote(const std::string& name) {
    static const std::map<std::string, Note> notes{
        {"memory", {"Projektgedächtnis von Gemini CLI", true}},
        {"plans", {"Pläne von Gemini CLI", true}},
        {"checkpoints", {"Checkpoints von Gemini CLI zum Zurücksetzen", true}},
        {"tracker", {"Aufgabenverfolgung von Gemini CLI", true}},
        {"tasks", {"Aufgaben von Gemini CLI", true}},
        {"chats", {"Chats von Gemini CLI", false}},
        {"logs", {"Protokolle von Gemini CLI", false}},
        {"shell_history", {"Shell-Verlauf von Gemini CLI", false}},
    };
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (const auto found = notes.find(lower); found != notes.end()) return found->second;
    if (Uuid::isText(name)) return Note{"Sitzung von Gemini CLI mit Plänen und Aufgaben", true};
    return std::nullopt;
}

std::optional<std::vector<std::int64_t>> AIToolsFinder::versionNumber(std::string_view text) {
    std::vector<std::int64_t> parts;
    for (std::string_view part : TextSplit::pieces(text, '.')) {
        if (!part.empty() && part.front() == '+') {
            part.remove_prefix(1);
            if (!part.empty() && part.front() == '-') return std::nullopt;
        }
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (part.empty() || error != std::errc() || end != part.data() + part.size()) return std::nullopt;
        parts.push_back(value);
    }
    return parts;
}

std::optional<std::vector<std::int64_t>> AIToolsFinder::cursorVersion(std::string_view name) {
    const std::size_t hyphen = name.find('-');
    if (hyphen == std::string_view::npos || hyphen == 0) return std::nullopt;
    const std::string_view hash = name.substr(hyphen + 1);
    if (hash.empty() ||
        !std::all_of(hash.begin(), hash.end(), [](unsigned char c) { return std::isxdigit(c); }))
        return std::nullopt;
    return versionNumber(name.substr(0, hyphen));
}

} // namespace kestrane
