/*
 * Replaces an app with a copy that has lost its Intel code, and leaves the original untouched
 * until that copy has passed its checks. prepare copies the app into a hidden folder beside it,
 * thins the planned files there and checks signature, team and Gatekeeper. remove then confirms
 * that the app has neither changed nor started, sends it to the Trash and renames the copy into
 * its place. If that rename fails, it tries to bring the original back, and otherwise puts the
 * copy where the user can find it. The working folder is deleted on each path except the last
 * resort, where it still holds the copy.
 */
#include "engine/junk/IntelCodeRemover.h"

#include "engine/cleanup/ScanContext.h"
#include "engine/cleanup/ScanContextRemoval.h"
#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/FileSizer.h"
#include "engine/foundation/ReadableError.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/history/CleanupHistory.h"
#include "engine/history/HistoryRestore.h"
#include "engine/maintenance/IntelCodeChecks.h"
#include "engine/maintenance/MachOFat.h"
#include "engine/maintenance/TreeFingerprint.h"
#include "engine/uninstaller/BundleProcesses.h"
#include "platform/DescriptorRemoval.h"
#include "platform/ExclusiveRename.h"
#include "platform/FileReading.h"
#include "platform/Trash.h"
#include "platform/TreeCopy.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

constexpr const char* noSpace =
    "Auf dem Volume der App ist nicht genug Platz für die Kopie; die App bleibt unverändert.";
constexpr const char* changedSinceScan = "Die App hat sich seit dem Scan geändert; sie bleibt unverändert.";
constexpr const char* appRuns = "Die App läuft; sie bleibt unverändert.";

std::string errorText(int error) {
    return readableErrorText(std::error_code(error, std::generic_category()));
}

// Deletes the hidden folder with everything in it, never following a link; errors are ignored.
void deleteFolder(const fs::path& folder) {
    // The removal works on a descriptor of the parent plus a name, so the parent is opened first;
    // if that fails, the folder stays.
    const int parent = ::open(folder.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) return;
    DescriptorRemoval::removeEntry(parent, folder.filename().string());
    ::close(parent);
}

// Whether the file is a thin 64-bit arm64 image.
bool isThinArm64(const fs::path& file) {
    // O_NOFOLLOW makes a link at this path fail, and O_NONBLOCK keeps the open from waiting on a
    // pipe. A file that cannot be opened counts as not thin.
    const int fd = FileReading::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const auto head = MachOFile::littleHead(fd);
    FileReading::close(fd);
    return head && head->first == MachOFile::thinMagic64 && head->second == MachOFile::cpuArm64;
}

// As in assess, an unreadable process list counts as running.
bool runsInside(const fs::path& app, const std::optional<std::vector<std::string>>& running) {
    return !running || BundleProcesses::runs(app, *running);
}

} // namespace

IntelCodeRemover::IntelCodeRemover(const ScanContext& context) : scanner(IntelCodeScanner::from(context)) {
    const IntelCodeMac mac = *context.intelCodeMac;
    verify = mac.verify;
    teamID = mac.teamID;
    gatekeeperAccepts = mac.gatekeeperAccepts;
    // A move returns 0 on success and otherwise an error number, which remove puts into its
    // message.
    move = [](const fs::path& from, const fs::path& to) { return renameExclusively(from, to); };
}

std::string IntelCodeRemover::folderFailure(int error) {
    if (error == ENOSPC) return noSpace;
    return "Auf dem Volume der App ließ sich kein Ordner für die Kopie anlegen (" + errorText(error) +
           "); die App bleibt unverändert.";
}

// Returns either the finished copy or the text to show the user. It works on the copy alone, so a
// failure at any step needs no repair of the app, only the deletion of the folder.
IntelCodeRemover::Preparation IntelCodeRemover::prepare(const fs::path& app) const {
    const auto running = scanner.runningPaths();
    // Tested before assess, which would report a missing list as a running app and so give the
    // user the wrong reason.
    if (!running) return std::string("Die laufenden Programme ließen sich nicht lesen.");
    const auto assessed = scanner.assess(app, running);
    if (const auto* refusal = std::get_if<IntelCodeRefusal>(&assessed)) {
        if (*refusal == IntelCodeRefusal::running) return std::string(appRuns);
        return std::string("Die App erfüllt die Bedingungen nicht mehr; sie bleibt unverändert.");
    }
    const IntelCodePlan& plan = std::get<IntelCodeCandidate>(assessed).plan;
    Prepared prepared;
    // Taken before the copy starts, so a change made while copying also shows when remove compares
    // the fingerprints.
    prepared.fingerprint = TreeFingerprint::of(app);

    // A hidden folder of our own beside the app: the same volume, so the final rename is one step.
    std::string hidden = app.filename().string();
    hidden.insert(0, 1, '.');
    std::string pattern = (app.parent_path() / (hidden + ".thin-XXXXXX")).string();
    // mkdtemp replaces the six X in place, so pattern holds the real path afterwards. For
    // "Foo.app" the folder is named ".Foo.app.thin-" plus six characters.
    if (!::mkdtemp(pattern.data())) return folderFailure(errno);
    prepared.folder = pattern;
    prepared.copy = prepared.folder / app.filename();
    const auto fail = [&](std::string text) -> Preparation {
        deleteFolder(prepared.folder);
        return text;
    };

    {
        const int folder = ::open(prepared.folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = folder < 0 ? errno : copyTree(app, folder, app.filename().string());
        if (folder >= 0) ::close(folder);
        if (error == ENOSPC) return fail(noSpace);
        if (error != 0)
            return fail("Die App ließ sich nicht kopieren (" + errorText(error) +
                        "); sie bleibt unverändert.");
    }

    IntelCodeChecks::Detritus detritus;
    auto verification = verify(prepared.copy);
    // Detritus is stripped from the copy and the signature checked once more. What was stripped is
    // kept in detritus until the last check has passed.
    if (verification.kind == IntelCodeChecks::Verification::Kind::detritus) {
        detritus = IntelCodeChecks::stripDetritus(prepared.copy);
        verification = verify(prepared.copy);
    }
    // Checked before any file is thinned, so a signature that was already broken is told apart
    // from one that thinning broke.
    if (verification.kind != IntelCodeChecks::Verification::Kind::valid)
        return fail("Die Signatur der App war schon vorher ungültig; sie bleibt unverändert.");
    const auto teamBefore = teamID(prepared.copy);
    if (beforeThinning) beforeThinning(prepared.copy);

    const std::string root = CanonicalPath::of(prepared.copy);
    for (const IntelCodePlan::File& file : plan.files) {
        const fs::path path = prepared.copy / file.path;
        // A link anywhere along the path would make the thinning write to a file other than the
        // planned one. The resolved path must therefore be exactly the copy's root plus the
        // relative path of the plan.
        if (CanonicalPath::of(path) != root + "/" + file.path)
            return fail("Eine Datei der Kopie liegt hinter einem Link; die App bleibt unverändert.");
        const auto slices = MachOFat::slices(path);
        if (!slices) return fail(changedSinceScan);
        const auto kept = MachOFat::keptSlice(*slices);
        // The slices are read again from the copy. If the slice to keep is no longer the planned
        // one, the file differs from what was assessed, and the attempt ends.
        if (!kept || *kept != file.slice) return fail(changedSinceScan);
        try {
            MachOFat::thin(path, *kept);
        } catch (const std::exception& error) {
            return fail("Eine Datei ließ sich nicht schreiben (" + readableErrorText(error) +
                        "); die App bleibt unverändert.");
        }
    }
    if (afterThinning) afterThinning(prepared.copy);

    // A separate pass after all writes reads each planned file back from disk, before the costlier
    // signature and Gatekeeper checks.
    for (const IntelCodePlan::File& file : plan.files)
        if (!isThinArm64(prepared.copy / file.path))
            return fail("Die Kopie enthält nicht nur Code für Apple-Chips; die App bleibt unverändert.");
    if (verify(prepared.copy).kind != IntelCodeChecks::Verification::Kind::valid)
        return fail("Die Signatur der Kopie ist ungültig; die App bleibt unverändert.");
    // A valid signature alone does not say whose it is, so the team must also equal the one read
    // before thinning.
    if (teamID(prepared.copy) != teamBefore)
        return fail("Die Kopie ist von einem anderen Entwickler signiert; die App bleibt unverändert.");
    if (!gatekeeperAccepts(prepared.copy))
        return fail("Gatekeeper lehnt die Kopie ab; die App bleibt unverändert.");
    // Put back only after the last check, since its presence made the first verification fail.
    IntelCodeChecks::restoreDetritus(detritus);
    return prepared;
}

// Handles one app. Up to the call of the Trash routine each failure leaves the app as it was;
// after it, the code has to account for both the original and the copy.
CleanupResult IntelCodeRemover::remove(const ScanItem& item, const ScanContext& context) const {
    CleanupResult result;
    const fs::path app = item.url();
    auto preparation = prepare(app);
    if (const auto* failure = std::get_if<std::string>(&preparation)) {
        result.failed.push_back({item, *failure});
        return result;
    }
    const Prepared prepared = std::get<Prepared>(std::move(preparation));
    // Records the failure and deletes the working folder with whatever is still in it, so a copy
    // worth keeping must have been moved out before this is called.
    const auto failed = [&](const std::string& text) {
        result.failed.push_back({item, text});
        deleteFolder(prepared.folder);
        return result;
    };

    const std::int64_t saved = FileSizer::allocatedSize(app, context.home, 0).value_or(0) -
                               FileSizer::allocatedSize(prepared.copy, context.home, 0).value_or(0);
    // The item sent to the Trash carries the space saved, not the size of the app: 300 MB before
    // and 180 MB after count as 120 MB. A negative difference becomes 0.
    const ScanItem removal(app, std::max<std::int64_t>(saved, 0), item.modified(), item.note(), false);
    const std::string name = app.stem().string();

    // The app's work ends here when it changed or started meanwhile: nothing goes to the Trash.
    if (TreeFingerprint::of(app) != prepared.fingerprint) return failed(changedSinceScan);
    // Copying and checking take time, so the process list is read afresh just before the app is
    // moved.
    if (runsInside(app, scanner.runningPaths())) return failed(appRuns);

    const CleanupResult routine = ScanContextRemoval::remove(
        context, ScanContextRemoval::Request{.items = {removal},
                                             .area = AppArea::systemJunk,
                                             .subject = "Intel-Code entfernt: " + name});
    result.merge(routine);
    const auto isApp = [&](const ScanItem& trashed) { return trashed.url() == app; };
    // If the app is not among the trashed items, its place is still taken and the copy is given
    // up. The routine's own report has already been merged into the result.
    if (std::none_of(routine.trashed.begin(), routine.trashed.end(), isApp)) {
        deleteFolder(prepared.folder);
        return result;
    }
    const int moved = move(prepared.copy, app);
    if (moved == 0) {
        deleteFolder(prepared.folder);
        return result;
    }

    // The swap failed: the app back from the Trash where it can be, else the copy somewhere named.
    const std::string prefix = "Die geprüfte Kopie ließ sich nicht an ihren Platz legen (" + errorText(moved);
    // The app no longer counts as cleaned, since each path from here on reports it as failed. Its
    // Trash location stays in the result unless the app is brought back.
    std::erase_if(result.trashed, isApp);
    const auto place = routine.trashLocations.find(app);
    // The Trash record and the history entry are withdrawn only after the app is back in place, so
    // they stay correct if this move fails.
    if (place != routine.trashLocations.end() && move(place->second.url, app) == 0) {
        Trash::forgetInfo(place->second.url);
        if (routine.historyEntry && context.history) {
            try {
                HistoryRestore::withdraw(*context.history, *routine.historyEntry, place->second.url.string());
            } catch (const std::exception& error) {
                // The app is already restored at this point, so a history that cannot be updated
                // is reported beside the result and does not stop the clean-up.
                result.historyError = readableErrorText(error);
            }
        }
        result.trashLocations.erase(app);
        return failed(prefix + "); die App blieb unverändert.");
    }
    const std::string spareName = name + " ohne Intel-Code.app";
    const fs::path beside = app.parent_path() / spareName;
    // The copy has left the working folder by the time failed deletes it.
    if (move(prepared.copy, beside) == 0)
        return failed(prefix + "); sie liegt als " + UnicodeText::isolated(spareName) +
                      " daneben, die bisherige Fassung im Papierkorb.");
    const fs::path spare = spareFolder.value_or(context.home / "Applications");
    const fs::path spareTarget = spare / spareName;
    std::error_code error;
    // An error from create_directories does not matter if the folder exists anyway. The target is
    // skipped when it equals the path beside the app, where the move has just failed.
    if (spareTarget != beside && (fs::create_directories(spare, error), !error || fs::is_directory(spare)) &&
        move(prepared.copy, spareTarget) == 0)
        return failed(prefix + "); sie liegt als " + UnicodeText::isolated(spareName) +
                      " in deinem Ordner Programme, die bisherige Fassung im Papierkorb.");
    // Does not go through failed, because that would delete the folder holding the copy this
    // message points to.
    result.failed.push_back({item, prefix + "); sie liegt unter " + prepared.copy.string() +
                                       ", die bisherige Fassung im Papierkorb."});
    return result;
}

CleanupResult IntelCodeRemover::remove(const std::vector<ScanItem>& items, const ScanContext& context,
                                       std::stop_token stop) const {
    CleanupResult result;
    for (const ScanItem& item : items) {
        // A stop is noticed only between apps, so an app that has been started is carried through
        // to its end, and the results so far are returned.
        if (stop.stop_requested()) break;
        result.merge(remove(item, context));
    }
    return result;
}

} // namespace kestrane
