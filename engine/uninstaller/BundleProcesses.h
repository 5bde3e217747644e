#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kestrane {

// The engine's one window onto the running processes, read from the kernel's process folder
// (/proc) afresh on every call. "Absent" (nullopt) always means the table or a needed fact could
// not be read; it never stands for "no processes". Every operation may be called from any thread.
struct BundleProcesses {
    // A pid and the full path of its executable.
    struct Listed {
        std::int32_t pid = 0;
        std::string path;
        bool operator==(const Listed&) const = default;
    };

    // An app one of the user's own processes runs from: its executable lies in
    // <bundle>.app/Contents/MacOS/…; identifier and name come from the bundle's Info.plist
    // (the name falls back to the bundle's folder name without ".app").
    struct RunningApp {
        std::filesystem::path bundle;
        std::optional<std::string> bundleID;
        std::string name;
        bool operator==(const RunningApp&) const = default;
    };

    // Process table.
    static std::optional<std::vector<std::int32_t>> allPIDs();
    static std::optional<std::set<std::string>> commandNames();
    static std::optional<std::map<std::int32_t, std::int32_t>> parents();
    // Whether an ancestor of pid (up to 64 generations) is in `ancestors`.
    static bool descends(std::int32_t pid, const std::set<std::int32_t>& ancestors,
                         const std::map<std::int32_t, std::int32_t>& parents);
    static std::optional<std::string> program(std::int32_t pid);
    // Executable paths of all processes whose path can be read (other users' ones included when
    // readable).
    static std::optional<std::vector<std::string>> listedPaths();
    // The user a process runs as (effective), absent when it cannot be read (the process ended).
    static std::optional<uid_t> owner(std::int32_t pid);

    // Bundle membership; only the current user's processes are listed.
    static std::optional<std::vector<Listed>> listed(const std::filesystem::path& bundle);
    // As listed(), an empty list when the table cannot be read.
    static std::vector<Listed> running(const std::filesystem::path& bundle);
    static std::optional<std::vector<std::int32_t>>
    listed(const std::set<std::int32_t>& responsibleTo,
           const std::function<std::optional<std::int32_t>(std::int32_t)>& responsible);
    static bool runs(const std::filesystem::path& bundle, const std::vector<std::string>& paths);
    // As runs(bundle, paths) after dropping the paths about to be stopped that are not among `own`.
    static bool runs(const std::filesystem::path& bundle, const std::vector<std::string>& paths,
                     const std::vector<std::string>& own, const std::set<std::string>& exceptStopped);
    // Whether the executable path lies strictly inside the bundle (letter case ignored, links resolved).
    static bool liesInside(const std::string& path, const std::filesystem::path& bundle);

    // Sends SIGTERM (SIGKILL with force) to one of the user's own processes still running from
    // inside the bundle; false for every refusal and for a failed kill. Never waits.
    static bool askToEnd(std::int32_t pid, const std::filesystem::path& bundle, bool force);

    // The app bundle an executable lies in ("…/X.app/Contents/MacOS/…"); the innermost such bundle.
    static std::optional<std::filesystem::path> appBundle(const std::string& executable);
    // The apps the user's own processes run from, each bundle once, in process order. Absent when
    // the table or the executable of one of the user's own processes cannot be read.
    static std::optional<std::vector<RunningApp>> runningApps();
    // Paths the user's own processes hold open (file descriptors that name a path). Absent when
    // the table or the descriptors of one of the user's own processes cannot be read: unknown open
    // files must count as "in use" for the caller.
    static std::optional<std::vector<std::string>> openFiles();
    // The same for one process; absent when its descriptors cannot be read.
    static std::optional<std::vector<std::string>> openFiles(std::int32_t pid);

    // The same readings over another process folder and user (for tests: a fixture /proc).
    static std::optional<std::vector<RunningApp>> runningApps(const std::filesystem::path& processFolder,
                                                              uid_t user);
    static std::optional<std::vector<std::string>> openFiles(const std::filesystem::path& processFolder,
                                                             uid_t user);

    BundleProcesses() = delete;
};

// The process responsible for another one. Linux has no such notion, so every lookup is absent and
// listed(responsibleTo:) lists only the given pids.
struct Responsibility {
    static std::optional<std::int32_t> pid(std::int32_t responsibleFor);
    Responsibility() = delete;
};

} // namespace kestrane
