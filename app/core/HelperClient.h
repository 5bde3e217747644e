#pragma once

#include "app/core/HelperInstallation.h"
#include "engine/foundation/CommandResult.h"
#include "engine/privileged/PrivilegedJob.h"
#include "engine/privileged/PrivilegedService.h"

#include <optional>
#include <string>

namespace kestrane {

// The app's side of the privileged helper: sends one job per call over the helper's socket.
// Every call first verifies the job itself, then makes two round trips, each on a connection of
// its own: the protocol version, then the job. A connection is used only when the process at its
// other end runs as root from the installed helper program. A call the helper closes unread (at
// accept, while its slots are taken) is made again on a new connection, within the installation's
// admission wait. Keeps nothing between calls; any thread, several calls at once.
class HelperClient final : public PrivilegedService {
public:
    explicit HelperClient(HelperInstallation installation);

    const std::string& appID() const { return installation_.appID; }
    const HelperInstallation& installation() const { return installation_; }

    // Nothing when the helper could not be used and nothing was sent: unreachable, not the
    // installed helper, another protocol version, a job that cannot be encoded, every try closed
    // unread until the admission wait ran out. A job the local
    // verification refuses, or one too large for a frame, is final: exit code -1 with the reason,
    // not started, so no caller falls back to another road for it. Once the job was sent, a
    // missing or unreadable answer is the no-answer result (exit code -1, started).
    std::optional<CommandResult> perform(const PrivilegedJob& job) override;

    // "Der Helfer für Administratorrechte hat nicht geantwortet. …"
    static const std::string& noAnswerText();
    // The refusal of a job that does not fit in one frame.
    static const std::string& tooLargeText();

private:
    HelperInstallation installation_;
};

} // namespace kestrane
