// The full leftover search with sizes for many apps over a large Library, each app's search
// listing the folders itself and then all of them over one shared snapshot of the folders, next
// to what a plain `find -maxdepth 2 -iname '*<id>*'` plus `du -sB1` of its finds costs for the
// same apps.
//
//   leftover_bench [folder] [apps] [entries]     (defaults: a temporary folder, 300, 20000)

#include "bench/support/ChildRun.h"
#include "bench/support/CommandLine.h"
#include "bench/support/GeneratedApps.h"
#include "engine/uninstaller/AppCatalog.h"
#include "engine/uninstaller/LeftoverFinder.h"
#include "engine/uninstaller/LeftoverSnapshot.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace kestrane;

namespace {

// Collects the raw standard output of a shell command. When the pipe can't be opened the result is
// empty, and the command's exit status is not passed on.
std::string run(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        // A read of zero bytes ends the loop. The count n matters because the buffer holds no
        // terminating null.
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, n);
        ::pclose(pipe);
    }
    return output;
}

double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

} // namespace

int main(int argc, char** argv) {
    fs::path root = fs::temp_directory_path() / "kestrane-leftover-bench";
    int apps = 300;
    int entries = 20000;
    bench::CommandLine(
        "leftover_bench [FOLDER [APPS [ENTRIES]]]   (defaults: a temporary folder, 300, 20000)")
        .positional(root)
        .positional(apps, 1)
        .positional(entries, 0)
        .parse(argc, argv);
    // A folder that already has home/Library is reused as it stands, so the apps and entries
    // arguments shape the tree only when it is first made. Give another folder to measure other
    // counts.
    if (!fs::exists(root / "home/Library")) bench::GeneratedApps::generate(root, apps, entries);

    LeftoverFinder finder(root / "home", root / "system", std::vector<fs::path>{root / "Applications"}, {},
                          {});
    // Bundles for which the catalog returns nothing are skipped, so the printed number of apps is
    // the number searched, not the argument.
    std::vector<InstalledApp> installed;
    for (const fs::path& bundle : AppCatalog::appBundles(root / "Applications"))
        if (auto one = AppCatalog::app(bundle, false, root / "home")) installed.push_back(*one);
    std::set<std::string> ids;
    for (const InstalledApp& one : installed)
        ids.insert(one.bundleID);

    // The sizes are asked for inside the timed loop, because the find command it is compared with
    // pays for du as well.
    auto started = std::chrono::steady_clock::now();
    std::size_t found = 0;
    std::int64_t bytes = 0;
    for (const InstalledApp& one : installed)
        for (const Leftover& leftover : finder.leftovers(one, ids)) {
            ++found;
            bytes += leftover.item.size();
        }
    const double search = seconds(std::chrono::steady_clock::now() - started);

    // The clock restarts before the snapshot is taken, so the shared time includes it: 0.2 s of
    // taking and 0.3 s of searching print as 0.5 s.
    started = std::chrono::steady_clock::now();
    const LeftoverSnapshot snapshot = LeftoverSnapshot::take(finder);
    const double taking = seconds(std::chrono::steady_clock::now() - started);
    std::size_t sharedFound = 0;
    std::int64_t sharedBytes = 0;
    for (const InstalledApp& one : installed)
        for (const Leftover& leftover : finder.leftovers(one, ids, {}, {}, {}, &snapshot)) {
            ++sharedFound;
            sharedBytes += leftover.item.size();
        }
    const double shared = seconds(std::chrono::steady_clock::now() - started);

    started = std::chrono::steady_clock::now();
    std::size_t plainFound = 0;
    const std::string library = bench::shellQuoted((root / "home/Library").string());
    for (const InstalledApp& one : installed) {
        // The quotes keep the shell from expanding the asterisks, so find receives the pattern
        // itself. The closing plus hands many paths to one du instead of starting one for each.
        const std::string command = "find " + library + " -maxdepth 2 -iname " +
                                    bench::shellQuoted("*" + one.bundleID + "*") + " -exec du -sB1 {} +";
        const std::string output = run(command);
        // With -s du prints one line per path, so each newline counts as one find.
        for (char c : output)
            plainFound += c == '\n';
    }
    const double plain = seconds(std::chrono::steady_clock::now() - started);

    std::printf("apps %zu, Library entries %d\n", installed.size(), entries);
    std::printf("leftover search with sizes: %.3f s (%zu finds, %lld bytes)\n", search, found,
                static_cast<long long>(bytes));
    // Only the totals of finds and bytes are compared, not the individual leftovers.
    std::printf("over one snapshot (%zu folders, taken in %.3f s): %.3f s (%zu finds, %lld bytes%s)\n",
                snapshot.folderCount(), taking, shared, sharedFound, static_cast<long long>(sharedBytes),
                sharedFound == found && sharedBytes == bytes ? "" : "; DIFFERENT from each app's own search");
    std::printf("find -maxdepth 2 -iname + du -sB1: %.3f s (%zu finds)\n", plain, plainFound);
    // Below 1 means faster than find with du: 0.5 s against 2 s prints 0.25. A plain time of zero
    // prints 0 instead of dividing by it.
    std::printf("ratio: %.2f each app's own search, %.2f over one snapshot\n",
                plain > 0 ? search / plain : 0.0, plain > 0 ? shared / plain : 0.0);
    return 0;
}
