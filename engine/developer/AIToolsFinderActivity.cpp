// The AI-tool finder's snapshot of what the user's processes and the tools' sessions do.
#include "engine/developer/AIToolsFinder.h"
#include "engine/foundation/BoundedFile.h"
#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/FolderListing.h"
#include "engine/uninstaller/AppCatalog.h"
#include "platform/Processes.h"
#include "platform/TextSplit.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrane {

namespace fs = std::filesystem;
using Date = AIToolsFinder::Date;
using Activity = AIToolsFinder::Activity;
using Process = AIToolsFinder::Activity::Process;

namespace {

constexpr std::string_view deletedSuffix = " (deleted)";
// The size limit handed to the session file reader, 1,048,576 bytes. A read that yields no bytes
// makes the sessions count as unreadable in of(), rather than as absent.
constexpr std::size_t sessionFileLimit = 1 << 20;

// Compares the text after the last slash, or the whole text when it has none, so both
// "/usr/bin/node" and a bare "node" match the name "node". The match is exact: "node2" does not
// count.
bool hasLastComponent(std::string_view path, const std::set<std::string>& names) {
    const auto slash = path.rfind('/');
    return names.contains(std::string(slash == std::string_view::npos ? path : path.substr(slash + 1)));
}

// A tool is recognised either by its exact file name or by a path part found anywhere in the text.
// The second test catches tools whose executable or script has a general name but sits in a
// telling folder.
bool matchesTool(std::string_view path, const AIToolsFinder::Tool& tool) {
    if (hasLastComponent(path, tool.names)) return true;
    return std::any_of(tool.pathParts.begin(), tool.pathParts.end(),
                       [&](const std::string& part) { return path.find(part) != std::string_view::npos; });
}

// Turns the kernel's start time, counted in clock ticks since boot, into wall-clock time by adding
// it to the boot time. Nothing is returned when the ticks are unknown or the tick rate is not
// positive, which would otherwise divide by zero.
std::optional<Date> processStart(const Processes& table, std::int32_t pid) {
    const auto ticks = table.startTicks(pid);
    const long perSecond = Processes::clockTicksPerSecond();
    if (!ticks || perSecond <= 0) return std::nullopt;
    const std::int64_t boot = Processes::bootTimeNanoseconds();
    // Multiplying before dividing keeps the fraction of a second: 250 ticks at 100 per second give
    // 2,500,000,000 ns, not 2 whole seconds.
    const auto sinceBoot =
        std::chrono::nanoseconds(static_cast<std::int64_t>(*ticks) * 1'000'000'000 / perSecond);
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::nanoseconds(boot) + sinceBoot));
}

// The executable's path without the kernel's mark of a deleted file.
std::optional<std::string> executablePath(const Processes& table, std::int32_t pid) {
    auto [target, error] = table.executable(pid);
    if (error != 0 || target.empty()) return std::nullopt;
    // The suffix is cut only when the file has no links left. A program whose real file name ends
    // in " (deleted)" still has a link and keeps its full name, and so does one whose link count
    // is unknown.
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

// Builds the table that the other functions judge. Own processes are read in full, while others
// get only their path and a name taken from it. Without a pid list the answer is nothing rather
// than an empty table, since an empty one would claim that no process runs.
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
            // The working folder must come first, as the openPaths field promises. Whatever could
            // be read is kept even when the other half fails and the process is marked unknown
            // below.
            if (folderError == 0 && !folder.empty()) process.openPaths.push_back(std::move(folder));
            if (held.paths)
                for (std::string& path : *held.paths)
                    if (!path.empty()) process.openPaths.push_back(std::move(path));
            // Either half failing is enough. For example, a readable working folder with an
            // unreadable list of open files still leaves unknown what the process holds.
            if (!ended && (folderError != 0 || !held.paths)) process.openPathsUnknown = true;
            // A hidden program answers "permission denied"; only a process without one answers
            // that there is none.
            process.kernelThread = !process.path && table.executable(pid).error == ENOENT;
        } else {
            // Another user's process without a readable executable offers nothing to recognise it
            // by and is dropped. An own process without a path stays listed, because its name,
            // arguments or hidden files may still matter.
            if (!process.path) continue;
            process.name = fs::path(*process.path).filename().string();
        }
        processes.push_back(std::move(process));
    }
    return processes;
}

// Walks each executable's path from the root and looks up every component ending in ".app". For
// "/Applications/A.app/Contents/B.app/Contents/MacOS/B" it asks for both "/Applications/A.app" and
// the B.app nested in it.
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
            // Each bundle folder is looked up once per call, however many executables share it. A
            // failed lookup is stored as an empty entry, so it is not repeated either.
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
        // One identified bundle anywhere on the path is enough. The slash in ".app/" requires the
        // executable to lie inside such a folder. A bundle skipped for its network mount has no
        // identifier, so its executables are reported here by file name.
        if (!identified && executable.find(".app/") != std::string::npos)
            bundles.unidentified.insert(fs::path(executable).filename().string());
    }
    for (const auto& [path, identifier] : table)
        if (identifier) bundles.identified.push_back(*identifier);
    return bundles;
}

// Keeps the words that tell which program or script runs and drops the script's own arguments:
// {"node", "--inspect", "/x/cli.js", "run"} becomes the first three.
std::vector<std::string> Activity::command(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return {};
    std::size_t i = 1;
    while (i < arguments.size() && arguments[i].starts_with("-"))
        ++i;
    // The minimum guards the case where options fill the rest of the list: for {"node",
    // "--inspect"} i stops at 2, and i + 1 would reach past the end.
    const std::size_t end = std::min(i + 1, arguments.size());
    return {arguments.begin(), arguments.begin() + static_cast<std::ptrdiff_t>(end)};
}

// Gives the name that worksIn() compares with project folders: "/home/ann/my_app" becomes
// "-home-ann-my-app". Different folders can share a name, since "my_app" and "my-app" come out the
// same.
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
        // Checks that the sequence fits into the text and that its following bytes are
        // continuation bytes. If not, just the first byte is consumed as one "-", and reading
        // resumes at the next byte, so a broken sequence does not swallow the letters after it.
        bool valid = i + length <= folder.size();
        for (std::size_t k = 1; valid && k < length; ++k)
            valid = (static_cast<unsigned char>(folder[i + k]) & 0xC0) == 0x80;
        if (!valid) length = 1;
        // A two-byte "é" gives one "-", while a four-byte emoji, a surrogate pair in UTF-16, gives
        // two.
        name += length == 4 ? "--" : "-";
        i += length;
    }
    return name;
}

std::optional<PathsInUse> Activity::pathsInUse() {
    return pathsInUse(runningProcesses(), static_cast<std::int32_t>(::getpid()));
}

std::optional<PathsInUse> Activity::pathsInUse(const std::optional<std::vector<Process>>& processes,
                                               std::int32_t ownPid) {
    if (!processes) return std::nullopt;
    PathsInUse inUse;
    std::vector<std::string>& paths = inUse.paths;
    for (const Process& process : *processes) {
        // Leaving out ownPid keeps this app's own executable and open folders from counting as use
        // by somebody else.
        if (!process.isOwn || process.pid == ownPid || process.kernelThread) continue;
        if (process.path) paths.push_back(*process.path);
        // Relative arguments are passed over, as they name no place without the folder they refer
        // to.
        if (process.arguments)
            for (const std::string& argument : *process.arguments)
                if (argument.starts_with("/")) paths.push_back(argument);
        paths.insert(paths.end(), process.openPaths.begin(), process.openPaths.end());
        // What it holds is unknown: its program and name tell the readers what it may be using.
        if (process.openPathsUnknown) {
            std::optional<std::string> program = process.path;
            // When the executable cannot be read, an absolute argument 0 stands in for it. A bare
            // one such as "node" is not taken as a path, and then the process name alone is left
            // to go by.
            if (!program && process.arguments && !process.arguments->empty() &&
                process.arguments->front().starts_with("/"))
                program = process.arguments->front();
            inUse.hidden.push_back({std::move(program), process.name});
        }
    }
    return inUse;
}

// Collects the path, the command name and the leading command words, and answers yes as soon as
// one of them fits. Doubt leans towards yes, because of() uses the answer to decide whether hidden
// files make all paths count as open.
bool Activity::mayBeTool(const Process& process) {
    if (process.kernelThread) return false;
    std::vector<std::string> shown;
    if (process.path) shown.push_back(*process.path);
    if (!process.name.empty()) shown.push_back(process.name);
    for (std::string& word : command(process.arguments.value_or(std::vector<std::string>{})))
        shown.push_back(std::move(word));
    // Nothing tells what it runs.
    if (shown.empty()) return true;
    static const std::vector<const Tool*> tools{&codex(), &opencode(), &gemini(), &cursorAgent()};
    return std::any_of(shown.begin(), shown.end(), [](const std::string& text) {
        const std::size_t slash = text.rfind('/');
        const std::string file = slash == std::string::npos ? text : text.substr(slash + 1);
        // A bare version number counts because Claude's executables lie in a versions folder,
        // where the file name, and so possibly the command name, is the version itself.
        if (interpreters().contains(file) || file == "claude" || versionNumber(file) ||
            text.find("/.local/share/claude/versions/") != std::string::npos)
            return true;
        if (std::any_of(tools.begin(), tools.end(),
                        [&](const Tool* tool) { return matchesTool(text, *tool); }))
            return true;
        // The desktop apps of the tools, and their helpers ("Claude Helper").
        return std::any_of(macCacheEntries().begin(), macCacheEntries().end(), [&](const auto& entry) {
            const std::string app = fs::path(entry.second).stem().string();
            // The space after the app name admits "Claude Helper" but not a different program
            // whose name merely starts with the same letters.
            return file == app || file.starts_with(app + " ") ||
                   text.find("/" + entry.second + "/") != std::string::npos;
        });
    });
}

Activity Activity::live(const fs::path& home) {
    return of(home, runningProcesses());
}

// Works in three steps: executables of all listed processes, details of the own ones, then the
// session records. The Claude processes and the session records both feed the list of start times
// that yields oldestClaudeStart.
Activity Activity::of(const fs::path& home, const std::optional<std::vector<Process>>& processes) {
    Activity activity;
    // The default snapshot has processesKnown and sessionsReadable false, so a missing table
    // cannot be mistaken for a quiet machine.
    if (!processes) return activity;
    activity.processesKnown = true;
    // Starts out true and is only ever lowered below: one unreadable record or unknown start time
    // is enough.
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
        // An interpreter with hidden arguments could be running any of the tools, so runs() then
        // answers yes for each of them.
        if (!process.arguments && interpreters().contains(process.name)) activity.unknownInterpreter = true;
        activity.openPaths.insert(process.openPaths.begin(), process.openPaths.end());
        if (process.openPathsUnknown && mayBeTool(process)) activity.openPathsUnknown = true;

        // The path decides when there is one; the command name is consulted only without it. A
        // process renamed "claude" but with another readable executable is therefore not counted.
        const bool claude =
            process.path ? (process.path->find("/.local/share/claude/versions/") != std::string::npos ||
                            fs::path(*process.path).filename() == "claude")
                         : (process.name == "claude" || versionNumber(process.name).has_value());
        if (!claude) continue;
        if (process.arguments && !process.arguments->empty()) {
            const auto& arguments = *process.arguments;
            // The Claude executable also runs under these names as a search helper. That is no
            // session, so its start time must not enter oldestClaudeStart. The browser host below
            // is passed over likewise.
            if (Process::searchTools().contains(fs::path(arguments[0]).filename().string())) continue;
            if (arguments.size() >= 2 && arguments[1] == "--chrome-native-host") continue;
        }
        if (process.start)
            starts.push_back(*process.start);
        else
            activity.sessionsReadable = false;
    }

    const fs::path sessions = home / ".claude/sessions";
    struct stat status {};
    // lstat does not follow links, so a link in place of the folder counts as unreadable instead
    // of being searched. A missing folder just means there are no records.
    if (::lstat(sessions.c_str(), &status) == 0) {
        const bool folder = S_ISDIR(status.st_mode);
        std::vector<std::string> names;
        if (!folder || !FolderListing::names(sessions, names)) activity.sessionsReadable = false;
        // A session's process is judged by the same table as the rest, not by the machine's own.
        std::set<std::int32_t> listed;
        for (const Process& process : *processes)
            listed.insert(process.pid);
        for (const std::string& name : names) {
            const fs::path file = sessions / name;
            if (file.extension() != ".json") continue;
            const auto contents = BoundedFile::read(file, false, sessionFileLimit);
            // Parsing without exceptions turns broken JSON into a discarded value. A file that
            // could not be read gets the same value, so both fail the object test below and are
            // handled alike.
            const auto json = contents.bytes ? nlohmann::json::parse(*contents.bytes, nullptr, false)
                                             : nlohmann::json(nlohmann::json::value_t::discarded);
            if (!json.is_object() || !json.contains("pid") || !json["pid"].is_number() ||
                !json.contains("sessionId") || !json["sessionId"].is_string()) {
                activity.sessionsReadable = false;
                continue;
            }
            const auto& pidValue = json["pid"];
            // The id is held as a double so that its range can be tested before the cast to 32
            // bits. An id such as 4294967297 is refused here instead of reaching a cast that
            // cannot represent it.
            double pid = pidValue.is_number_integer() ? static_cast<double>(pidValue.get<std::int64_t>())
                                                      : pidValue.get<double>();
            if (!(pid >= std::numeric_limits<std::int32_t>::min() &&
                  pid <= std::numeric_limits<std::int32_t>::max())) {
                activity.sessionsReadable = false;
                continue;
            }
            // Alive when the table lists the process, whoever it belongs to. Zero and negative ids
            // name process groups, which a signal test reaches, so such a session is never taken for
            // ended.
            if (pid > 0 && !listed.contains(static_cast<std::int32_t>(pid))) continue;
            activity.liveSessionIDs.insert(json["sessionId"].get<std::string>());
            // The session stays live without a working folder, but worksIn() could not find its
            // project, so the sessions are no longer reported as fully readable.
            if (json.contains("cwd") && json["cwd"].is_string())
                activity.liveWorkingFolders.insert(json["cwd"].get<std::string>());
            else
                activity.sessionsReadable = false;
            if (json.contains("startedAt") && json["startedAt"].is_number()) {
                double started = json["startedAt"].get<double>();
                // Values above 1e12 are taken as milliseconds: 1700000000000 becomes 1700000000
                // seconds. Smaller ones are read as seconds already.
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
    // A Date::min() entry wins this minimum, so one session of unknown age makes the oldest start
    // earlier than any real date. With no starts at all the field stays absent.
    if (!starts.empty()) activity.oldestClaudeStart = *std::min_element(starts.begin(), starts.end());
    return activity;
}

// Asks whether a live session's folder name is a prefix of the project name. A session in
// "/home/ann/app" thus also covers "-home-ann-app-lib", and even "-home-ann-app2", while one in a
// subfolder does not cover its parent's project.
bool Activity::worksIn(std::string_view project) const {
    for (const std::string& folder : liveWorkingFolders) {
        const std::string name = projectName(folder);
        // At most the first 200 bytes have to agree, so a longer folder name still matches a
        // project name that was cut or altered after that point. An empty folder needs nothing and
        // matches every project.
        const std::size_t needed = std::min<std::size_t>(name.size(), 200);
        std::size_t same = 0;
        while (same < name.size() && same < project.size() && name[same] == project[same])
            ++same;
        if (same >= needed) return true;
    }
    return false;
}

// Executables of other users count here too, whereas command words and pathless names come from
// own processes alone. The pathless names are compared whole, without the path parts.
bool Activity::runs(const Tool& tool) const {
    if (unknownInterpreter) return true;
    for (const std::string& path : runningExecutables)
        if (matchesTool(path, tool)) return true;
    for (const std::string& word : commands)
        if (matchesTool(word, tool)) return true;
    return std::any_of(tool.names.begin(), tool.names.end(),
                       [&](const std::string& name) { return pathlessNames.contains(name); });
}

// Compares canonical text with the paths the system reported. The slash test keeps neighbours
// apart: an open "/a/bc" does not make "/a/b" open, but "/a/b/c" does.
bool Activity::isOpen(const fs::path& below) const {
    if (openPathsUnknown) return true;
    const std::string folder = CanonicalPath::of(below);
    for (const std::string& path : openPaths)
        if (path == folder ||
            (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/'))
            return true;
    return false;
}

} // namespace kestrane
