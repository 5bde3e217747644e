/*
 * Finds running processes of the bundled app extensions and asks them to terminate. extensions()
 * lists the bundles with executable path and write time, candidate() takes a snapshot of one
 * process, and isStale() or isRunningCopy() judges that snapshot without further reads. end() and
 * endRunning() both work in two passes: they first collect matching ids, then signalled() opens a
 * handle for each and repeats the judgement before terminating. A process whose facts cannot be
 * read is left alone, whereas one whose executable is gone counts as stale.
 */
#include "engine/maintenance/StaleExtensionProcesses.h"

#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/PropertyListFile.h"
#include "platform/EntryName.h"
#include "platform/FileStatus.h"
#include "platform/ProcessHandle.h"
#include "platform/Processes.h"
#include "platform/Trash.h"
#include "platform/UserFolders.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <system_error>
#include <unistd.h>

namespace kestrane {

namespace fs = std::filesystem;
using Self = StaleExtensionProcesses;

namespace {

constexpr std::string_view deletedSuffix = " (deleted)";

// The result points into `extensions`, so that vector must outlive it and stay unchanged.
const Self::Extension* firstMatch(std::string_view name, const std::vector<Self::Extension>& extensions) {
    for (const auto& extension : extensions) {
        if (Self::nameMatches(name, extension.name)) return &extension;
    }
    return nullptr;
}

std::vector<pid_t> signalled(const std::vector<pid_t>& pids, const std::function<bool(pid_t)>& stillDue) {
    std::vector<pid_t> done;
    for (const pid_t pid : pids) {
        const auto handle = ProcessHandle::open(pid);
        if (!handle || !stillDue(pid)) continue;
        // Only delivered signals are recorded. The result can be shorter than `pids` when a
        // process has ended, no longer meets the test or could not be signalled.
        if (handle->terminate()) done.push_back(pid);
    }
    return done;
}

std::vector<pid_t> allPids() {
    const auto pids = Processes::live().pids();
    // An unreadable process list looks like an empty one, so callers end nothing and report no
    // error.
    if (!pids) return {};
    return std::vector<pid_t>(pids->begin(), pids->end());
}

} // namespace

bool Self::nameMatches(std::string_view candidate, std::string_view extension) {
    // A 15-byte name may have been cut by the kernel: "KestraneShareEx" matches
    // "KestraneShareExtension". The shorter "KestraneShare" cannot be a cut name and must match in
    // full.
    return candidate == extension || (candidate.size() >= 15 && extension.starts_with(candidate));
}

Self::Places Self::Places::current(const std::optional<std::string>& bundleIdentifier) {
    Places places;
    const fs::path home = UserFolders::home().value_or("/");
    places.home = CanonicalPath::of(home);
    places.homeTrash = CanonicalPath::of(Trash::homeTrash(home));
    places.uid = ::getuid();
    if (bundleIdentifier) {
        // The closing slash makes the prefix test in isStale() stop at the folder's name, so a
        // sibling such as "Updates2" does not match. Without a bundle identifier that test is
        // skipped.
        places.updateFolder = CanonicalPath::of(UserFolders::cacheHome(home)) + "/" + *bundleIdentifier +
                              "/" + std::string(updateFolderName) + "/";
    }
    places.now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
    return places;
}

std::optional<std::int64_t> Self::writeDate(const fs::path& file) {
    return FileStatus::writeTime(file.c_str());
}

std::vector<Self::Extension> Self::extensions(const fs::path& plugIns) {
    std::vector<fs::path> bundles;
    std::error_code error;
    // The error_code overloads keep a missing or unreadable folder from throwing. An error midway
    // ends the loop, and the bundles gathered so far are still used.
    for (fs::directory_iterator entries(plugIns, error), end; !error && entries != end;
         entries.increment(error)) {
        if (entries->path().extension() == ".appex") bundles.push_back(entries->path());
    }
    // Directory order is unspecified; sorting makes the list, and with it the first match,
    // repeatable.
    std::ranges::sort(bundles);
    std::vector<Extension> found;
    for (const fs::path& bundle : bundles) {
        const auto name =
            PropertyListFile::string((bundle / "Contents/Info.plist").string(), "CFBundleExecutable");
        if (!name || !EntryName::isSingle(*name)) continue;
        const fs::path executable = bundle / "Contents/MacOS" / *name;
        const auto written = writeDate(executable);
        if (!written) continue;
        found.push_back(Extension{*name, CanonicalPath::of(executable), *written});
    }
    return found;
}

std::optional<Self::Candidate> Self::candidate(pid_t pid, const std::vector<Extension>& extensions) {
    // Process 1 is init, and ids of 0 or below address process groups in kill(), so none of them
    // may become a candidate.
    if (pid < 2) return std::nullopt;
    const Processes table = Processes::live();
    auto name = table.commandName(pid);
    if (!name || !firstMatch(*name, extensions)) return std::nullopt;
    const auto ticks = table.startTicks(pid);
    const auto owner = table.owner(pid);
    if (!ticks || !owner) return std::nullopt;
    // At 100 ticks per second a tick lasts 10000000 ns, and a process with start tick 500 gets
    // boot time plus 5.01 s. The lower bound of 1 prevents a division by zero.
    const std::int64_t tick = 1000000000LL / std::max<long>(Processes::clockTicksPerSecond(), 1);
    Candidate found;
    found.name = std::move(*name);
    found.isOwn = *owner == ::getuid();
    // The end of the start's clock tick: a process counts as older than a write only when it
    // surely is, so one started right after an update is never taken for a stale one.
    found.start = Processes::bootTimeNanoseconds() + (static_cast<std::int64_t>(*ticks) + 1) * tick;
    auto [target, error] = table.executable(pid);
    // Returning without a path is how isStale() learns that the executable is gone; other errors
    // prove nothing and drop the process.
    if (error == ENOENT) return found; // gone
    if (error != 0) return std::nullopt;
    // An unlinked executable keeps its old name with a suffix; it is gone once no name is left.
    if (target.ends_with(deletedSuffix) && table.executableLinks(pid) == 0U) return found;
    // The path may still end in the suffix here, if the file really bears that name or another
    // hard link remains; it is then compared as it stands.
    found.path = std::move(target);
    return found;
}

bool Self::isStale(const Candidate& candidate, const std::vector<Extension>& extensions,
                   const Places& places) {
    if (!candidate.isOwn || extensions.empty()) return false;
    const Extension* extension = firstMatch(candidate.name, extensions);
    if (!extension) return false;
    if (!candidate.path) return true;
    const std::string& path = *candidate.path;
    const std::string uid = std::to_string(places.uid);
    if (path.starts_with(places.homeTrash + "/")) return true;
    // These two forms are the Trash folders at the top of other volumes, such as
    // "/media/disk/.Trash-1000/" for user 1000. The slash after the id keeps user 100 from
    // matching that folder.
    if (path.find("/.Trash/" + uid + "/") != std::string::npos) return true;
    if (path.find("/.Trash-" + uid + "/") != std::string::npos) return true;
    if (places.updateFolder && path.starts_with(*places.updateFolder)) return true;
    // Covers an executable rewritten in place. With a write at 200 and now at 300, a start at 150
    // is stale and one at 250 is current. A write time in the future is ignored, since every
    // running process would seem older than it.
    return path == extension->path && extension->written <= places.now &&
           candidate.start < extension->written;
}

bool Self::isRunningCopy(const Candidate& candidate, const std::vector<Extension>& extensions) {
    if (!candidate.isOwn || !candidate.path) return false;
    return std::ranges::any_of(extensions, [&](const Extension& extension) {
        // The path must match as well as the name, so a copy running from a Trash or the staging
        // folder does not count. All extensions are tried, because two long names can share their
        // first 15 bytes.
        return nameMatches(candidate.name, extension.name) && extension.path == *candidate.path;
    });
}

std::vector<pid_t> Self::find(const std::vector<Extension>& extensions, const Places& places) {
    if (extensions.empty()) return {};
    std::vector<pid_t> stale;
    for (const pid_t pid : allPids()) {
        // A process may end between the listing and this read; it then gives no candidate and is
        // passed over.
        const auto found = candidate(pid, extensions);
        if (found && isStale(*found, extensions, places)) stale.push_back(pid);
    }
    return stale;
}

std::vector<pid_t> Self::end(const fs::path& plugIns, const Places& places) {
    const auto listed = extensions(plugIns);
    // Both passes use the same bundle list and the same `places.now`, so only changes in the
    // process itself can alter the second verdict.
    return signalled(find(listed, places), [&](pid_t pid) {
        const auto again = candidate(pid, listed);
        return again && isStale(*again, listed, places);
    });
}

std::vector<pid_t> Self::endRunning(const fs::path& plugIns) {
    const auto listed = extensions(plugIns);
    if (listed.empty()) return {};
    // One predicate serves for collecting and for the recheck under the handle, so both passes
    // apply the same rule.
    const auto isCopy = [&](pid_t pid) {
        const auto found = candidate(pid, listed);
        return found && isRunningCopy(*found, listed);
    };
    std::vector<pid_t> copies;
    for (const pid_t pid : allPids()) {
        if (isCopy(pid)) copies.push_back(pid);
    }
    return signalled(copies, isCopy);
}

} // namespace kestrane
