#include "engine/junk/NodeModulesFinder.h"

#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/FileSizer.h"
#include "engine/foundation/SafetyPolicy.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/junk/RootPatterns.h"
#include "platform/DirectoryEntries.h"

#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrane {

namespace fs = std::filesystem;
using Date = NodeModulesFinder::Date;

namespace {

constexpr std::string_view nodeModulesName = "node_modules";

bool entryExists(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool isRealFolder(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A modification time the clock can hold; times some centuries away count as no date.
std::optional<Date> dateOf(const struct stat& info) {
    constexpr std::int64_t limit = 9'000'000'000; // seconds: within the range of the clock
    if (info.st_mtim.tv_sec > limit || info.st_mtim.tv_sec < -limit) return std::nullopt;
    const auto since =
        std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
    return Date(std::chrono::duration_cast<Date::duration>(since));
}

// Stands in for the platform's package flag: folders the Mac shows as one file.
bool isPackage(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string extension = UnicodeText::lower(name.substr(dot + 1));
    return SafetyPolicy::bundleExtensions().count(extension) ||
           SafetyPolicy::protectedPackageExtensions().count(extension);
}

enum class Step { enter, skip, stop };

// A depth-first walk in listing order that passes over hidden entries, names that are not UTF-8
// and the contents of packages, and goes on after entries it cannot read. The visitor gets the
// path and its lstat facts and says whether to enter a folder; it is never called for entries
// whose facts cannot be read.
class Walk {
public:
    // False when the folder cannot be opened. The folder itself may be reached through a link.
    template <class Visit> static bool run(const fs::path& folder, Visit&& visit) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        Walk walk;
        walk.folder(folder, fd, visit);
        return true;
    }

private:
    static constexpr std::size_t bufferSize = 65536;
    std::unique_ptr<char[]> buffer_ = std::make_unique<char[]>(bufferSize);

    struct Entry {
        std::string name;
        struct stat info;
    };

    // Reads the open folder (and closes it) before going down, so a deep tree holds no
    // descriptors. False when the visitor asked to stop.
    template <class Visit> bool folder(const fs::path& path, int fd, Visit& visit) {
        std::vector<Entry> entries;
        std::vector<std::string> names;
        DirectoryEntries::read(fd, buffer_.get(), bufferSize, [&](const char* name, unsigned char) {
            if (name[0] != '.' && UnicodeText::isValidUtf8(name)) names.emplace_back(name);
        });
        for (std::string& name : names) {
            struct stat info {};
            if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
                entries.push_back({std::move(name), info});
        }
        ::close(fd);
        for (const Entry& entry : entries) {
            const fs::path child = path / entry.name;
            const Step step = visit(child, entry.name, entry.info);
            if (step == Step::stop) return false;
            if (step != Step::enter || !S_ISDIR(entry.info.st_mode) || isPackage(entry.name)) continue;
            const int childFd = ::open(child.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (childFd >= 0 && !folder(child, childFd, visit)) return false; // unreadable: empty
        }
        return true;
    }
};

} // namespace

const std::string& NodeModulesFinder::title() {
    static const std::string text = "node_modules ruhender Projekte";
    return text;
}

const std::vector<std::string>& NodeModulesFinder::lockfiles() {
    static const std::vector<std::string> names = {
        "package-lock.json", "npm-shrinkwrap.json", "yarn.lock", "pnpm-lock.yaml", "bun.lock", "bun.lockb"};
    return names;
}

const std::vector<std::string>& NodeModulesFinder::mediaFolders() {
    static const std::vector<std::string> names = {"Music", "Movies"};
    return names;
}

NodeModulesFinder::NodeModulesFinder(const fs::path& home, Date now, int minAgeDays)
    : home_(CanonicalPath::of(home)), now_(now), minAgeDays_(minAgeDays) {}

Date NodeModulesFinder::cutoff() const {
    return now_ - std::chrono::seconds(std::int64_t{minAgeDays_} * 86400);
}

std::string NodeModulesFinder::detail() const {
    return "Abhängigkeiten von JavaScript-Projekten, die seit über " + std::to_string(minAgeDays_) +
           " Tagen unverändert sind. Nur in Projekten unter Git mit Lockdatei, in denen Git nichts in "
           "node_modules verfolgt; npm install (oder yarn, pnpm, bun) im Projektordner stellt dieselben "
           "Versionen wieder her.";
}

std::vector<fs::path> NodeModulesFinder::idleProjects(std::stop_token stop) const {
    GitTracking git(home_);
    std::set<fs::path> skipped = {home_ / "Library"};
    for (const std::string& name : mediaFolders())
        skipped.insert(home_ / name);

    std::vector<fs::path> projects;
    bool cancelled = false;
    Walk::run(home_, [&](const fs::path& path, const std::string& name, const struct stat& info) {
        if (stop.stop_requested()) {
            cancelled = true;
            return Step::stop;
        }
        if (!S_ISDIR(info.st_mode)) return Step::skip; // files and symbolic links
        if (skipped.count(path)) return Step::skip;
        if (name == nodeModulesName) {
            const fs::path project = path.parent_path();
            if (project != home_ && qualifies(project, git)) projects.push_back(project);
            return Step::skip;
        }
        return Step::enter;
    });
    if (cancelled) return {};
    return projects;
}

bool NodeModulesFinder::qualifies(const fs::path& project, GitTracking& git) const {
    return entryExists(project / "package.json") && holdsOnlyRestorable(project, git) && isIdle(project);
}

bool NodeModulesFinder::holdsOnlyRestorable(const fs::path& project, GitTracking& git) {
    const GitTracking::State state = git.state(project / nodeModulesName);
    if (state.kind != GitTracking::State::Kind::untracked) return false;
    if (holdsRepository(project / nodeModulesName)) return false;

    // A workspace package may rely on the lockfile of the repository root, never on one above it.
    const std::string root = CanonicalPath::of(state.repository);
    fs::path folder = CanonicalPath::of(project);
    while (true) {
        for (const std::string& lockfile : lockfiles())
            if (entryExists(folder / lockfile)) return true;
        const std::string path = folder.string();
        if (path == root) return false;
        if (!path.starts_with(root + "/")) return false;
        folder = folder.parent_path();
    }
}

bool NodeModulesFinder::holdsRepository(const fs::path& nodeModules) {
    if (entryExists(nodeModules / ".git")) return true;
    const auto entries = [](const fs::path& folder) {
        std::vector<fs::path> found;
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            found.push_back(it->path());
        return found;
    };
    for (const fs::path& package : entries(nodeModules)) {
        if (entryExists(package / ".git")) return true;
        if (package.filename().string().starts_with('@'))
            for (const fs::path& scoped : entries(package))
                if (entryExists(scoped / ".git")) return true;
    }
    return false;
}

bool NodeModulesFinder::isIdle(const fs::path& project) const {
    const Date limit = cutoff();
    const auto newest = newestChange(project, limit);
    return !newest || *newest < limit;
}

std::optional<Date> NodeModulesFinder::newestChange(const fs::path& folder,
                                                    std::optional<Date> stopAfter) const {
    std::optional<Date> newest;
    Walk::run(folder, [&](const fs::path&, const std::string& name, const struct stat& info) {
        if (S_ISLNK(info.st_mode)) return Step::skip;
        if (S_ISDIR(info.st_mode)) return name == nodeModulesName ? Step::skip : Step::enter;
        const auto date = dateOf(info);
        if (!date) return Step::skip;
        if (!newest || *date > *newest) newest = date;
        if (stopAfter && *date >= *stopAfter) return Step::stop;
        return Step::skip;
    });
    return newest;
}

ScanCategory NodeModulesFinder::scan(std::stop_token stop) const {
    std::vector<ScanItem> items;
    for (const fs::path& project : idleProjects(stop)) {
        const fs::path url = project / nodeModulesName;
        std::int64_t size = 0;
        struct stat info {};
        if (::lstat(url.c_str(), &info) == 0 && !S_ISLNK(info.st_mode)) {
            if (S_ISDIR(info.st_mode)) {
                if (const auto tally = FileSizer::tally(url, home_, stop)) size = tally->sum();
            } else {
                size = static_cast<std::int64_t>(info.st_blocks) * 512;
            }
        }
        if (size > 0) items.emplace_back(url, size, newestChange(project, std::nullopt));
    }
    if (stop.stop_requested()) items.clear();
    std::stable_sort(items.begin(), items.end(),
                     [](const ScanItem& a, const ScanItem& b) { return a.size() > b.size(); });
    return ScanCategory(std::string(categoryID), title(), detail(), false, std::move(items));
}

std::function<bool(const fs::path&)> NodeModulesFinder::offeredNow() const {
    return [finder = *this](const fs::path& url) {
        if (url.filename() != nodeModulesName || !isRealFolder(url)) return false;
        // A link planted on the way since the scan would send the removal elsewhere.
        if (!RootPatterns::reachedWithoutLinks(url, finder.home_)) return false;
        const fs::path project = url.parent_path();
        if (fs::path(CanonicalPath::of(project)) == finder.home_) return false;
        GitTracking git(finder.home_);
        return finder.qualifies(project, git);
    };
}

} // namespace kestrane
