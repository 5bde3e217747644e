#pragma once

#include "engine/foundation/CommandResult.h"
#include "engine/privileged/PrivilegedJob.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace kestrane {

// Verifies a privileged job and carries out what the verifier's own text says. The helper daemon
// makes one per job; several may run at once. A refusal runs nothing and answers exit code -1 with
// its text.
//
// A removal is not handed to `rm` through the shell, which would resolve every path again by name
// and follow a link placed on the way after the check. The executor removes each item itself by
// descriptor from the system root (DescriptorRemoval), from the very paths the compared text was
// built from, then runs the text's follow-up lines for the items that are gone, and answers with a
// RemovalReport; an entry that is not the one the request names as confirmed stays. A plug-in move is carried
// out by descriptor just so (DescriptorMove). Other texts run through runShell.
struct PrivilegedExecutor {
    using Execute = std::function<CommandResult(const std::string& text)>;
    using GiveFolder =
        std::function<CommandResult(const std::string& path, std::uint32_t uid, const FileID& identity,
                                    const std::set<std::uint32_t>& trustedOwners)>;
    using Verified = std::function<void(const PrivilegedJob& job)>;

    std::filesystem::path systemRoot;
    std::set<std::uint32_t> trustedOwners{0};
    // Receives the verified text of every job but an ownership change in place of the live run;
    // empty by default (the live run as described above). Must be safe to call from any thread.
    Execute execute;
    // Carries out a verified ownership change; by default AppOwnership::give.
    GiveFolder giveFolder;
    // Told of every job that passed verification, right before it is carried out; nothing by
    // default. Must be safe to call from any thread.
    Verified verified;

    // The helper passes "/"; tests pass a fixture system root.
    explicit PrivilegedExecutor(std::filesystem::path systemRoot);

    CommandResult perform(const PrivilegedJob& job) const;
    // The helper's entry point: `caller` is the peer's user id. An ownership change must name the
    // caller itself; any other uid is refused before verification.
    CommandResult perform(const PrivilegedJob& job, std::uint32_t caller) const;

    // The live run of shell text: through PrivilegedShell and the tool runner, standard output
    // and standard error joined, no time limit. A run that cannot start gives exit code -1 with the
    // reason (in a test process: the test-process refusal); a cancelled one -1 with "Abgebrochen".
    static CommandResult runShell(const std::string& text);

private:
    CommandResult performRemoval(const PrivilegedJob& job) const;
    CommandResult movePlugin(const SystemChange::MovePlugin& move,
                             const std::optional<FileID>& confirmed) const;
};

} // namespace kestrane
