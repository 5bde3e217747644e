/*
 * Measures a fixed list of system folders and returns them, together with three parts that are not
 * measured by a folder walk, sorted by size. The full read function calls measure for each folder
 * and takes the snapshot count and purgeable bytes from the callables it is given; the shorter
 * overload supplies those. A part without a size is still listed, so the reader sees that it
 * exists. StartupDisk::freeSpace stands apart from this path.
 */
#include "engine/storage/SystemData.h"

#include "engine/foundation/FolderReader.h"
#include "engine/foundation/SizeSum.h"
#include "engine/foundation/ToolProcess.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/maintenance/PurgeableSpace.h"
#include "engine/storage/FolderOpening.h"
#include "platform/Mounts.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrane {

namespace {

struct Measured {
    const char* id;
    const char* title;
    const char* detail;
    // Relative to the root given to read. A leading "/" would make the path join drop that root
    // and measure the running system instead.
    std::vector<const char*> paths;
};

const std::vector<Measured>& measuredParts() {
    static const std::vector<Measured> parts = {
        {"temporary",
         "Temporäre Dateien und Caches",
         "Was macOS und Apps zwischenspeichern. Vieles räumt macOS selbst auf.",
         {"private/var/folders"}},
        {"preboot",
         "Startdateien von macOS",
         "Was der Mac zum Starten braucht, dazu Reste von macOS-Updates. macOS verwaltet das selbst.",
         {"System/Volumes/Preboot"}},
        {"databases",
         "Datenbanken von macOS",
         "Interne Daten von Systemdiensten. macOS verwaltet sie selbst.",
         {"private/var/db"}},
        {"swap",
         "Auslagerungsdateien",
         "Erweitern den Arbeitsspeicher, solange er knapp ist. Ein Neustart leert sie.",
         {"private/var/vm"}},
        {"logs",
         "Protokolle",
         "Aufzeichnungen von macOS und Apps. Ältere findet der Systemmüll.",
         {"private/var/log", "Library/Logs"}},
        {"systemCaches",
         "Caches für alle Benutzer",
         "Zwischenspeicher, die alle Benutzer dieses Macs teilen.",
         {"Library/Caches"}},
    };
    return parts;
}

} // namespace

std::optional<std::int64_t> StartupDisk::freeSpace() {
    const auto volume = Mounts::space("/");
    if (!volume) return std::nullopt;
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // Dividing the limit tests for overflow without causing it, and the zero test guards the
    // division. With 4096-byte blocks, more than 2251799813685247 of them give the largest signed
    // value.
    if (volume->blockSize != 0 && volume->availableBlocks > largest / volume->blockSize)
        return static_cast<std::int64_t>(largest);
    return static_cast<std::int64_t>(volume->availableBlocks * volume->blockSize);
}

SystemData::Measurement SystemData::measure(const std::filesystem::path& folder, std::stop_token stop) {
    struct stat info {};
    // lstat looks at a final link itself, so a link whose target is gone still counts as there.
    // Only ENOENT means absent, which read keeps apart from unreadable.
    if (::lstat(folder.c_str(), &info) != 0 && errno == ENOENT) return {0, false, false};
    if (::access(folder.c_str(), R_OK) != 0) return {0, true};
    Measurement result;
    FolderReader reader(FolderReader::defaultBufferSize, false);
    struct Pending {
        std::string path;
        std::optional<FolderOpening::Identity> identity;
    };
    // An explicit stack replaces recursion, so deep trees do not use up the call stack. Each
    // subfolder carries the identity seen in its parent's listing; the starting folder has none.
    std::vector<Pending> stack{{folder.string(), std::nullopt}};
    while (!stack.empty()) {
        // Checked once per folder, so a listing under way is finished first, and the sum so far is
        // returned.
        if (stop.stop_requested()) break;
        // Moved out before the pop because the callback below pushes onto the same stack, which
        // would leave a reference into it dangling.
        const Pending current = std::move(stack.back());
        stack.pop_back();
        int error = 0;
        const auto opened = FolderOpening::open(current.path, current.identity, &error);
        if (!opened) {
            // These three errors fit a folder that vanished or turned into a file or link after it
            // was listed. That is normal on a running system; others, such as EACCES, mean bytes
            // are missing from the sum.
            if (error != ENOENT && error != ENOTDIR && error != ELOOP) result.isPartial = true;
            continue;
        }
        const bool complete = reader.read(opened->descriptor(), [&](const FolderEntry& entry) {
            if (entry.isUnreadable)
                result.isPartial = true;
            else if (entry.kind == FolderEntry::Kind::file)
                result.size = SizeSum::add(result.size, entry.allocatedSize);
            else if (entry.kind == FolderEntry::Kind::folder)
                stack.push_back({FolderOpening::join(current.path, entry.name), entry.identity()});
        });
        if (!complete) result.isPartial = true;
    }
    return result;
}

std::int64_t SystemData::snapshotCount(std::string_view text) {
    const auto all = UnicodeText::lines(text);
    // Counts matching lines, so a heading or blank line in the tool's output adds nothing.
    return std::count_if(all.begin(), all.end(), [](std::string_view line) {
        return line.find("com.apple.TimeMachine.") != std::string_view::npos;
    });
}

std::optional<std::int64_t> SystemData::localSnapshots(const std::optional<std::filesystem::path>& tmutil,
                                                       std::stop_token stop) {
    // No answer differs from zero: it makes read say that the count cannot be read. A failed run
    // is treated the same way.
    if (!tmutil) return std::nullopt;
    ToolProcess tool(ToolCommand{.executable = *tmutil, .arguments = {"listlocalsnapshots", "/"}}, false,
                     SIGTERM);
    const auto result = tool.run(ToolProcess::Seconds(10), std::move(stop));
    if (!result.succeeded()) return std::nullopt;
    return snapshotCount(result.text());
}

std::vector<SystemDataPart> SystemData::read(const std::filesystem::path& root, std::stop_token stop) {
    return read(
        root, [] { return localSnapshots(std::nullopt); }, [] { return PurgeableSpace::estimate("/"); },
        std::move(stop));
}

std::vector<SystemDataPart> SystemData::read(const std::filesystem::path& root, const CountSource& snapshots,
                                             const ByteSource& purgeable, std::stop_token stop) {
    std::vector<SystemDataPart> parts;
    for (const auto& part : measuredParts()) {
        std::int64_t sum = 0;
        bool partial = false;
        bool there = false;
        for (const char* path : part.paths) {
            const auto measured = measure(root / path, stop);
            sum = SizeSum::add(sum, measured.size);
            partial = partial || measured.isPartial;
            there = there || measured.isThere;
        }
        std::optional<std::int64_t> size = sum;
        // A partial sum under 1,000,000 bytes says too little to show: 400,000 partial gives no
        // size, 400,000 complete is shown, and 5,000,000 partial is shown with its mark. One
        // existing path is enough for a part to count as there.
        if (!there || (partial && sum < 1'000'000)) size.reset();
        parts.push_back({part.id, part.title, part.detail, size, partial});
    }
    // After a stop request the count source is not called, as it may start a tool.
    const auto count = stop.stop_requested() ? std::nullopt : snapshots();
    parts.push_back(
        {"snapshots", "Time-Machine-Schnappschüsse",
         count ? std::to_string(*count) +
                     " lokale Schnappschüsse. macOS löscht sie, sobald es Platz braucht; ihre Größe "
                     "nennt es nicht."
               : "Wie viele es sind, lässt sich hier nicht lesen.",
         std::nullopt, false});
    parts.push_back({"purgeable", "Löschbarer Platz",
                     "Was macOS bei Bedarf selbst freigibt. Unter Wartung lässt es sich sofort freigeben.",
                     purgeable(), false});
    parts.push_back({"spotlight", "Spotlight-Index",
                     "Das Suchverzeichnis des Macs. macOS gibt diesen Ordner für Apps nicht frei.",
                     std::nullopt, false});
    // Unknown sizes count as -1 and so come after a known 0. The stable sort keeps equal parts in
    // the order they were added.
    std::stable_sort(parts.begin(), parts.end(), [](const SystemDataPart& a, const SystemDataPart& b) {
        return a.size.value_or(-1) > b.size.value_or(-1);
    });
    return parts;
}

} // namespace kestrane
