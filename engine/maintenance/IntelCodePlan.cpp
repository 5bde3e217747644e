/*
 * Decides which files of an app can lose their Intel code, without changing any of them. The
 * plan() method starts a Walk at the app's Contents folder; for each bundle the Walk reads the
 * seal, takes the main executable from the property list and follows the sealed nested code,
 * carrying the seals of the outer bundles along. The candidates come back as canonical paths, and
 * plan() then removes duplicates, reads each slice table and sorts what remains. A file that fails
 * a check is left out silently, so an empty plan is a normal result.
 */
#include "engine/maintenance/IntelCodePlan.h"

#include "engine/foundation/BoundedFile.h"
#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/PropertyListFile.h"
#include "platform/TextSplit.h"

#include <algorithm>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

// The app itself is level 0, so bundles at level 7 are still examined and those at level 8 are
// not. This also bounds the recursion.
constexpr int deepestNesting = 7;

// The sealed resource list of one bundle: which of the paths below `root` are nested code.
struct Seal {
    // The keys of both sets are relative to this folder, so a file has a different key in each
    // seal that covers it.
    std::string root;
    std::set<std::string> codeKeys;
    std::set<std::string> plainKeys;
};

// A property list read without following a link at the file itself.
std::optional<PropertyListFile::Document> readList(const fs::path& file) {
    const auto contents = BoundedFile::read(file, false, PropertyListFile::largestFile);
    if (!contents.bytes) return std::nullopt;
    return PropertyListFile::parse(*contents.bytes);
}

// Yields nothing when the list is missing, unreadable, empty or without a "files2" dictionary. The
// caller then treats the bundle as unsealed and does not look for nested code in it.
std::optional<Seal> sealAt(const fs::path& root) {
    const auto list = readList(root / "_CodeSignature/CodeResources");
    if (!list || !list->root().isDictionary() || list->root().entries().empty()) return std::nullopt;
    const auto files = list->root()["files2"];
    if (!files || !files->isDictionary()) return std::nullopt;
    Seal seal{root.string(), {}, {}};
    for (const auto& [key, value] : files->entries()) {
        // Only an entry that carries a "cdhash" is nested code. Everything else counts as plain,
        // which keeps it from being thinned.
        if (value.isDictionary() && value["cdhash"])
            seal.codeKeys.insert(key);
        else
            seal.plainKeys.insert(key);
    }
    return seal;
}

// Guards names that come from property lists and link destinations before they are joined to a
// path, where a slash or ".." could lead out of the bundle.
bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// A relative path of plain names only: no absolute path, no "." or ".." step.
bool staysInside(const std::string& key) {
    for (const std::string_view name : TextSplit::pieces(key, '/'))
        if (!isPlainName(std::string(name))) return false;
    return true;
}

// A seal in force that lists the file as a plain resource.
bool isPlain(const std::string& path, const std::vector<Seal>& seals) {
    for (const Seal& seal : seals) {
        // The path is made relative to each seal in turn: below C/F, the file C/F/lib is "F/lib"
        // for a seal at C and "lib" for a seal at C/F.
        const std::string prefix = seal.root + "/";
        if (path.starts_with(prefix) && seal.plainKeys.contains(path.substr(prefix.size()))) return true;
    }
    return false;
}

// A nested bundle as programs() needs it: the folder that holds its seal, and its property list
// relative to that folder.
struct Nested {
    fs::path root;
    std::string info;
};

std::optional<Nested> nestedRoot(const fs::path& folder) {
    if (IntelCodePlanner::isDirectory(folder / "Contents")) return Nested{folder / "Contents", "Info.plist"};
    if (!IntelCodePlanner::isDirectory(folder / "Versions")) return std::nullopt;
    std::error_code error;
    // In the versioned layout, Current must be a link to a sibling folder. A destination of "A"
    // leads to Versions/A; "../A" contains a slash and is refused, and a real folder named Current
    // makes read_symlink fail.
    const fs::path current = fs::read_symlink(folder / "Versions/Current", error);
    if (error || !isPlainName(current.string())) return std::nullopt;
    const fs::path version = folder / "Versions" / current;
    if (!IntelCodePlanner::isDirectory(version)) return std::nullopt;
    return Nested{version, "Resources/Info.plist"};
}

class Walk {
public:
    // The root must already be canonical, because accepts() compares it with canonical paths as
    // text.
    explicit Walk(std::string appRoot) : appRoot_(std::move(appRoot)) {}

    void programs(const fs::path& bundleRoot, const std::string& info, const std::vector<Seal>& enclosing,
                  int depth, std::vector<fs::path>& found) const {
        if (depth > deepestNesting || !IntelCodePlanner::isDirectory(bundleRoot)) return;
        std::vector<Seal> seals;
        const auto own = sealAt(bundleRoot);
        if (own) seals.push_back(*own);
        // Outer seals stay in force inside nested bundles, so a file that any of them lists as
        // plain is refused even if the inner seal calls it code.
        seals.insert(seals.end(), enclosing.begin(), enclosing.end());

        if (const auto list = readList(bundleRoot / info)) {
            const auto name = list->root()["CFBundleExecutable"];
            const auto text = name ? name->string() : std::nullopt;
            if (text && isPlainName(*text)) {
                // The property list's place also tells the layout: beside a plain "Info.plist" the
                // program lies in MacOS, while in a versioned bundle it lies directly in the
                // version folder.
                const fs::path executable =
                    info == "Info.plist" ? bundleRoot / "MacOS" / *text : bundleRoot / *text;
                if (accepts(executable, seals)) found.push_back(executable);
            }
        }
        if (!own) return; // nested code of a bundle without its own seal is not examined
        for (const std::string& key : own->codeKeys) { // a set: sorted ascending
            if (!staysInside(key)) continue;
            const fs::path child = bundleRoot / key;
            // Sealed code that is not a folder, such as a single library, is itself the candidate.
            // A folder counts only if nestedRoot() recognizes its layout.
            if (!IntelCodePlanner::isDirectory(child)) {
                if (accepts(child, seals)) found.push_back(child);
            } else if (const auto nested = nestedRoot(child)) {
                programs(nested->root, nested->info, seals, depth + 1, found);
            }
        }
    }

private:
    // Inside the app, reached without a link or a "." or ".." step, and not a plain resource.
    bool accepts(const fs::path& file, const std::vector<Seal>& seals) const {
        const std::string path = file.string();
        // The slash after the root keeps a neighbour such as X.app2 from passing as part of X.app.
        return path.starts_with(appRoot_ + "/") && CanonicalPath::of(file) == path && !isPlain(path, seals);
    }

    std::string appRoot_;
};

} // namespace

bool IntelCodePlanner::isDirectory(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

IntelCodePlan IntelCodePlanner::plan() const {
    const std::string appRoot = CanonicalPath::of(app_);
    std::vector<fs::path> programs;
    Walk(appRoot).programs(fs::path(appRoot) / "Contents", "Info.plist", {}, 0, programs);
    IntelCodePlan plan;
    std::set<std::string> handled;
    for (const fs::path& program : programs) {
        // Every candidate passed accepts(), so it begins with the root and a slash, and cutting
        // one character more than the root is in range.
        const std::string relative = program.string().substr(appRoot.size() + 1);
        // A file can be found twice, for instance as a bundle's main executable and as sealed
        // code. Only the first find is planned, or its freed bytes would count double.
        if (!handled.insert(relative).second) continue;
        const auto slices = MachOFat::slices(program);
        if (!slices) continue;
        // Gives a slice only when the table holds exactly one keepable arm64 slice, at least one
        // Intel slice and nothing else.
        const auto kept = MachOFat::keptSlice(*slices);
        if (!kept) continue;
        struct stat info {};
        if (::lstat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        // Changed since the table was read: the slice no longer lies inside the file.
        if (static_cast<std::uint64_t>(info.st_size) < kept->offset + kept->size) continue;
        // For a file of 120000 bytes and a kept slice of 50000, 70000 bytes are freed: the Intel
        // slices together with the table and the padding between slices.
        plan.files.push_back(
            {relative, *kept,
             static_cast<std::int64_t>(info.st_size) - static_cast<std::int64_t>(kept->size)});
    }
    // The walk finds files bundle by bundle, so they are sorted here to keep the promised order by
    // path.
    std::sort(plan.files.begin(), plan.files.end(),
              [](const IntelCodePlan::File& a, const IntelCodePlan::File& b) { return a.path < b.path; });
    return plan;
}

} // namespace kestrane
