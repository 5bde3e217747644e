/*
 * Runs the system's signing tools and turns how they ended into verdicts, and walks bundle trees
 * to check ownership, find Intel-only programs and lift extended attributes. The walk() helper
 * serves both inspect() and stripDetritus(): its visitor can end it early, which inspect() reports
 * as an incomplete inspection. The map returned by stripDetritus() is the only record of the
 * removed values, so a caller must keep it until restoreDetritus() has run. IntelCodeMac::live()
 * gathers the checks into one set of callables.
 */
#include "engine/maintenance/IntelCodeChecks.h"

#include "engine/foundation/UnicodeText.h"
#include "engine/maintenance/MachOFat.h"
#include "platform/FileMetadata.h"
#include "platform/Machine.h"

#include <algorithm>
#include <cctype>
#include <sys/stat.h>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

// The limit applies to one tool run, so a signature check followed by a Gatekeeper assessment can
// block for up to 600 seconds.
constexpr double toolLimitSeconds = 300;

std::string trimmed(const std::string& text) {
    // The parameter is an unsigned char because std::isspace is undefined for negative values,
    // which a plain char can hold for bytes outside ASCII.
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    const auto first = std::find_if_not(text.begin(), text.end(), blank);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), blank).base();
    // In a text of blanks only, first reaches the end and last the beginning, so the comparison
    // fails and the result is empty. Without it the range would run backwards.
    return first < last ? std::string(first, last) : std::string();
}

// Visits the tree below `root` in pre-order, links not followed, other volumes not entered. The
// visitor answers whether to go on; an entry that cannot be examined or a folder that cannot be
// read ends the walk with false.
template <typename Visit> bool walk(const fs::path& root, Visit&& visit) {
    struct stat top {};
    if (::lstat(root.c_str(), &top) != 0) return false;
    struct Level {
        fs::path path;
        struct stat info;
    };
    // An explicit stack in place of recursion, so deep trees do not use up the call stack. The
    // root is visited like any other entry.
    std::vector<Level> pending{{root, top}};
    while (!pending.empty()) {
        Level entry = std::move(pending.back());
        pending.pop_back();
        if (!visit(entry.path, entry.info)) return false;
        // The entry has been visited by now; only its children are left out. The folder where
        // another volume is mounted is therefore still seen by the visitor. A link is not a folder
        // to lstat and ends here too.
        if (!S_ISDIR(entry.info.st_mode) || entry.info.st_dev != top.st_dev) continue;
        std::error_code error;
        fs::directory_iterator children(entry.path, error);
        if (error) return false;
        std::vector<Level> found;
        for (const fs::directory_entry& child : children) {
            struct stat info {};
            if (::lstat(child.path().c_str(), &info) != 0) return false;
            found.push_back({child.path(), info});
        }
        // Sorted descending because the stack hands out the last entry first: c, b, a are pushed,
        // then a is visited with its whole subtree before b. This makes the walk order repeatable.
        std::sort(found.begin(), found.end(), [](const Level& a, const Level& b) { return a.path > b.path; });
        for (Level& child : found)
            pending.push_back(std::move(child));
    }
    return true;
}

} // namespace

const fs::path& IntelCodeChecks::codesign() {
    static const fs::path tool = "/usr/bin/codesign";
    return tool;
}

const fs::path& IntelCodeChecks::spctl() {
    static const fs::path tool = "/usr/sbin/spctl";
    return tool;
}

const std::set<std::string>& IntelCodeChecks::programExtensions() {
    // Written in lower case and without the dot, the form to which inspect() brings an extension
    // before it looks here.
    static const std::set<std::string> extensions{"dylib", "so",   "node",      "bundle",   "plugin",
                                                  "vst",   "vst3", "component", "aaxplugin"};
    return extensions;
}

const std::vector<std::string>& IntelCodeChecks::detritusNames() {
    static const std::vector<std::string> names{"user.com.apple.FinderInfo", "user.com.apple.ResourceFork"};
    return names;
}

ToolProcess::Result IntelCodeChecks::run(const fs::path& tool, std::vector<std::string> arguments) {
    ToolProcess process(ToolCommand{.executable = tool, .arguments = std::move(arguments)}, true, SIGTERM);
    return process.run(ToolProcess::Seconds(toolLimitSeconds));
}

IntelCodeChecks::Verification IntelCodeChecks::verification(const ToolProcess::Result& run) {
    const std::string text = run.text();
    // A tool that did not exit by itself gives no verdict, so the bundle counts as invalid
    // whatever was printed.
    if (run.ending.kind != ToolProcess::Ending::Kind::exited) return {Verification::Kind::invalid, text};
    if (run.ending.exitCode == 0) return {Verification::Kind::valid, {}};
    // Must come before the general failure: a non-zero exit with this phrase means attributes that
    // stripDetritus() can remove, not a broken signature.
    if (text.find("detritus not allowed") != std::string::npos) return {Verification::Kind::detritus, {}};
    return {Verification::Kind::invalid, trimmed(text)};
}

IntelCodeChecks::Verification IntelCodeChecks::verify(const fs::path& bundle) {
    return verification(run(codesign(), {"--verify", "--deep", "--strict", bundle.string()}));
}

bool IntelCodeChecks::gatekeeperAccepts(const fs::path& bundle) {
    return run(spctl(), {"--assess", "--type", "execute", bundle.string()}).succeeded();
}

std::optional<std::string> IntelCodeChecks::teamID(const fs::path&) {
    return std::nullopt; // no signing services to ask on this machine
}

std::optional<std::string> IntelCodeChecks::developerTeam(const fs::path&) {
    // Only a signature the Mac's services validate against the Developer ID chain counts, with a
    // team of 10 characters; this machine validates none.
    return std::nullopt;
}

IntelCodeChecks::Inspection IntelCodeChecks::inspect(const fs::path& bundle, std::uint32_t user) {
    Inspection inspection;
    // The slash makes the stored paths relative: for /Apps/X.app, the file
    // /Apps/X.app/Contents/MacOS/X is listed as Contents/MacOS/X.
    const std::string prefix = bundle.string() + "/";
    const bool finished = walk(bundle, [&](const fs::path& path, const struct stat& info) {
        // A Mach-O file begins with a 4-byte magic and a 4-byte CPU type, so anything shorter
        // cannot be a program.
        if (S_ISREG(info.st_mode) && info.st_size >= 8) {
            const std::string extension = UnicodeText::lower(path.extension().string());
            // The mode and the extension are tested first, so that only likely programs are
            // opened. The extension keeps its dot, hence the substr(1): ".DYLIB" is lowered and
            // looked up as "dylib".
            const bool program = (info.st_mode & 0111) != 0 ||
                                 (!extension.empty() && programExtensions().contains(extension.substr(1)));
            if (program && MachOFat::holdsIntelOnly(path) && path.string().starts_with(prefix))
                inspection.intelOnlyFiles.push_back(path.string().substr(prefix.size()));
        }
        // The first entry of another owner, or one its owner cannot write, ends the walk. The list
        // of files found so far stays in the result, so it is the full list only when isComplete
        // is true.
        return info.st_uid == user && (S_ISLNK(info.st_mode) || (info.st_mode & S_IWUSR) != 0);
    });
    inspection.isComplete = finished;
    return inspection;
}

IntelCodeChecks::Detritus IntelCodeChecks::stripDetritus(const fs::path& folder) {
    Detritus saved;
    // The walk's answer is not used: if it ends early, the map still holds what was removed up to
    // then and can be restored.
    walk(folder, [&](const fs::path& path, const struct stat& info) {
        if (S_ISLNK(info.st_mode)) return true;
        for (const std::string& name : detritusNames()) {
            std::string value;
            if (FileMetadata::attribute(path, name, value) != 0) continue; // absent or unreadable: kept
            // The value is recorded only when the removal succeeded, so the map holds exactly what
            // is gone from the disk.
            if (FileMetadata::removeAttribute(path, name) == 0) saved[path.string()][name] = std::move(value);
        }
        return true;
    });
    return saved;
}

void IntelCodeChecks::restoreDetritus(const Detritus& saved) {
    for (const auto& [path, attributes] : saved) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || S_ISLNK(info.st_mode)) continue;
        for (const auto& [name, value] : attributes)
            FileMetadata::setAttribute(path, name, value);
    }
}

IntelCodeMac IntelCodeMac::live() {
    return IntelCodeMac{.isAppleSilicon = Machine::isArm64(),
                        .developerTeam = &IntelCodeChecks::developerTeam,
                        .verify = &IntelCodeChecks::verify,
                        .teamID = &IntelCodeChecks::teamID,
                        .gatekeeperAccepts = &IntelCodeChecks::gatekeeperAccepts,
                        .resolveBookmark = RosettaPreference::liveResolver()};
}

} // namespace kestrane
