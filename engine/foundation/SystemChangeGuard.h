#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kestrane {

// The one decision whether a command may run in this process. A test process (TestProcess)
// never runs commands that change the real system: commands a runner marks as system-changing
// (maintenance commands, privileged shell text), administrator prompts, `docker … prune`, and
// `rm` of anything not below the system's temporary folder. Shell text given to a shell with
// "-c" is judged command by command. Every other tool runs, so tests can start ordinary tools
// and the suite's own programs over fixture folders.
class SystemChangeGuard {
public:
    // True when the run must be refused: this is a test process and the command changes the system.
    static bool refuses(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                        bool markedSystemChanging, const std::filesystem::path& workingDirectory = {});

    // Whether the command changes the system, regardless of the kind of process. Relative
    // paths in its arguments count from `workingDirectory` (empty: this process's).
    static bool changesSystem(const std::filesystem::path& executable,
                              const std::vector<std::string>& arguments, bool markedSystemChanging,
                              const std::filesystem::path& workingDirectory = {});

    // The text every refused run answers.
    static const std::string& refusalMessage();
};

} // namespace kestrane
