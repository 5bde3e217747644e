/*
 * Runs a privileged job only after the job has been verified against the system root and the
 * trusted owners. A refusal becomes the result at once; otherwise the job either hands over an app
 * folder or runs the command text that the verification returned.
 */
#include "engine/foundation/PrivilegedExecutor.h"

#include "engine/foundation/AppOwnership.h"
#include "engine/foundation/Error.h"
#include "engine/foundation/PrivilegedShell.h"
#include "engine/maintenance/MaintenanceRunner.h"

#include <optional>
#include <variant>

namespace kestrane {

PrivilegedExecutor::PrivilegedExecutor(std::filesystem::path systemRoot)
    : systemRoot(std::move(systemRoot)), execute(&PrivilegedExecutor::runShell),
      giveFolder(&AppOwnership::give) {}

CommandResult PrivilegedExecutor::perform(const PrivilegedJob& job) const {
    const PrivilegedJob::Verdict verdict = job.verifiedCommand(systemRoot, trustedOwners);
    if (const auto* refusal = std::get_if<PrivilegedJob::Refusal>(&verdict)) return refusal->result();
    // A job of this kind also has to pass the verification above, but is carried out by giveFolder
    // and not by the shell.
    if (const auto* own = job.request.ownApp()) return giveFolder(own->path, own->uid, trustedOwners);
    // Only the verifier's own text runs, never the job's.
    return execute(std::get<std::string>(verdict));
}

CommandResult PrivilegedExecutor::perform(const PrivilegedJob& job, std::uint32_t caller) const {
    // A caller may take ownership only for itself: user 502 asking for 501 is refused before
    // anything is verified or run.
    if (const auto* own = job.request.ownApp(); own && own->uid != caller)
        return PrivilegedJob::Refusal::notAllowed(own->path).result();
    return perform(job);
}

CommandResult PrivilegedExecutor::runShell(const std::string& text) {
    // The optional lets the shell be built inside the try block and still live while its command
    // runs.
    std::optional<PrivilegedShell> shell;
    try {
        shell.emplace(text);
    } catch (const Error& error) {
        return CommandResult(-1, error.what());
    }
    return MaintenanceRunner::execute(shell->command());
}

} // namespace kestrane
