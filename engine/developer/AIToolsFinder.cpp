/*
 * Collects leftovers of AI tools that no running process is seen to use and presents them as one
 * scan category. candidates() joins the results of several families, each with its own test for
 * what is still needed. scan() adds size, date and note to those paths, while offeredPaths()
 * reduces the same list to canonical paths for a later membership test. The families share home,
 * now and the activity snapshot, so their answers are only as fresh as that snapshot. Nothing is
 * deleted here, and what cannot be read is left out.
 */
#include "engine/developer/AIToolsFinder.h"

#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/FileSizer.h"
#include "engine/foundation/FolderListing.h"
#include "engine/foundation/SafetyPolicy.h"
#include "engine/uninstaller/LeftoverFinder.h"
#include "platform/HeldFolder.h"
#include "platform/TextSplit.h"
#include "platform/Uuid.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <sys/stat.h>
#include <system_error>

namespace kestrane {

namespace fs = std::filesystem;
using Date = AIToolsFinder::Date;

namespace {

// Uses lstat, so a link is described itself and not its target; the callers rely on this to
// recognise links. A missing entry and an unreadable one both give nothing.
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

// The folder below home reached without passing a link at any level; the way to home itself is
// the caller's to trust.
std::optional<HeldFolder> heldBelow(const fs::path& home, const fs::path& folder) {
    // The comparison is purely textual. With home /Users/x, the folder /Users/y becomes ../y and
    // is refused, while home itself becomes "." and is returned without descending.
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

// Compares number by number, so 1.9 is older than 1.10, and 1.2 is older than 1.2.1 because it is
// a prefix. Equal versions are not older than each other.
bool isOlder(const std::vector<std::int64_t>& a, const std::vector<std::int64_t>& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

} // namespace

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
    // The pointers stay valid because each tool is a function-local static that lives until the
    // program ends.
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

// Pairs an entry of the cache folder with the app that owns it. macCaches() compares the entry
// name with running bundle identifiers and the app name without its extension with process names.
const std::vector<std::pair<std::string, std::string>>& AIToolsFinder::macCacheEntries() {
    static const std::vector<std::pair<std::string, std::string>> entries{
        {"com.anthropic.claudefordesktop", "Claude.app"},
        {"com.anthropic.claudefordesktop.helper", "Claude.app"},
        {"com.openai.codex", "Codex.app"},
        {"com.openai.codex.helper", "Codex.app"},
    };
    return entries;
}

// The earlier of two moments: the start of the oldest Claude process and now minus the idle time.
// With one hour of idle time at 12:00, a start at 09:00 gives 09:00 and a start at 11:30 gives
// 11:00. Without a Claude process the idle time alone decides.
Date AIToolsFinder::cutoff() const {
    const Date start = activity.oldestClaudeStart.value_or(now);
    const Date idle = now - minimumIdle;
    return start <= idle ? start : idle;
}

std::vector<fs::path> AIToolsFinder::candidates() const {
    // Without a process list, no family could tell a used entry from an abandoned one, so nothing
    // is offered at all.
    if (!activity.processesKnown) return {};
    std::vector<fs::path> all;
    // The order of the families is visible in the result: scan() sorts stably, so entries of equal
    // size stay in this order.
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
        // An entry whose size cannot be determined counts as zero and is dropped on the next line
        // together with empty ones, as removing it would show no gain.
        const std::int64_t size = FileSizer::allocatedSize(url, home, 0).value_or(0);
        if (size < 1) continue;
        std::optional<Date> modified;
        if (const auto status = linkStatus(url)) modified = dateOf(*status);
        const auto shown = note(url);
        // Without a note the knowledge flag is false; only the Gemini CLI entries that
        // geminiNote() recognises can set it.
        items.emplace_back(url, size, modified, shown ? std::optional(shown->text) : std::nullopt,
                           shown && shown->knowledge);
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const ScanItem& a, const ScanItem& b) { return a.size() > b.size(); });
    return ScanCategory(std::string(categoryID), title(), detail(), false, std::move(items));
}

std::set<std::string> AIToolsFinder::offeredPaths() const {
    // Canonical paths make two spellings of the same place equal; offeredNow() converts its
    // argument in the same way before looking it up.
    std::set<std::string> offered;
    for (const fs::path& url : candidates())
        offered.insert(CanonicalPath::of(url));
    return offered;
}

std::function<bool(const fs::path&)> AIToolsFinder::offeredNow() const {
    // The set is computed once, when offeredNow() is called, and moves into the closure. The
    // predicate thus answers from that moment however late it is asked, and it does not need the
    // finder to stay alive.
    return
        [offered = offeredPaths()](const fs::path& url) { return offered.contains(CanonicalPath::of(url)); };
}

std::vector<fs::path> AIToolsFinder::sessionFolders() const {
    std::vector<fs::path> found;
    // If the sessions cannot be read, the list of live session IDs proves nothing, so no folder
    // may be judged abandoned.
    if (!activity.sessionsReadable || !SafetyPolicy::isTrustedTempRoot(claudeTempRoot)) return found;
    const Date limit = cutoff();
    // Listed through held folders: a project or run folder swapped for a link is not entered.
    const auto top = HeldFolder::open(claudeTempRoot);
    if (!top) return found;
    for (const std::string& project : top->folderNames()) {
        // One process working in a project keeps all run folders of that project, even those with
        // old session IDs.
        if (activity.worksIn(project)) continue;
        const auto held = top->child(project);
        if (!held) continue;
        for (const std::string& name : held->folderNames()) {
            const fs::path run = held->path() / name;
            // Only the layout of a project folder starting with a hyphen and a run folder named by
            // a UUID is accepted; other content of the temp root is left alone.
            if (!project.starts_with("-") || !Uuid::isText(name) || activity.liveSessionIDs.contains(name) ||
                activity.isOpen(run))
                continue;
            // The whole tree counts, not just the run folder, because writing to a nested file
            // leaves the folder's own date unchanged. An unknown date keeps the folder, and so
            // does one exactly at the limit.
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
            // The type is checked again through the held folder, since the entry may have been
            // replaced after the listing. A file dated exactly at the limit stays.
            if (!status || !S_ISREG(status->st_mode) || !(dateOf(*status) < limit)) continue;
            const fs::path entry = folder->path() / name;
            if (activity.isOpen(entry)) continue;
            // The name without its last extension is taken as the session ID, so abc.txt is kept
            // while session abc is live.
            if (activity.liveSessionIDs.contains(fs::path(name).stem().string())) continue;
            found.push_back(entry);
        }
    }
    return found;
}

std::vector<fs::path> AIToolsFinder::caches() const {
    std::vector<fs::path> found;
    // These paths are offered whether or not their tool runs; only an open file or a link holds
    // them back. Paths absent on this Mac fail isFreeEntry() and drop out.
    for (const std::string& relative : cachePaths())
        if (isFreeEntry(home / relative)) found.push_back(home / relative);
    return found;
}

std::vector<fs::path> AIToolsFinder::toolCaches() const {
    std::vector<fs::path> found;
    // Stricter than caches(): a running tool keeps its folder even when it has no file open there
    // at the moment.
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
    // Folders directly below the root are never offered themselves. Their entries are offered one
    // by one, so the user can drop the chats of a project and keep its memory. Files at the top
    // level are offered directly.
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
    // Both sets hold processes that could not be tied to a bundle identifier with certainty, so
    // they are compared by name instead.
    std::set<std::string> names = activity.pathlessNames;
    names.insert(activity.unidentifiedExecutables.begin(), activity.unidentifiedExecutables.end());
    for (const auto& [name, app] : macCacheEntries()) {
        const std::string appName = fs::path(app).stem().string();
        const bool running =
            std::any_of(activity.runningBundleIDs.begin(), activity.runningBundleIDs.end(),
                        [&](const std::string& id) { return LeftoverFinder::belongs(name, id); }) ||
            std::any_of(names.begin(), names.end(), [&](const std::string& shown) {
                // The space keeps the match at a word boundary: "Claude Helper" counts as Claude,
                // "Claudette" does not.
                return shown == appName || shown.starts_with(appName + " ");
            });
        if (running) continue;
        const fs::path entry = *macCacheFolder / name;
        // isFreeEntry() accepts only places below home, and this folder may lie elsewhere, so the
        // tests for existence, links and open files are made here.
        const auto status = linkStatus(entry);
        if (status && !S_ISLNK(status->st_mode) && !activity.isOpen(entry)) found.push_back(entry);
    }
    return found;
}

std::vector<fs::path> AIToolsFinder::staleVersions() const {
    std::vector<fs::path> found;
    const fs::path bin = home / ".local/bin";
    std::error_code error;
    // The link names the installed version. If it is missing or is not a link, there is nothing to
    // compare with and no version is offered.
    const fs::path destination = fs::read_symlink(bin / "claude", error);
    if (error) return found;
    // A relative link destination counts from the folder that holds the link, not from the working
    // directory.
    const std::string current =
        CanonicalPath::of(destination.is_absolute() ? destination : bin / destination);
    const auto currentVersion = versionNumber(fs::path(current).filename().string());
    if (!currentVersion) return found;
    std::set<std::string> running;
    // Canonical on both sides, so a process started through a link still protects the file it
    // runs.
    for (const std::string& path : activity.runningExecutables)
        running.insert(CanonicalPath::of(path));
    const auto versions = heldBelow(home, home / ".local/share/claude/versions");
    if (!versions) return found;
    const auto entries = entriesOf(*versions);
    if (!entries) return found;
    for (const auto& [name, kind] : *entries) {
        const auto status = versions->status(name);
        // A file with further hard links is passed over, since removing one name frees no space
        // while another remains.
        if (!status || !S_ISREG(status->st_mode) || status->st_nlink != 1) continue;
        const auto version = versionNumber(name);
        // Only strictly older versions go. With 2.1.9 installed, 2.0.14 is offered, while 2.1.10
        // stays, as it may be an update not yet linked.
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
    // Two links may point to different versions, and the older one sets the limit so that both
    // survive. With links to 2025.09.18 and 2025.10.02, a folder of 2025.09.01 is offered, but one
    // of 2025.09.20 is not.
    std::optional<std::vector<std::int64_t>> oldest;
    for (const std::string linkName : {"cursor-agent", "agent"}) {
        const fs::path link = home / ".local/bin" / linkName;
        std::error_code error;
        const fs::path destination = fs::read_symlink(link, error);
        if (error) continue;
        const fs::path target =
            CanonicalPath::of(destination.is_absolute() ? destination : link.parent_path() / destination);
        const fs::path versionFolder = target.parent_path();
        // Accepts only a target directly inside a version folder of this installation; a link
        // leading elsewhere says nothing about these versions.
        if (versionFolder.parent_path().string() != versionsCanonical) continue;
        const auto version = cursorVersion(versionFolder.filename().string());
        if (version && (!oldest || isOlder(*version, *oldest))) oldest = version;
    }
    // With no usable link the version in use is unknown, so all folders stay.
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

// True only for an existing entry that is no link, lies below home without a link on the way and
// is not held open. Any failure along the way answers false, which keeps the entry from being
// offered.
bool AIToolsFinder::isFreeEntry(const fs::path& url) const {
    const auto status = linkStatus(url);
    if (!status || S_ISLNK(status->st_mode)) return false;
    // A link on the way down would lead outside the home folder.
    if (url.lexically_relative(home).empty() || !reachableBelow(home, url)) return false;
    return !activity.isOpen(url);
}

// A folder that cannot be opened gives the same empty list as one without subfolders.
std::vector<fs::path> AIToolsFinder::subfolders(const fs::path& folder) {
    std::vector<fs::path> found;
    const auto held = HeldFolder::open(folder);
    if (!held) return found;
    for (const std::string& name : held->folderNames())
        found.push_back(folder / name);
    return found;
}

// The latest modification date of the folder and everything below it, or nothing if any part could
// not be read. A partial answer could look older than the truth and make a folder in use seem
// abandoned.
std::optional<Date> AIToolsFinder::newestChange(const fs::path& folder) {
    const auto own = linkStatus(folder);
    if (!own) return std::nullopt;
    Date newest = dateOf(*own);
    bool readable = true;
    const bool complete = FolderListing::walk(folder, [&](const fs::path& entry, HeldFolder::Kind) {
        // After the first failure readable stays false, so no further entry is examined and the
        // result is nothing, whatever walk() itself reports.
        const auto status = readable ? linkStatus(entry) : std::nullopt;
        if (!status) return readable = false;
        newest = std::max(newest, dateOf(*status));
        return true;
    });
    if (!complete || !readable) return std::nullopt;
    return newest;
}

std::optional<AIToolsFinder::Note> AIToolsFinder::note(const fs::path& url) const {
    // Notes apply exactly two levels below the root: .gemini/tmp/project/chats is looked up,
    // .gemini/tmp/chats is not.
    if (url.parent_path().parent_path().lexically_normal() != (home / ".gemini/tmp").lexically_normal())
        return std::nullopt;
    return geminiNote(url.filename().string());
}

std::optional<AIToolsFinder::Note> AIToolsFinder::geminiNote(const std::string& name) {
    // The flag marks content the user may want to keep, such as memory and plans, as opposed to
    // chats and logs; scan() passes it on to the item.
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
    // The fixed names are matched in lower case, so "Plans" finds the entry for plans. The UUID
    // test below gets the name as it was.
    if (const auto found = notes.find(lower); found != notes.end()) return found->second;
    if (Uuid::isText(name)) return Note{"Sitzung von Gemini CLI mit Plänen und Aufgaben", true};
    return std::nullopt;
}

// Splits at dots and demands that each piece is a whole number: "2.1.14" gives 2, 1, 14, while
// "2.1.0-beta" gives nothing because characters remain after the 0. A number too large for 64 bits
// also gives nothing.
std::optional<std::vector<std::int64_t>> AIToolsFinder::versionNumber(std::string_view text) {
    std::vector<std::int64_t> parts;
    for (std::string_view part : TextSplit::pieces(text, '.')) {
        // from_chars does not accept a plus sign, so one is removed here; the check after it stops
        // "+-5" from passing as -5.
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

// Expects a version, a hyphen and a hexadecimal rest: "2025.09.18-7ae68" gives 2025, 9, 18.
// "2025.09.18-rc1" gives nothing, since r is no hexadecimal digit, and a second hyphen fails in
// the same way. The hexadecimal part plays no role in the order, so two builds of one date count
// as equally old.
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
