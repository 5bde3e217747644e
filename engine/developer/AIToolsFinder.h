#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// The AI-tool leftovers finder. This first form knows one family: the run folders of the AI
// coding tool below its per-user temporary root ("-<project>/<UUID>"), offered only while the
// process list is known, no process of the tool runs and nothing holds the folder open.
struct AIToolsFinder {
    // What the user's processes are doing at one moment.
    struct Activity {
        // One running process as the process table shows it.
        struct Process {
            std::optional<std::string> executable; // absent when it cannot be read
            std::string name;
            bool isOwn = false; // runs as the real user of this process
            std::optional<std::string> workingFolder;
            std::vector<std::string> openFiles;
        };

        bool processesKnown = false;
        std::set<std::string> runningExecutables;
        // Working folders and open files of the user's own processes, as the system reports them.
        std::set<std::string> openPaths;

        // The process table of this machine (/proc); nothing when it cannot be listed.
        static std::optional<std::vector<Process>> runningProcesses();
        static std::optional<std::vector<Process>>
        runningProcesses(const std::filesystem::path& processFolder);
        static Activity live(const std::filesystem::path& home,
                             const std::optional<std::vector<Process>>& processes);

        // Whether an executable whose file name contains the text (ignoring case) runs.
        bool runs(std::string_view name) const;
        // Whether an open path lies at or below the folder.
        bool isOpen(const std::filesystem::path& below) const;
    };

    std::filesystem::path home = {};
    std::optional<std::filesystem::path> macCacheFolder = {};
    std::filesystem::path claudeTempRoot = {};
    Activity activity = {};
    std::chrono::system_clock::time_point now = {};

    // The canonical paths of every item the finder would offer now.
    std::set<std::string> offeredPaths() const;
};

} // namespace kestrane
