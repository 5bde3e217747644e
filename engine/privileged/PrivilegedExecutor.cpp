#include "engine/privileged/PrivilegedExecutor.h"

#include "engine/foundation/RemovalReport.h"
#include "engine/foundation/SystemChangeGuard.h"
#include "engine/foundation/TestProcess.h"
#include "engine/privileged/AppOwnership.h"
#include "engine/privileged/MaintenanceRunner.h"
#include "engine/privileged/PrivilegedShell.h"
#include "platform/DescriptorMove.h"
#include "platform/DescriptorRemoval.h"
#include "platform/Error.h"

#include <optional>
#include <variant>

namespace kestrane {

PrivilegedExecutor::PrivilegedExecutor(std::filesystem::path root)
    : systemRoot(std::move(root)), giveFolder(&AppOwnership::give) {}

CommandResult PrivilegedExecutor::perform(const PrivilegedJob& job) const {
    if (!execute && job.request.removal()) return performRemoval(job);
    const PrivilegedJob::Verdict verdict = job.verifiedCommand(systemRoot, trustedOwners);
    if (const auto* refusal = std::get_if<PrivilegedJob::Refusal>(&verdict)) return refusal->result();
    if (verified) verified(job);
    if (const auto* own = job.request.ownApp())
        return giveFolder(own->path, own->uid, own->identity, trustedOwners);
    // Only the verifier's own text runs, never the job's.
    const std::string& text = std::get<std::string>(verdict);
    if (execute) return execute(text);
    if (const auto* change = job.request.change())
        if (const auto* move = change->change.as<SystemChange::MovePlugin>())
            return movePlugin(*move, change->identity);
    return runShell(text);
}

CommandResult PrivilegedExecutor::perform(const PrivilegedJob& job, std::uint32_t caller) const {
    if (const auto* own = job.request.ownApp(); own && own->uid != caller)
        return PrivilegedJob::Refusal::notAllowed(own->path).result();
    return perform(job);
}

CommandResult PrivilegedExecutor::performRemoval(const PrivilegedJob& job) const {
    const PrivilegedJob::RemovalVerdict verdict = job.verifiedRemoval(systemRoot, trustedOwners);
    if (const auto* refusal = std::get_if<PrivilegedJob::Refusal>(&verdict)) return refusal->result();
    // A test process changes nothing on the real system, as the shell runner refuses its text.
    if (TestProcess::isActive()) return CommandResult(-1, SystemChangeGuard::refusalMessage());
    if (verified) verified(job);
    const PrivilegedJob::Removal& removal = std::get<PrivilegedJob::Removal>(verdict);

    // What `rm -rf --` does with each path, item by item, by descriptor and never through a link,
    // and only to the entry confirmed there: where nothing lay, nothing may be taken.
    RemovalReport report;
    for (std::size_t i = 0; i < removal.paths.size(); ++i) {
        const std::optional<FileID>& confirmed = removal.identities[i];
        report.items.push_back(DescriptorRemoval::remove(
            removal.paths[i], trustedOwners,
            [&confirmed](const FileIdentity& entry) { return confirmed && entry == *confirmed; }));
    }
    // The text's follow-up lines: each runs once its item is gone, its output and status ignored.
    for (std::size_t i = 0; i < removal.paths.size(); ++i)
        if (report.items[i].outcome != DescriptorRemoval::Outcome::failed && !removal.followUps[i].empty())
            (void)runShell(removal.followUps[i] + " >/dev/null 2>&1");
    return report.result();
}

CommandResult PrivilegedExecutor::movePlugin(const SystemChange::MovePlugin& move,
                                             const std::optional<FileID>& confirmed) const {
    // What the text's test, mkdir -p and mv -n do, by descriptor from the system root, to the
    // plug-in confirmed and nothing put in its place.
    if (TestProcess::isActive()) return CommandResult(-1, SystemChangeGuard::refusalMessage());
    const std::optional<std::string> problem =
        DescriptorMove::move(move.from, move.to, trustedOwners, [&confirmed](const FileIdentity& entry) {
            return confirmed && entry == *confirmed;
        });
    return problem ? CommandResult(1, *problem + "\n") : CommandResult(0, "");
}

CommandResult PrivilegedExecutor::runShell(const std::string& text) {
    std::optional<PrivilegedShell> shell;
    try {
        shell.emplace(text);
    } catch (const Error& error) {
        return CommandResult(-1, error.what());
    }
    return MaintenanceRunner::execute(shell->command());
}

} // namespace kestrane
