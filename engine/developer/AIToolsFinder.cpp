#include "engine/developer/AIToolsFinder.h"

#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/SafetyPolicy.h"
#include "engine/foundation/UnicodeText.h"
#include "platform/HeldFolder.h"
#include "platform/Processes.h"

#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::system_clock;

constexpr std::chrono::seconds sessionQuietTime{86400};

// The newest change of anything in the tree, the folder included; nothing when any entry cannot
// be read, so that an unreadable session is kept.
std::optional<Clock::time_point> newestChange(const fs::path& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return std::nullopt;
    auto newest = Clock::time_point(std::chrono::seconds(info.st_mtim.tv_sec));
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, error), end;
    for (; !error && it != end; it.increment(error)) {
        if (::lstat(it->path().c_str(), &info) != 0) return std::nullopt;
        newest = std::max(newest, Clock::time_point(std::chrono::seconds(info.st_mtim.tv_sec)));
    }
    if (error) return std::nullopt;
    return newest;
}

} // namespace

std::optional<std::vector<AIToolsFinder::Activity::Process>> AIToolsFinder::Activity::runningProcesses() {
    return runningProcesses(Processes::live().folder());
}

std::optional<std::vector<AIToolsFinder::Activity::Process>>
AIToolsFinder::Activity::runningProcesses(const fs::path& processFolder) {
    const Processes table(processFolder);
    const auto pids = table.pids();
    if (!pids) return std::nullopt;
    std::vector<Process> processes;
    for (const std::int32_t pid : *pids) {
        const auto owner = table.owner(pid);
        if (!owner) continue; // ended meanwhile
        Process process;
        if (auto [target, error] = table.executable(pid); error == 0) process.executable = std::move(target);
        process.name = table.commandName(pid).value_or("");
        process.isOwn = *owner == ::getuid();
        if (process.isOwn) {
            process.workingFolder = table.workingFolder(pid);
            if (auto held = table.openFiles(pid); held.paths) process.openFiles = std::move(*held.paths);
        }
        processes.push_back(std::move(process));
    }
    return processes;
}

AIToolsFinder::Activity AIToolsFinder::Activity::live(const fs::path&,
                                                      const std::optional<std::vector<Process>>& processes) {
    Activity activity;
    activity.processesKnown = processes.has_value();
    if (!processes) return activity;
    for (const Process& process : *processes) {
        if (process.executable) activity.runningExecutables.insert(*process.executable);
        if (!process.isOwn) continue;
        if (process.workingFolder) activity.openPaths.insert(*process.workingFolder);
        activity.openPaths.insert(process.openFiles.begin(), process.openFiles.end());
    }
    return activity;
}

bool AIToolsFinder::Activity::runs(std::string_view name) const {
    const std::string wanted = UnicodeText::lower(name);
    for (const std::string& executable : runningExecutables) {
        const std::string file = fs::path(executable).filename().string();
        if (UnicodeText::isValidUtf8(file) && UnicodeText::lower(file).find(wanted) != std::string::npos)
            return true;
    }
    return false;
}

bool AIToolsFinder::Activity::isOpen(const fs::path& below) const {
    const std::string folder = CanonicalPath::of(below);
    for (const std::string& path : openPaths)
        if (path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                               path[folder.size()] == '/'))
            return true;
    return false;
}

std::set<std::string> AIToolsFinder::offeredPaths() const {
    std::set<std::string> offered;
    // Unknown processes, or the tool running now, could mean any run folder is in use.
    if (!activity.processesKnown || activity.runs("claude")) return offered;
    if (!SafetyPolicy::isTrustedTempRoot(claudeTempRoot)) return offered;
    const auto cutoff = now - sessionQuietTime;
    // Listed through held folders: a project or run folder swapped for a link after the listing
    // is not entered.
    const auto top = HeldFolder::open(claudeTempRoot);
    if (!top) return offered;
    for (const std::string& project : top->folderNames()) {
        const auto held = top->child(project);
        if (!held) continue;
        for (const std::string& name : held->folderNames()) {
            const fs::path run = held->path() / name;
            if (!SafetyPolicy::isClaudeSessionFolder({project, name}) || activity.isOpen(run)) continue;
            const auto changed = newestChange(run);
            if (changed && *changed < cutoff) offered.insert(CanonicalPath::of(run));
        }
    }
    return offered;
}

} // namespace kestrane
