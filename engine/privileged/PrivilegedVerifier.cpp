// The helper's rules for privileged jobs: PrivilegedJob::verifiedCommand and PrivilegedJob::refusal.
// Each request is rebuilt from its structured payload with the builders the app used for the
// confirmation; the job passes only when the rebuilt text equals the confirmed one, and the text
// that runs is always the rebuilt one.

#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/PropertyListFile.h"
#include "engine/foundation/ScanItem.h"
#include "engine/foundation/ShellTextError.h"
#include "engine/foundation/SystemChange.h"
#include "engine/foundation/SystemSafetyPolicy.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/maintenance/MaintenanceBatch.h"
#include "engine/maintenance/MaintenanceCatalog.h"
#include "engine/privileged/AppOwnership.h"
#include "engine/privileged/PrivilegedJob.h"
#include "engine/privileged/PrivilegedRemover.h"
#include "engine/privileged/SafeAncestry.h"
#include "engine/startup/ProtectedLabels.h"
#include "platform/FileStatus.h"
#include "platform/RootedFolder.h"

#include <array>
#include <map>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace fs = std::filesystem;

namespace kestrane {

namespace {

using Refusal = PrivilegedJob::Refusal;
using Owners = std::set<std::uint32_t>;

// A launch job's property list is a few kilobytes; anything far larger is no such list.
constexpr std::size_t maxPropertyListBytes = 4 * 1024 * 1024;

// The plug-in folders of the system Library and the bundle extensions each may hold, in the order
// the kinds are tried.
struct PluginFolder {
    std::string_view name;
    std::array<std::string_view, 2> extensions;
};
constexpr std::array<PluginFolder, 5> pluginFolders{{
    {"Internet Plug-Ins", {"plugin", "webplugin"}},
    {"PreferencePanes", {"prefpane", ""}},
    {"QuickLook", {"qlgenerator", ""}},
    {"Spotlight", {"mdimporter", ""}},
    {"Screen Savers", {"saver", "qtz"}},
}};

// The path without its last component, as text: "/a/b" gives "/a", "/a" gives "/".
std::string parentOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

std::string lastComponentOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string extensionOf(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return std::string(name.substr(dot + 1));
}

bool isCanonical(const std::string& path) {
    return !path.empty() && CanonicalPath::of(path) == path;
}

// Any label check failing (not addressable, protected list incomplete, one of macOS's own) refuses
// the label. The list is read afresh for every check.
std::optional<Refusal> labelRefusal(const std::string& label, const fs::path& systemRoot) {
    if (ProtectedLabels::read(systemRoot).refusal(label)) return Refusal::protectedLabel(label);
    return std::nullopt;
}

std::optional<Refusal> setJobRefusal(const SystemChange::SetJob& job, const fs::path& systemRoot,
                                     const Owners& trustedOwners) {
    if (auto refusal = labelRefusal(job.label, systemRoot)) return refusal;
    const std::string daemons = CanonicalPath::of(systemRoot / "Library/LaunchDaemons");
    if (!job.plist.ends_with(".plist") || !isCanonical(job.plist) || parentOf(job.plist) != daemons)
        return Refusal::notAllowed(job.plist);
    // The way is held from "/" with every folder checked, and the property list is read through
    // a descriptor opened in its held folder without following a link: a regular file owned by a
    // trusted owner, so the label judged is the one in that very file.
    const RootedFolder folder = RootedFolder::open(daemons, trustedOwners);
    if (folder.status() == RootedFolder::Status::missing && folder.missingIsFinal())
        return Refusal::protectedLabel(job.label);
    if (!folder.held()) return Refusal::unsafePath(job.plist);
    const std::string name = lastComponentOf(job.plist);
    const RootedFolder::Entry entry = folder.entry(name);
    using EntryKind = RootedFolder::Entry::Kind;
    if (entry.kind == EntryKind::link || entry.kind == EntryKind::unreadable ||
        (entry.kind == EntryKind::folder && !RootedFolder::trusted(entry.info, trustedOwners)) ||
        (entry.kind == EntryKind::other &&
         !trustedOwners.contains(static_cast<std::uint32_t>(entry.info.st_uid))))
        return Refusal::unsafePath(job.plist);
    const std::optional<std::string> bytes = folder.readFile(name, maxPropertyListBytes, trustedOwners);
    if (!bytes) return Refusal::protectedLabel(job.label);
    if (PropertyListFile::stringIn(*bytes, "Label") != job.label) return Refusal::protectedLabel(job.label);
    return std::nullopt;
}

std::optional<Refusal> movePluginRefusal(const SystemChange::MovePlugin& move, const fs::path& systemRoot,
                                         const Owners& trustedOwners) {
    const std::string library = CanonicalPath::of(systemRoot / "Library");
    const std::string name = lastComponentOf(move.from);
    const std::string fromParent = parentOf(move.from);
    const std::string toParent = parentOf(move.to);
    if (!isCanonical(move.from) || !isCanonical(move.to) || name != lastComponentOf(move.to) ||
        name.starts_with(".") || CanonicalPath::of(parentOf(fromParent)) != library ||
        CanonicalPath::of(parentOf(toParent)) != library)
        return Refusal::notAllowed(move.from);

    const std::string extension = UnicodeText::lower(extensionOf(name));
    const std::string fromFolder = lastComponentOf(fromParent);
    const std::string toFolder = lastComponentOf(toParent);
    bool matches = false;
    for (const PluginFolder& folder : pluginFolders) {
        const bool holdsKind =
            !extension.empty() && (extension == folder.extensions[0] || extension == folder.extensions[1]);
        const std::string enabled(folder.name);
        const std::string disabled = enabled + " Disabled";
        if (holdsKind && ((fromFolder == enabled && toFolder == disabled) ||
                          (fromFolder == disabled && toFolder == enabled))) {
            matches = true;
            break;
        }
    }
    if (!matches) return Refusal::notAllowed(move.from);

    if (!SafeAncestry::holds(fromParent, trustedOwners) || !SafeAncestry::holds(toParent, trustedOwners))
        return Refusal::unsafePath(move.from);
    return std::nullopt;
}

PrivilegedJob::Verdict maintenanceCommand(const PrivilegedRequest::Maintenance& request) {
    if (request.ids.empty()) return Refusal::empty();
    MaintenanceBatch batch;
    batch.token = request.token;
    for (const std::string& id : request.ids) {
        const MaintenanceTask* task = MaintenanceCatalog::task(id);
        if (task == nullptr) return Refusal::unknownTask(id);
        if (!task->needsAdmin) return Refusal::notAdmin();
        batch.tasks.push_back(*task);
    }
    return batch.script();
}

std::string joined(const std::vector<std::string>& paths) {
    std::string text;
    for (const std::string& path : paths) {
        if (!text.empty()) text += ", ";
        text += path;
    }
    return text;
}

PrivilegedJob::RemovalVerdict removalPlan(const PrivilegedRequest::Removal& request,
                                          const fs::path& systemRoot, const Owners& trustedOwners) {
    if (request.paths.empty()) return Refusal::empty();
    // Without the confirmed entries nothing could tell the item meant from one put in its place.
    if (request.identities.size() != request.paths.size()) return Refusal::withoutIdentities();
    const SystemSafetyPolicy policy = SystemSafetyPolicy::named(request.policy, systemRoot);

    for (const std::string& path : request.paths) {
        if (!policy.canRemove(path)) return Refusal::notAllowed(path);
        const std::optional<std::string> removalPath = SystemSafetyPolicy::removalPath(path);
        if (!removalPath) return Refusal::notAllowed(path);
        if (!SafeAncestry::holds(parentOf(*removalPath), trustedOwners)) return Refusal::unsafePath(path);
    }

    for (const auto& [path, change] : request.stops) {
        if (std::find(request.paths.begin(), request.paths.end(), path) == request.paths.end())
            return Refusal::empty();
        const auto* stop = change.as<SystemChange::StopJob>();
        // A stop must expect the job loaded from a property list; its domain is not examined.
        if (stop == nullptr || stop->expecting.kind() != JobExpectation::Kind::loadedFrom)
            return Refusal::notAdmin();
        if (auto refusal = labelRefusal(stop->label, systemRoot)) return *refusal;
    }

    std::vector<ScanItem> items;
    items.reserve(request.paths.size());
    for (const std::string& path : request.paths)
        items.emplace_back(fs::path(path), 0);
    std::map<fs::path, std::string> followUps;
    for (const auto& [path, change] : request.stops)
        followUps.emplace(fs::path(path), change.command(SystemChange::launchctl, SystemChange::pluginkit));

    const std::optional<PrivilegedRemover::Plan> plan = PrivilegedRemover(policy).command(items, followUps);
    if (!plan || !plan->refused.empty() || plan->paths.size() != request.paths.size())
        return Refusal::notAllowed(joined(request.paths));
    return PrivilegedJob::Removal{plan->command, plan->paths, request.identities, plan->followUps};
}

PrivilegedJob::Verdict removalCommand(const PrivilegedRequest::Removal& request, const fs::path& systemRoot,
                                      const Owners& trustedOwners) {
    PrivilegedJob::RemovalVerdict plan = removalPlan(request, systemRoot, trustedOwners);
    if (auto* refusal = std::get_if<Refusal>(&plan)) return std::move(*refusal);
    return std::move(std::get<PrivilegedJob::Removal>(plan).command);
}

// Whether the entry at `path` (no link followed, on the way or at the end) is `identity`.
bool isConfirmedEntry(const std::string& path, const FileID& identity) {
    std::string folderPath;
    std::string name;
    if (!RootedFolder::split(path, folderPath, name)) return false;
    const RootedFolder folder = RootedFolder::reach(folderPath);
    if (!folder.held()) return false;
    const auto entry = FileIdentity::at(folder.fd(), name);
    return entry && *entry == identity;
}

PrivilegedJob::Verdict changeCommand(const PrivilegedRequest::Change& request, const fs::path& systemRoot,
                                     const Owners& trustedOwners) {
    if (auto refusal = PrivilegedJob::refusal(request.change, systemRoot, trustedOwners)) return *refusal;
    // A change that names a path runs only with the entry confirmed there, and only while it lies there.
    const std::optional<std::string> path = PrivilegedRequest::Change::pathOf(request.change);
    if (path && !request.identity) return Refusal::withoutIdentities();
    if (path && !isConfirmedEntry(*path, *request.identity)) return Refusal::notConfirmed(*path);
    return request.change.command(SystemChange::launchctl, SystemChange::pluginkit);
}

PrivilegedJob::Verdict ownAppCommand(const PrivilegedRequest::OwnApp& request, const fs::path& systemRoot,
                                     const Owners& trustedOwners) {
    if (auto refusal =
            AppOwnership::refusal(request.path, request.uid, request.identity, systemRoot, trustedOwners))
        return *refusal;
    return AppOwnership::command(request.path, request.uid);
}

// String equality as the confirmation sheet's text would compare: canonically equivalent Unicode
// spellings count as equal. Harmless, because only the rebuilt text ever runs.
bool sameText(const std::string& rebuilt, const std::string& confirmed) {
    if (rebuilt == confirmed) return true;
    if (!UnicodeText::isValidUtf8(rebuilt) || !UnicodeText::isValidUtf8(confirmed)) return false;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || nfc == nullptr) return false;
    const icu::UnicodeString a = nfc->normalize(icu::UnicodeString::fromUTF8(rebuilt), status);
    const icu::UnicodeString b = nfc->normalize(icu::UnicodeString::fromUTF8(confirmed), status);
    return U_SUCCESS(status) && a == b;
}

} // namespace

PrivilegedJob::Verdict PrivilegedJob::verifiedCommand(const fs::path& systemRoot,
                                                      const Owners& trustedOwners) const {
    Verdict verdict = Refusal::empty();
    try {
        verdict = std::visit(
            [&](const auto& value) -> Verdict {
                using Case = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<Case, PrivilegedRequest::Maintenance>)
                    return maintenanceCommand(value);
                else if constexpr (std::is_same_v<Case, PrivilegedRequest::Removal>)
                    return removalCommand(value, systemRoot, trustedOwners);
                else if constexpr (std::is_same_v<Case, PrivilegedRequest::Change>)
                    return changeCommand(value, systemRoot, trustedOwners);
                else
                    return ownAppCommand(value, systemRoot, trustedOwners);
            },
            request.value());
    } catch (const std::exception&) {
        // Text that cannot be quoted (not UTF-8) or a builder that fails: nothing can be rebuilt,
        // so the job is as good as empty and nothing runs.
        return Refusal::empty();
    }
    if (const auto* rebuilt = std::get_if<std::string>(&verdict); rebuilt && !sameText(*rebuilt, command))
        return Refusal::notThisCommand();
    return verdict;
}

PrivilegedJob::RemovalVerdict PrivilegedJob::verifiedRemoval(const fs::path& systemRoot,
                                                             const Owners& trustedOwners) const {
    const PrivilegedRequest::Removal* removal = request.removal();
    if (removal == nullptr) return Refusal::empty();
    RemovalVerdict verdict = Refusal::empty();
    try {
        verdict = removalPlan(*removal, systemRoot, trustedOwners);
    } catch (const std::exception&) {
        return Refusal::empty(); // as in verifiedCommand
    }
    if (const auto* plan = std::get_if<Removal>(&verdict); plan && !sameText(plan->command, command))
        return Refusal::notThisCommand();
    return verdict;
}

std::optional<PrivilegedJob::Refusal>
PrivilegedJob::refusal(const SystemChange& change, const fs::path& systemRoot, const Owners& trustedOwners) {
    if (change.as<SystemChange::SetAppExtension>()) return Refusal::notAdmin();
    if (const auto* stop = change.as<SystemChange::StopJob>()) {
        if (!stop->domain.isSystem()) return Refusal::notAdmin();
        return labelRefusal(stop->label, systemRoot);
    }
    if (const auto* set = change.as<SystemChange::SetJob>()) {
        if (!set->domain.isSystem()) return Refusal::notAdmin();
        return setJobRefusal(*set, systemRoot, trustedOwners);
    }
    if (const auto* move = change.as<SystemChange::MovePlugin>())
        return movePluginRefusal(*move, systemRoot, trustedOwners);
    return Refusal::empty();
}

} // namespace kestrane
