/*
 * Answers questions about running processes from the process table: which run from inside a
 * bundle, which app bundles are running and which files are held open; it can also signal a
 * process to end. Nothing is kept between calls, so an identifier from an earlier answer may
 * belong to another process by the time it is used. Most queries return nullopt when the processes
 * cannot be listed, which callers must not confuse with an empty answer. Whether a program belongs
 * to a bundle is decided by InsideTest, on lowered canonical paths.
 */
#include "engine/uninstaller/BundleProcesses.h"

#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/PropertyListFile.h"
#include "engine/foundation/UnicodeText.h"
#include "platform/Processes.h"

#include <algorithm>
#include <csignal>
#include <unistd.h>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

// Invalid byte sequences become U+FFFD, as the process names are shown and compared as text.
std::string utf8WithReplacement(const std::string& bytes) {
    if (UnicodeText::isValidUtf8(bytes)) return bytes;
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        // The high bits of the lead byte give the sequence length: 0xC3 shifted right by five is
        // 6, so two bytes. A continuation byte such as 0x80 fits no pattern and gives 0, meaning
        // it cannot start a character.
        const std::size_t length = lead < 0x80           ? 1
                                   : (lead >> 5) == 0x6  ? 2
                                   : (lead >> 4) == 0xE  ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 0;
        // A sequence cut off at the end of the text fails the length check and is replaced byte by
        // byte.
        if (length > 0 && i + length <= bytes.size() &&
            UnicodeText::isValidUtf8(std::string_view(bytes).substr(i, length))) {
            out.append(bytes, i, length);
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            // Advancing a single byte lets a valid character right after the bad byte survive:
            // "a", 0xFF, "b" becomes "a", U+FFFD, "b".
            ++i;
        }
    }
    return out;
}

std::optional<std::string> programOf(const Processes& table, std::int32_t pid) {
    auto [target, error] = table.executable(pid);
    if (error != 0 || target.empty()) return std::nullopt;
    return utf8WithReplacement(target);
}

std::string withoutTrailingSlashes(std::string path) {
    // The size check leaves "/" as it is instead of reducing it to an empty string.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Tests many paths against one bundle while resolving the bundle only once. Both prefixes end in
// exactly one slash, so "/Apps/Foo.app" matches neither itself nor anything in "/Apps/Foo.app2".
// Lowering both sides makes the test ignore case.
struct InsideTest {
    std::string canonicalPrefix;
    std::string plainPrefix;

    explicit InsideTest(const fs::path& bundle)
        : canonicalPrefix(withoutTrailingSlashes(UnicodeText::lower(CanonicalPath::of(bundle))) + "/"),
          plainPrefix(withoutTrailingSlashes(UnicodeText::lower(bundle.lexically_normal().string())) + "/") {}

    bool holds(const std::string& path) const {
        const std::string lowered = UnicodeText::lower(path);
        if (lowered.rfind(canonicalPrefix, 0) == 0) return true;
        // Resolving is the expensive part, so only paths that plainly start right are resolved.
        if (lowered.rfind(plainPrefix, 0) != 0) return false;
        // The path starts with the bundle's unresolved spelling, as when the bundle was given
        // through a link. It counts only if it also resolves into the real bundle, so a link
        // leading out of the bundle does not pass.
        return UnicodeText::lower(CanonicalPath::of(path)).rfind(canonicalPrefix, 0) == 0;
    }
};

// Lower-cased canonical form used to compare executables of processes about to be stopped.
std::string comparable(const std::string& path) {
    return UnicodeText::lower(CanonicalPath::of(path));
}

std::string bundleName(const fs::path& bundle) {
    const std::string info = (bundle / "Contents" / "Info.plist").string();
    for (const char* key : {"CFBundleDisplayName", "CFBundleName"}) {
        auto name = PropertyListFile::string(info, key);
        // A name of white space only is passed over for the next key, and finally for the file
        // name without its extension. The name is returned untrimmed.
        if (name && !UnicodeText::trimmed(*name).empty()) return *name;
    }
    return bundle.stem().string();
}

} // namespace

std::optional<std::vector<std::int32_t>> BundleProcesses::allPIDs() {
    return Processes::live().pids();
}

std::optional<std::set<std::string>> BundleProcesses::commandNames() {
    const auto pids = allPIDs();
    if (!pids) return std::nullopt;
    std::set<std::string> names;
    const Processes table = Processes::live();
    for (std::int32_t pid : *pids) {
        const auto text = table.commandName(pid);
        if (!text) continue; // the process ended meanwhile
        names.insert(utf8WithReplacement(*text));
    }
    return names;
}

std::optional<std::map<std::int32_t, std::int32_t>> BundleProcesses::parents() {
    const auto pids = allPIDs();
    if (!pids) return std::nullopt;
    std::map<std::int32_t, std::int32_t> map;
    const Processes table = Processes::live();
    for (std::int32_t pid : *pids)
        if (const auto parent = table.parent(pid)) map.emplace(pid, *parent);
    return map;
}

// Climbs from pid through its parents until one is in ancestors; pid itself is not tested. With
// parents {30: 20, 20: 10} and ancestors {10}, process 30 reaches 20, then 10, and the answer is
// true.
bool BundleProcesses::descends(std::int32_t pid, const std::set<std::int32_t>& ancestors,
                               const std::map<std::int32_t, std::int32_t>& parents) {
    std::int32_t current = pid;
    // The map is gathered process by process while identifiers can be reused, so it may hold a
    // cycle; the step limit ends the climb.
    for (int step = 0; step < 64; ++step) {
        const auto found = parents.find(current);
        if (found == parents.end()) return false;
        const std::int32_t parent = found->second;
        // This comes before the ancestor test, so naming process 1 as an ancestor never makes its
        // descendants match.
        if (parent < 2 || parent == current) return false;
        if (ancestors.contains(parent)) return true;
        current = parent;
    }
    return false;
}

std::optional<std::string> BundleProcesses::program(std::int32_t pid) {
    return programOf(Processes::live(), pid);
}

std::optional<std::vector<std::string>> BundleProcesses::listedPaths() {
    const auto pids = allPIDs();
    if (!pids) return std::nullopt;
    std::vector<std::string> paths;
    for (std::int32_t pid : *pids)
        if (auto path = program(pid)) paths.push_back(std::move(*path));
    return paths;
}

std::optional<uid_t> BundleProcesses::owner(std::int32_t pid) {
    return Processes::live().owner(pid);
}

bool BundleProcesses::liesInside(const std::string& path, const fs::path& bundle) {
    return InsideTest(bundle).holds(path);
}

std::optional<std::vector<BundleProcesses::Listed>> BundleProcesses::listed(const fs::path& bundle) {
    const auto pids = allPIDs();
    if (!pids) return std::nullopt;
    const InsideTest inside(bundle);
    const uid_t user = ::getuid();
    std::vector<Listed> found;
    for (std::int32_t pid : *pids) {
        auto path = program(pid);
        if (!path || !inside.holds(*path)) continue;
        // An owner that could not be read is an empty optional, which differs from any user, so
        // such a process is skipped too.
        if (owner(pid) != user) continue;
        found.push_back(Listed{pid, std::move(*path)});
    }
    return found;
}

// Gives an empty list both when nothing runs and when the processes could not be listed; use
// listed where that difference matters.
std::vector<BundleProcesses::Listed> BundleProcesses::running(const fs::path& bundle) {
    return listed(bundle).value_or(std::vector<Listed>{});
}

// Lists the user's processes that are in responsibleTo or for which the callback names a member of
// it. The callback may be empty, and then only the members themselves are found.
std::optional<std::vector<std::int32_t>>
BundleProcesses::listed(const std::set<std::int32_t>& responsibleTo,
                        const std::function<std::optional<std::int32_t>(std::int32_t)>& responsible) {
    const auto pids = allPIDs();
    if (!pids) return std::nullopt;
    const uid_t user = ::getuid();
    std::vector<std::int32_t> found;
    for (std::int32_t pid : *pids) {
        if (owner(pid) != user) continue;
        if (responsibleTo.contains(pid)) {
            found.push_back(pid);
            continue;
        }
        if (!responsible) continue;
        const auto by = responsible(pid);
        if (by && responsibleTo.contains(*by)) found.push_back(pid);
    }
    return found;
}

bool BundleProcesses::runs(const fs::path& bundle, const std::vector<std::string>& paths) {
    // Spares resolving the bundle when there is nothing to compare.
    if (paths.empty()) return false;
    const InsideTest inside(bundle);
    for (const auto& path : paths)
        if (inside.holds(path)) return true;
    return false;
}

// As above, but leaves out programs in exceptStopped unless they are also in own. With paths {A,
// B}, own {A} and exceptStopped {A, B}, only A is still tested against the bundle. The three lists
// are compared in canonical form, since they may spell one program differently.
bool BundleProcesses::runs(const fs::path& bundle, const std::vector<std::string>& paths,
                           const std::vector<std::string>& own, const std::set<std::string>& exceptStopped) {
    std::set<std::string> ownForms;
    for (const auto& path : own)
        ownForms.insert(comparable(path));
    std::set<std::string> stoppedForms;
    for (const auto& path : exceptStopped)
        stoppedForms.insert(comparable(path));
    std::vector<std::string> kept;
    for (const auto& path : paths) {
        const std::string form = comparable(path);
        if (ownForms.contains(form) || !stoppedForms.contains(form)) kept.push_back(path);
    }
    return runs(bundle, kept);
}

bool BundleProcesses::askToEnd(std::int32_t pid, const fs::path& bundle, bool force) {
    // To kill, 0 and negative numbers mean process groups or every process that may be signalled,
    // and 1 is the system's first process, so none of them may reach the call below.
    if (pid <= 1) return false;
    // The program and owner are looked up again right before the signal, because the identifier
    // may have passed to another process since the caller obtained it.
    const auto path = program(pid);
    if (!path || !InsideTest(bundle).holds(*path)) return false;
    if (owner(pid) != ::getuid()) return false;
    // True means the signal was sent, not that the process has ended: SIGTERM can be handled or
    // ignored, SIGKILL cannot.
    return ::kill(pid, force ? SIGKILL : SIGTERM) == 0;
}

std::optional<fs::path> BundleProcesses::appBundle(const std::string& executable) {
    const fs::path path(executable);
    std::vector<fs::path> parts(path.begin(), path.end());
    // The innermost bundle: an app may carry helper apps inside its own Contents.
    // At least one component must follow Contents/MacOS.
    for (std::size_t i = parts.size() >= 4 ? parts.size() - 3 : 0; i-- > 0;) {
        const std::string name = parts[i].string();
        // The size check refuses a folder called just ".app". The extension matches in any case,
        // while Contents and MacOS must be spelled exactly.
        if (name.size() <= 4 || UnicodeText::lower(name.substr(name.size() - 4)) != ".app") continue;
        if (parts[i + 1] != "Contents" || parts[i + 2] != "MacOS") continue;
        fs::path bundle;
        for (std::size_t k = 0; k <= i; ++k)
            bundle /= parts[k];
        return bundle;
    }
    return std::nullopt;
}

std::optional<std::vector<BundleProcesses::RunningApp>> BundleProcesses::runningApps() {
    return runningApps(Processes::live().folder(), ::getuid());
}

std::optional<std::vector<BundleProcesses::RunningApp>>
BundleProcesses::runningApps(const fs::path& processFolder, uid_t user) {
    const Processes table(processFolder);
    const auto pids = table.pids();
    if (!pids) return std::nullopt;
    std::vector<RunningApp> apps;
    std::set<fs::path> seen;
    for (std::int32_t pid : *pids) {
        if (table.owner(pid) != user) continue; // another user's, or ended meanwhile
        auto [executable, error] = table.executable(pid);
        // No executable: a kernel thread, a zombie, or a process that just ended.
        if (error == ENOENT || error == ESRCH) continue;
        // Any other error makes the whole answer unknown, as a list silently lacking an app would
        // look complete.
        if (error != 0) return std::nullopt;
        const auto bundle = appBundle(executable);
        // Several processes of one bundle give a single entry, made when the first of them is met.
        if (!bundle || !seen.insert(*bundle).second) continue;
        const std::string info = (*bundle / "Contents" / "Info.plist").string();
        apps.push_back(
            RunningApp{*bundle, PropertyListFile::string(info, "CFBundleIdentifier"), bundleName(*bundle)});
    }
    return apps;
}

std::optional<std::vector<std::string>> BundleProcesses::openFiles() {
    return openFiles(Processes::live().folder(), ::getuid());
}

std::optional<std::vector<std::string>> BundleProcesses::openFiles(std::int32_t pid) {
    return Processes::live().openFiles(pid).paths;
}

std::optional<std::vector<std::string>> BundleProcesses::openFiles(const fs::path& processFolder,
                                                                   uid_t user) {
    const Processes table(processFolder);
    const auto pids = table.pids();
    if (!pids) return std::nullopt;
    std::vector<std::string> paths;
    std::set<std::string> seen;
    for (std::int32_t pid : *pids) {
        if (table.owner(pid) != user) continue;
        auto held = table.openFiles(pid);
        // A process that ended holds nothing and is skipped, but one whose files cannot be read
        // voids the whole answer, since a file it holds would otherwise seem free.
        if (!held.paths) {
            if (held.gone) continue;
            return std::nullopt;
        }
        for (auto& path : *held.paths)
            if (seen.insert(path).second) paths.push_back(std::move(path));
    }
    return paths;
}

// Gives no answer for any process, so as the callback of listed it adds nothing to the processes
// named in the set.
std::optional<std::int32_t> Responsibility::pid(std::int32_t) {
    return std::nullopt;
}

} // namespace kestrane
