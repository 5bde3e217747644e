// The developer clean-up's two reads of the machine next to the standard tools, in one run:
//   1. the build-folder walk over a generated home of at least 200,000 files, next to find with the
//      same prunes (the Library and media folders, hidden entries, node_modules, output folders);
//      the category with sizes next to find -printf '%b' with those prunes but into the output
//      folders, each file's allocated blocks printed;
//   2. the AI-tool activity snapshot (the process table with every own process's arguments,
//      working folder and open files), next to lsof -u <user> -Fn.
//
//   developer_bench [--home DIR] [--projects N] [--repeat N] [--remove]
//
// The home is generated once and reused when it exists. Run it in a release build without
// sanitizers.
#include "bench/support/ChildRun.h"
#include "bench/support/CommandLine.h"
#include "engine/developer/AIToolsFinder.h"
#include "engine/junk/BuildFoldersFinder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using kestrane::BuildFoldersFinder;
namespace bench = kestrane::bench;

namespace {

std::size_t written = 0;

// A small file dated `days` days back.
void file(const fs::path& path, int days) {
    std::ofstream(path) << std::string(100 + (written % 7) * 300, 'x');
    const timespec at{::time(nullptr) - days * 86400L, 0};
    const timespec times[2] = {at, at};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    ++written;
}

void files(const fs::path& folder, std::size_t count, int days, const char* suffix) {
    fs::create_directories(folder);
    for (std::size_t i = 0; i < count; ++i)
        file(folder / ("f" + std::to_string(i) + suffix), days);
}

// Projects half of them idle for 200 days, each with sources and compiled output; documents;
// caches and hidden folders the walk passes over.
void generate(const fs::path& home, std::size_t projects) {
    for (std::size_t p = 0; p < projects; ++p) {
        const fs::path project = home / "code" / ("p" + std::to_string(p));
        const int days = p % 2 == 0 ? 200 : 1;
        fs::create_directories(project);
        file(project / "Cargo.toml", days);
        files(project / "src", 40, days, ".rs");
        files(project / "target/debug", 40, days, ".o");
    }
    for (std::size_t d = 0; d < 100; ++d)
        files(home / "Documents" / ("d" + std::to_string(d)), 200, 30, ".txt");
    for (std::size_t c = 0; c < 20; ++c)
        files(home / "Library/Caches" / ("com.example.app" + std::to_string(c)), 1000, 30, ".cache");
    files(home / ".config/tool", 1000, 30, ".json");
}

// With `sized`, the output folders are walked too and every file's allocated blocks printed (what
// the category with sizes reads beside the walk); otherwise they are pruned and the project
// markers printed.
bench::Run findWithTheSamePrunes(const fs::path& home, bool sized = false) {
    std::vector<std::string> arguments{"find", home.string(), "("};
    const auto prune = [&](const std::string& test, const std::string& value) {
        if (arguments.back() != "(") arguments.push_back("-o");
        arguments.push_back(test);
        arguments.push_back(value);
    };
    for (const char* folder : {"Library", "Music", "Movies"})
        prune("-path", (home / folder).string());
    prune("-name", ".?*");
    prune("-name", "node_modules");
    if (!sized)
        for (const std::string& name : BuildFoldersFinder::outputNames())
            prune("-name", name);
    // The lines find printed, counted as what they stand for.
    const auto counted = [&](const char* what) {
        bench::Run run = bench::tool(arguments);
        run.output = std::to_string(std::count(run.output.begin(), run.output.end(), '\n')) + what;
        return run;
    };
    if (sized) {
        arguments.insert(arguments.end(), {")", "-prune", "-o", "-type", "f", "-printf", "%b\n"});
        return counted(" files sized");
    }
    arguments.insert(arguments.end(), {")", "-prune", "-o", "-type", "f", "("});
    bool first = true;
    for (const std::string& name : BuildFoldersFinder::markerNames()) {
        if (!first) arguments.push_back("-o");
        first = false;
        arguments.insert(arguments.end(), {"-name", name});
    }
    arguments.insert(arguments.end(), {")", "-print"});
    return counted(" project files");
}

} // namespace

int main(int argc, char** argv) {
    fs::path home = "/tmp/kestrane-developer-bench/home";
    std::size_t projects = 2000;
    int repeat = 5;
    bool remove = false;
    kestrane::bench::CommandLine("developer_bench [--home DIR] [--projects N] [--repeat N] [--remove]")
        .path("--home", home)
        .number("--projects", projects)
        .number("--repeat", repeat, 1)
        .flag("--remove", remove)
        .parse(argc, argv);
    if (!fs::exists(home)) {
        generate(home, projects);
        std::printf("generated %zu files in %s\n", written, home.c_str());
    }

    std::printf("\nBuild folders (median of %d rounds, load average %s):\n", repeat,
                bench::loadAverage().c_str());
    const auto finderRun = [&](int days, bool sized) {
        return [&home, days, sized] {
            return bench::inChild([&] {
                const BuildFoldersFinder finder(home, std::chrono::system_clock::now(), days);
                if (sized) return std::to_string(finder.scan().items.size()) + " items, sized";
                return std::to_string(finder.idleOutputFolders().size()) + " idle output folders";
            });
        };
    };
    // With an age limit no project reaches, each project's check stops at its first file: about
    // the walk alone, without the full look at the idle projects.
    const auto runs = bench::rounds(
        repeat, {[&] { return findWithTheSamePrunes(home); }, finderRun(36500, false), finderRun(90, false),
                 finderRun(90, true), [&] { return findWithTheSamePrunes(home, true); }});
    bench::medianRow("find, same prunes", runs[0], runs[0]);
    bench::medianRow("walk, every project fresh", runs[1], runs[0]);
    bench::medianRow("idle output folders", runs[2], runs[0]);
    bench::medianRow("find -printf '%b', same prunes", runs[4], runs[4]);
    bench::medianRow("category with sizes", runs[3], runs[4]);
    std::printf("load average after: %s\n", bench::loadAverage().c_str());

    const passwd* user = ::getpwuid(::getuid());
    const std::string name = user ? user->pw_name : std::to_string(::getuid());
    std::printf("\nActivity snapshot of user %s (best of %d):\n", name.c_str(), repeat);
    if (bench::installed("lsof")) {
        const bench::Run lsof = bench::best(repeat, [&] {
            bench::Run run = bench::tool({"lsof", "-u", name, "-Fn"});
            std::size_t paths = 0;
            for (std::size_t at = 0; at < run.output.size();) {
                paths += run.output[at] == 'n';
                const auto end = run.output.find('\n', at);
                at = end == std::string::npos ? run.output.size() : end + 1;
            }
            run.output = std::to_string(paths) + " names";
            return run;
        });
        const bench::Run snapshot = bench::best(repeat, [&] {
            return bench::inChild([&] {
                const auto activity = kestrane::AIToolsFinder::Activity::live(home);
                return std::to_string(activity.openPaths.size()) + " distinct open paths";
            });
        });
        bench::row(("lsof -u " + name + " -Fn").c_str(), lsof, lsof);
        bench::row("activity snapshot", snapshot, lsof);
    } else {
        std::printf("  lsof is not installed\n");
    }
    if (remove) fs::remove_all(home);
    return 0;
}
