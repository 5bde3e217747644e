// The duplicate finder alone, as the duplicates benchmark measures it beside jdupes -r: a program
// that links the finder and what it needs, and none of the benchmark's own libraries, so its peak
// resident size and processor time are the finder's. Scans below ROOT on a thread of its own, as
// the app does, and writes the groups to standard output as jdupes does: one path a line, a blank
// line after each group.
//
//   duplicate_finder_side HOME ROOT
#include "engine/duplicates/DuplicateFinder.h"

#include <cstdio>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: duplicate_finder_side HOME ROOT\n");
        return 2;
    }
    const std::filesystem::path home = argv[1];
    const std::filesystem::path root = argv[2];
    std::thread([&] {
        for (const auto& group :
             kestrane::DuplicateFinder::scan(home, root, kestrane::DuplicateFinder::defaultMinimumSize)) {
            for (const auto& file : group.files)
                std::printf("%s\n", file.item.url().c_str());
            std::printf("\n");
        }
    }).join();
    return std::fflush(stdout) == 0 ? 0 : 1;
}
