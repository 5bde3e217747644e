#pragma once

#include "engine/foundation/PathsInUse.h"
#include "engine/foundation/ScanCategory.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrane {

// The AI-tool leftovers finder: what AI coding tools left in the home folder, the per-user
// temporary root and the per-user cache folder that no running tool needs any more. Nothing is
// offered from age alone: each family asks the activity snapshot which sessions are live, which
// tools run and which paths are held open. A plain value built for one question and dropped.
struct AIToolsFinder {
    using Date = std::chrono::system_clock::time_point;

    // How one AI tool is recognised among the running processes.
    struct Tool {
        std::set<std::string> names;
        std::vector<std::string> pathParts;
    };

    // The text shown beside an item, and whether the entry holds the tool's working knowledge
    // (memory, plans, tasks) rather than mere history.
    struct Note {
        std::string text;
        bool knowledge = false;
    };

    // What the user's processes and AI-tool sessions are doing at one moment.
    struct Activity {
        // One running process as the process table shows it.
        struct Process {
            std::int32_t pid = 0;
            std::optional<std::string> path; // the executable; absent when it cannot be read
            std::string name;                // own: the kernel's command name; other: the file name
            std::optional<Date> start;       // own processes only
            bool isOwn = false; // runs with the real user of this process as its user (never process 1)
            std::optional<std::vector<std::string>> arguments; // own processes only
            std::vector<std::string> openPaths;                // working folder first, then open files
            // An own process whose working folder or open files could not be read (one that is
            // not dumpable hides them even from its own user): what it holds is unknown.
            bool openPathsUnknown = false;
            // It runs no program at all (a kernel thread): it holds no file of the user.
            bool kernelThread = false;

            // The names under which the Claude executable runs its own search tools.
            static const std::set<std::string>& searchTools();
        };

        std::set<std::string> liveSessionIDs;
        std::optional<Date> oldestClaudeStart;
        bool sessionsReadable = false;
        bool processesKnown = false;
        std::set<std::string> runningExecutables;
        std::set<std::string> pathlessNames;
        std::set<std::string> commands;
        bool unknownInterpreter = false;
        std::set<std::string> runningBundleIDs;
        std::set<std::string> unidentifiedExecutables;
        std::set<std::string> liveWorkingFolders;
        // Working folders and open files of the user's own processes, as the system reports them.
        std::set<std::string> openPaths;
        // An own process that may be one of the tools, or an interpreter running one, hides its
        // files: anything may be open. One that is none of them holds none of the tools' folders.
        bool openPathsUnknown = false;

        static const std::set<std::string>& interpreters();

        // The process table of this machine; nothing when it cannot be listed.
        static std::optional<std::vector<Process>> runningProcesses();
        static std::optional<std::vector<Process>>
        runningProcesses(const std::filesystem::path& processFolder);
        // What this machine's processes use below the home.
        static Activity live(const std::filesystem::path& home);
        // What the given process table uses below the home; nothing is known without a table.
        static Activity of(const std::filesystem::path& home,
                           const std::optional<std::vector<Process>>& processes);

        // Bundle identifiers of the .app bundles on the executables' paths (nested ones too),
        // and the file names of executables inside an .app folder without any identifier.
        struct Bundles {
            std::vector<std::string> identified;
            std::set<std::string> unidentified;
        };
        static Bundles appBundles(const std::vector<std::string>& executables);
        // Argument 0, the options right after it and the first argument that is no option.
        static std::vector<std::string> command(const std::vector<std::string>& arguments);
        // The folder path with every UTF-16 code unit that is no ASCII letter or digit as "-".
        static std::string projectName(std::string_view folder);
        // Every path the user's other processes use (executables, absolute arguments, open
        // paths; duplicates kept), and the own processes that hide their open files (kernel
        // threads left out). Absent when the table cannot be read, so that the caller treats
        // everything as used. Other users' processes (and process 1, see runningProcesses) never
        // count, readable or not.
        static std::optional<PathsInUse> pathsInUse();
        static std::optional<PathsInUse> pathsInUse(const std::optional<std::vector<Process>>& processes,
                                                    std::int32_t ownPid);
        // Whether a process may be one of the tools (by its program, command name or command
        // words) or an interpreter that may run one; never one that runs no program.
        static bool mayBeTool(const Process& process);

        bool worksIn(std::string_view project) const;
        bool runs(const Tool& tool) const;
        // Whether an own process holds the item or anything below it open (always, when the
        // open files of a process that may be a tool are unknown).
        bool isOpen(const std::filesystem::path& below) const;
    };

    static constexpr std::string_view categoryID = "aiTools";
    static const std::string& title();
    static const std::string& detail();
    static constexpr std::chrono::seconds minimumIdle{86400};

    static const Tool& codex();
    static const Tool& opencode();
    static const Tool& gemini();
    static const Tool& cursorAgent();
    static const std::vector<std::pair<std::string, const Tool*>>& toolFolders();
    static const std::vector<std::string>& sessionFileFolders();
    static const std::vector<std::string>& cachePaths();
    static const std::vector<std::pair<std::string, std::string>>& macCacheEntries();

    // Kept in canonical form by the code that builds the finder.
    std::filesystem::path home = {};
    std::optional<std::filesystem::path> macCacheFolder = {};
    std::filesystem::path claudeTempRoot = {};
    Activity activity = {};
    Date now = {};

    // The moment before which session data counts as idle.
    Date cutoff() const;

    // Every URL the finder offers now, family after family.
    std::vector<std::filesystem::path> candidates() const;
    ScanCategory scan() const;
    // The canonical paths of every candidate now.
    std::set<std::string> offeredPaths() const;
    // Computes the offered paths once and answers from them; holds no reference to the finder.
    std::function<bool(const std::filesystem::path&)> offeredNow() const;

    std::vector<std::filesystem::path> sessionFolders() const;
    std::vector<std::filesystem::path> staleVersions() const;
    std::vector<std::filesystem::path> sessionFiles() const;
    std::vector<std::filesystem::path> caches() const;
    std::vector<std::filesystem::path> toolCaches() const;
    std::vector<std::filesystem::path> geminiEntries() const;
    std::vector<std::filesystem::path> staleCursorVersions() const;
    std::vector<std::filesystem::path> macCaches() const;

    bool isFreeEntry(const std::filesystem::path& url) const;
    static std::vector<std::filesystem::path> subfolders(const std::filesystem::path& folder);
    // The newest change in a tree, the folder included; nothing when any entry cannot be read.
    static std::optional<Date> newestChange(const std::filesystem::path& folder);
    std::optional<Note> note(const std::filesystem::path& url) const;
    static std::optional<Note> geminiNote(const std::string& name);

    // A version number: the dot-separated parts as integers; absent when any part is no integer.
    static std::optional<std::vector<std::int64_t>> versionNumber(std::string_view text);
    // The version of a cursor-agent folder name "<version>-<hex build>".
    static std::optional<std::vector<std::int64_t>> cursorVersion(std::string_view name);
};

} // namespace kestrane
