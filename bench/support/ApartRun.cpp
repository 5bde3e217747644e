/*
 * Hands the program to apart_launcher as arguments and reads the measurements back from a
 * ".figures" file beside the output.
 */
#include "bench/support/ApartRun.h"

#include <cstdio>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace kestrane::bench {

std::string besideThisProgram(const std::string& name) {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

ApartRun runApart(const std::vector<std::string>& argv, const std::filesystem::path& output, bool oneCore) {
    const std::filesystem::path figures = output.string() + ".figures";
    const std::string launcher = besideThisProgram("apart_launcher");
    std::vector<std::string> words = {launcher, output.string(), figures.string(), oneCore ? "1" : "0"};
    words.insert(words.end(), argv.begin(), argv.end());
    // These point into the strings of `words`, which must stay unchanged until the spawn.
    std::vector<char*> pointers;
    for (auto& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    // Figures left by an earlier run would pass for this one's. With none written, the reads below
    // fail and `run` keeps its zeros and `exited` false.
    std::remove(figures.c_str());
    ApartRun run;
    pid_t pid = -1;
    if (::posix_spawn(&pid, launcher.c_str(), nullptr, nullptr, pointers.data(), environ) != 0) return run;
    int status = 0;
    ::waitpid(pid, &status, 0);
    int exitedWell = 0;
    std::ifstream(figures) >> run.seconds >> run.cpuSeconds >> run.peakKilobytes >> exitedWell;
    run.exited = exitedWell == 1;
    std::remove(figures.c_str());
    return run;
}

} // namespace kestrane::bench
