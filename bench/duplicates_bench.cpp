// Times, in one run over one generated tree and warm, the duplicate finder against jdupes -r,
// rmlint, fdupes -r and sha256sum over just the files the finder must read in full (those that
// share a length and their first 64 KiB with another file), and the similar-photo fingerprints of
// generated 12-megapixel JPEGs against findimagedupes and vipsthumbnail --size 256 alone.
//
//   duplicates_bench [--tree DIR] [--megabytes N] [--photos N] [--repeat N]
//
// The file tree (N MB, 2,200 by default: originals of a few equal lengths, copies, copies that
// differ in the last byte, hard links) and the photos (200 by default) are generated once and
// reused while their marker files match. Goals: duplicates faster than fdupes and within 1.2x of
// that sha256sum; photos faster than findimagedupes and within 1.5x of vipsthumbnail. Run it in a
// release build.
#include "bench/support/ChildRun.h"
#include "engine/duplicates/DuplicateFinder.h"
#include "engine/duplicates/SimilarPhotoFinder.h"
#include "tests/engine/duplicates/ImageFixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace kestrane;
using namespace kestrane::bench;

namespace {

struct Options {
    fs::path tree = "/tmp/kestrane-duplicates-bench";
    long megabytes = 2200;
    int photos = 200;
    int repeat = 2;
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--tree") o.tree = argv[i + 1];
        if (flag == "--megabytes") o.megabytes = std::atol(argv[i + 1]);
        if (flag == "--photos") o.photos = std::atoi(argv[i + 1]);
        if (flag == "--repeat") o.repeat = std::atoi(argv[i + 1]);
    }
    return o;
}

bool upToDate(const fs::path& marker, const std::string& stamp) {
    std::string existing;
    if (std::ifstream in(marker); in) std::getline(in, existing);
    return existing == stamp;
}

void writeAll(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Originals in eight lengths from 1 to 15 MB, so many files share a length. Of every four
// originals, one gets a copy, one a copy whose last byte differs, one a copy whose first byte
// differs, one a hard link; small files of repeated lengths fill the rest.
void generateFiles(const Options& o, const fs::path& root) {
    const fs::path marker = o.tree / ".files";
    const std::string stamp = std::to_string(o.megabytes);
    if (upToDate(marker, stamp)) return;
    fs::remove_all(root);
    std::printf("generating %ld MB of files below %s\n", o.megabytes, root.c_str());
    std::mt19937_64 random(7);
    const long lengths[] = {1'000'000, 2'000'000, 3'000'000,  5'000'000,
                            7'000'000, 9'000'000, 12'000'000, 15'000'000};
    long written = 0;
    for (int i = 0; written < o.megabytes * 1'000'000; ++i) {
        std::string bytes(static_cast<std::size_t>(lengths[i % 8]), '\0');
        for (std::size_t k = 0; k + 8 <= bytes.size(); k += 8) {
            const std::uint64_t word = random();
            std::memcpy(bytes.data() + k, &word, 8);
        }
        const fs::path original = root / ("set" + std::to_string(i % 17)) / ("original" + std::to_string(i));
        writeAll(original, bytes);
        written += static_cast<long>(bytes.size());
        const fs::path other = root / ("set" + std::to_string((i + 5) % 17)) / ("other" + std::to_string(i));
        switch (i % 4) {
        case 0:
            writeAll(other, bytes);
            break;
        case 1:
            bytes.back() = static_cast<char>(bytes.back() + 1);
            writeAll(other, bytes);
            break;
        case 2:
            bytes.front() = static_cast<char>(bytes.front() + 1);
            writeAll(other, bytes);
            break;
        default:
            fs::create_directories(other.parent_path());
            fs::create_hard_link(original, other);
            continue;
        }
        written += static_cast<long>(bytes.size());
    }
    for (int i = 0; i < 5000; ++i)
        writeAll(root / "small" / std::to_string(i % 50) / std::to_string(i),
                 std::string(static_cast<std::size_t>(2000 + i % 300), static_cast<char>('a' + i % 13)));
    std::ofstream(marker) << stamp << "\n";
}

void generatePhotos(const Options& o, const fs::path& root) {
    const fs::path marker = o.tree / ".photos";
    const std::string stamp = std::to_string(o.photos);
    if (upToDate(marker, stamp)) return;
    fs::remove_all(root);
    std::printf("generating %d photos of 4000 x 3000 below %s\n", o.photos, root.c_str());
    for (int i = 0; i < o.photos; ++i)
        testing::writeFile(root / ("photo" + std::to_string(i) + ".jpg"),
                           testing::jpeg({4000, 3000, i % 40, false, 0}, 80 + i % 15));
    std::ofstream(marker) << stamp << "\n";
}

// The files the finder must hash in full: those sharing a length and their first 64 KiB.
std::vector<std::string> fullyHashed(const fs::path& root) {
    std::map<std::uintmax_t, std::vector<fs::path>> byLength;
    std::map<std::pair<ino_t, dev_t>, bool> seen;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) != 0 ||
            !seen.emplace(std::pair{info.st_ino, info.st_dev}, true).second)
            continue;
        byLength[entry.file_size()].push_back(entry.path());
    }
    std::vector<std::string> files;
    for (const auto& [length, list] : byLength) {
        if (list.size() < 2) continue;
        std::map<std::string, std::vector<fs::path>> byStart;
        for (const auto& file : list)
            if (const auto digest = DuplicateFinder::sha256(file, DuplicateFinder::partialLength))
                byStart[*digest].push_back(file);
        for (const auto& [digest, same] : byStart)
            if (same.size() > 1)
                for (const auto& file : same)
                    files.push_back(file.string());
    }
    return files;
}

} // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    const fs::path home = o.tree / "home";
    const fs::path files = home / "Files";
    const fs::path photos = home / "Photos";
    generateFiles(o, files);
    generatePhotos(o, photos);

    const Run ours = best(o.repeat, [&] {
        return inChild([&] {
            const auto groups = DuplicateFinder::scan(home, files, DuplicateFinder::defaultMinimumSize);
            std::size_t members = 0;
            for (const auto& group : groups)
                members += group.files.size();
            return std::to_string(groups.size()) + " groups, " + std::to_string(members) + " files";
        });
    });
    // The list goes through xargs: one shell command naming every file would pass the kernel's
    // limit for a single argument.
    const fs::path list = o.tree / "hashed-in-full";
    std::size_t listed = 0;
    {
        std::ofstream out(list);
        for (const auto& file : fullyHashed(files)) {
            out << file << "\n";
            ++listed;
        }
    }
    const Run floor = best(o.repeat, [&] {
        return tool({"xargs", "-a", list.string(), "-d", "\\n", "sha256sum"});
    });
    std::printf("\nduplicates over %s (%zu files hashed in full by sha256sum)\n", files.c_str(), listed);
    row("DuplicateFinder::scan", ours, floor);
    row("sha256sum (files hashed in full)", floor, floor);
    Run fdupes;
    if (installed("jdupes"))
        row("jdupes -r", best(o.repeat, [&] { return tool({"jdupes", "-r", "-m", files}); }), floor);
    if (installed("rmlint"))
        row("rmlint",
            best(o.repeat,
                 [&] {
                     return tool({"rmlint", "-o", "summary", "-T", "df", files});
                 }),
            floor);
    if (installed("fdupes")) {
        fdupes = best(o.repeat, [&] { return tool({"fdupes", "-r", "-m", files}); });
        row("fdupes -r", fdupes, floor);
    }

    const Run fingerprints = best(o.repeat, [&] {
        return inChild([&] {
            return std::to_string(SimilarPhotoFinder::scan(home, photos).size()) + " groups of look-alikes";
        });
    });
    const fs::path thumbnails = o.tree / "thumbnails";
    fs::create_directories(thumbnails);
    std::vector<std::string> vipsthumbnail = {"vipsthumbnail", "--size", "256", "-o",
                                              (thumbnails / "%s.jpg").string()};
    fs::create_directories(photos);
    for (const auto& entry : fs::directory_iterator(photos))
        vipsthumbnail.push_back(entry.path().string());
    const Run thumbs = best(o.repeat, [&] { return tool(vipsthumbnail); });
    std::printf("\nfingerprints of %d photos of 12 megapixels\n", o.photos);
    row("SimilarPhotoFinder::scan", fingerprints, thumbs);
    row("vipsthumbnail --size 256", thumbs, thumbs);
    Run findimagedupes;
    if (installed("findimagedupes")) {
        findimagedupes = best(1, [&] { return tool({"findimagedupes", "-R", photos}); });
        row("findimagedupes -R", findimagedupes, thumbs);
    }

    std::printf("\nduplicates / sha256sum floor: %.2f (goal <= 1.2)", ours.seconds / floor.seconds);
    if (fdupes.seconds > 0)
        std::printf("   duplicates / fdupes: %.2f (goal < 1)", ours.seconds / fdupes.seconds);
    std::printf("\nphotos / vipsthumbnail: %.2f (goal <= 1.5)", fingerprints.seconds / thumbs.seconds);
    if (findimagedupes.seconds > 0)
        std::printf("   photos / findimagedupes: %.2f (goal < 1)",
                    fingerprints.seconds / findimagedupes.seconds);
    std::printf("\n");
    return 0;
}
