#include "app/kit/RunningAppsSource.h"

#include "engine/foundation/PropertyListFile.h"
#include "engine/foundation/UnicodeText.h"
#include "platform/BoundedRead.h"

#include <algorithm>
#include <iterator>
#include <unistd.h>

namespace kestrane::ui {

namespace fs = std::filesystem;

namespace {

// A bundle's Info.plist, read once for all of its keys.
class BundleInfo {
public:
    explicit BundleInfo(const fs::path& bundle) : document_(read(bundle / "Contents" / "Info.plist")) {}

    // A string entry; a blank one counts as missing.
    std::optional<std::string> string(const char* key) const {
        const auto value = entry(key);
        auto text = value ? value->string() : std::nullopt;
        if (text && UnicodeText::trimmed(*text).empty()) return std::nullopt;
        return text;
    }

    // A yes/no entry as the Mac reads it: a Boolean, a number, or a text such as "1" or "YES".
    bool flag(const char* key) const {
        const auto value = entry(key);
        if (!value) return false;
        if (const auto boolean = value->boolean()) return *boolean;
        if (const auto number = value->integer()) return *number != 0;
        if (const auto text = value->string()) {
            const std::string word = UnicodeText::trimmed(*text);
            return word == "1" || UnicodeText::lowersTo(word, "yes") || UnicodeText::lowersTo(word, "true");
        }
        return false;
    }

private:
    // A link at the file itself is not followed: the bundle is the app's, not what it points to.
    static std::optional<PropertyListFile::Document> read(const fs::path& file) {
        const auto bytes = BoundedRead::ofFile(file, false, PropertyListFile::largestFile).bytes;
        return bytes ? PropertyListFile::parse(*bytes) : std::nullopt;
    }

    std::optional<PropertyListFile::Value> entry(const char* key) const {
        return document_ ? document_->root()[key] : std::nullopt;
    }

    std::optional<PropertyListFile::Document> document_;
};

// The bundle folder's name without its extension, also for a path given with a trailing slash.
std::optional<std::string> bundleFolderName(const fs::path& bundle) {
    fs::path normal = bundle.lexically_normal();
    if (!normal.has_filename()) normal = normal.parent_path();
    const std::string stem = normal.stem().string();
    if (stem.empty()) return std::nullopt;
    return stem;
}

} // namespace

RunningAppsSource::RunningAppsSource(HeldContext context, QObject* parent)
    : RunningAppsSource(std::move(context), Services::live(), parent) {}

RunningAppsSource::RunningAppsSource(HeldContext context, Services operations, QObject* parent)
    : QObject(parent), context_(std::move(context)), operations_(std::move(operations)) {}

bool RunningAppsSource::isSimulating() const {
    return !context_.runningApps().readsMachine;
}

std::set<std::string> RunningAppsSource::bundleIDs() const {
    if (isSimulating()) {
        const auto listed = context_.runningApps().apps();
        std::set<std::string> running;
        if (listed)
            std::set_difference(listed->bundleIDs.begin(), listed->bundleIDs.end(), quitInSimulation_.begin(),
                                quitInSimulation_.end(), std::inserter(running, running.end()));
        return running;
    }
    std::set<std::string> ids;
    for (const auto& app : operations_.applications())
        if (app.bundleID) ids.insert(*app.bundleID);
    return ids;
}

std::set<std::string> RunningAppsSource::names() const {
    if (isSimulating()) return {};
    std::set<std::string> names;
    for (const auto& app : operations_.applications()) {
        if (app.name) names.insert(*app.name);
        if (app.bundle)
            if (auto folder = bundleFolderName(*app.bundle)) names.insert(*folder);
        if (app.executable && !app.executable->filename().empty())
            names.insert(app.executable->filename().string());
    }
    return names;
}

std::optional<fs::path> RunningAppsSource::bundleOf(const std::string& bundleID) const {
    if (isSimulating()) return std::nullopt;
    for (const auto& app : operations_.applications())
        if (app.bundleID == bundleID && app.bundle) return app.bundle;
    return std::nullopt;
}

std::optional<bool> RunningAppsSource::runsProgram(const fs::path& inside,
                                                   const std::set<std::string>& exceptStopped) const {
    if (isSimulating()) return false;
    const auto paths = operations_.listPaths();
    if (!paths) return std::nullopt;
    if (exceptStopped.empty()) return BundleProcesses::runs(inside, *paths);
    const auto own = operations_.listOwnPaths(inside);
    if (!own) return std::nullopt;
    return BundleProcesses::runs(inside, *paths, *own, exceptStopped);
}

std::optional<bool> RunningAppsSource::runsOwnProgram(const fs::path& inside) const {
    if (isSimulating()) return false;
    const auto own = operations_.listOwnPaths(inside);
    if (!own) return std::nullopt;
    return !own->empty();
}

std::vector<AppToQuit> RunningAppsSource::programs(const fs::path& inside, const std::string& except) const {
    if (isSimulating()) return {};
    const auto applications = operations_.applications();
    std::set<Pid> excepted;
    for (const auto& app : applications)
        if (app.bundleID == except) excepted.insert(app.pid);
    const auto running = operations_.runningInside(inside);
    // Only a running excepted app has descendants worth the parent table.
    const std::optional<ParentMap> parents = excepted.empty() ? ParentMap{} : operations_.parents();

    std::vector<AppToQuit> entries;
    for (const auto& [pid, path] : notStarted(excepted, running, parents)) {
        const auto record =
            std::find_if(applications.begin(), applications.end(),
                         [pid = pid](const RunningApplication& app) { return app.pid == pid; });
        const bool isApp = record != applications.end();
        // The excepted app itself is listed by its caller under its bundle identifier.
        if (isApp && record->bundleID == except) continue;
        std::string name = isApp && record->name ? *record->name : fs::path(path).filename().string();
        entries.push_back(
            AppToQuit{AppToQuit::processID(pid), std::move(name), BundleProgram{pid, inside, path, isApp}});
    }
    return entries;
}

void RunningAppsSource::end(const BundleProgram& program, bool force) {
    if (isSimulating()) return;
    // The pid may have ended or been reused outside the bundle or by another user.
    const auto running = operations_.runningInside(program.bundle);
    if (std::none_of(running.begin(), running.end(),
                     [&](const BundleProcesses::Listed& listed) { return listed.pid == program.pid; })) {
        return;
    }
    if (const auto app = application(program.pid)) {
        // An application may want to ask about unsaved documents: it is asked, never killed.
        if (!force) operations_.requestQuit(*app);
        return;
    }
    operations_.endProgram(program.pid, program.bundle, force);
}

void RunningAppsSource::quit(const std::string& bundleID) {
    if (!isSimulating()) {
        operations_.terminate(bundleID);
        return;
    }
    quitInSimulation_.insert(bundleID);
    emit runningAppsChanged();
}

QStringList RunningAppsSource::runningBundleIDs() const {
    QStringList ids;
    for (const auto& id : bundleIDs())
        ids.append(QString::fromStdString(id));
    return ids;
}

std::optional<RunningApplication> RunningAppsSource::application(Pid pid) const {
    for (auto& app : operations_.applications())
        if (app.pid == pid) return app;
    return std::nullopt;
}

void RunningAppsSource::askToQuit(const std::string& bundleID) {
    for (const auto& app : liveApplications())
        if (app.bundleID == bundleID) liveRequestQuit(app);
}

std::vector<BundleProcesses::Listed>
RunningAppsSource::notStarted(const std::set<Pid>& by, const std::vector<BundleProcesses::Listed>& among,
                              const std::optional<ParentMap>& parents) {
    if (!parents) return among;
    std::vector<BundleProcesses::Listed> kept;
    for (const auto& entry : among)
        if (!BundleProcesses::descends(entry.pid, by, *parents)) kept.push_back(entry);
    return kept;
}

std::vector<RunningApplication> RunningAppsSource::liveApplications() {
    std::vector<RunningApplication> applications;
    const auto pids = BundleProcesses::allPIDs();
    if (!pids) return applications;
    const uid_t user = ::getuid();
    for (const Pid pid : *pids) {
        // The bundle first: the owner is read from a longer kernel file, and most of the
        // machine's processes lie in no bundle at all.
        const auto program = BundleProcesses::program(pid);
        if (!program) continue;
        const auto bundle = BundleProcesses::appBundle(*program);
        if (!bundle) continue;
        if (BundleProcesses::owner(pid) != user) continue;
        const fs::path executable(*program);
        // Only the bundle's main executable stands for the app; tools beside it are plain processes.
        if (executable.parent_path() != *bundle / "Contents" / "MacOS") continue;
        const BundleInfo info(*bundle);
        const auto mainName = info.string("CFBundleExecutable");
        if (executable.filename() != mainName.value_or(bundle->stem().string())) continue;
        auto name = info.string("CFBundleDisplayName");
        if (!name) name = info.string("CFBundleName");
        // An agent (no Dock icon, no menus) or a background-only app is not a regular app.
        const bool regular = !info.flag("LSUIElement") && !info.flag("LSBackgroundOnly");
        applications.push_back(RunningApplication{pid, info.string("CFBundleIdentifier"), std::move(name),
                                                  *bundle, executable, regular});
    }
    return applications;
}

std::optional<std::vector<std::string>> RunningAppsSource::liveOwnPaths(const fs::path& bundle) {
    const auto listed = BundleProcesses::listed(bundle);
    if (!listed) return std::nullopt;
    std::vector<std::string> paths;
    paths.reserve(listed->size());
    for (const auto& entry : *listed)
        paths.push_back(entry.path);
    return paths;
}

void RunningAppsSource::liveRequestQuit(const RunningApplication& application) {
    // The polite request is the terminate signal, sent only while the pid still runs from inside
    // the app's bundle as the user's own process.
    if (application.bundle) BundleProcesses::askToEnd(application.pid, *application.bundle, false);
}

} // namespace kestrane::ui
