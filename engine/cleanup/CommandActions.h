#pragma once

#include "engine/developer/DockerContext.h"
#include "engine/foundation/CommandAction.h"
#include "engine/foundation/CommandPreview.h"
#include "engine/foundation/CommandResult.h"

#include <map>
#include <stop_token>
#include <string>
#include <vector>

namespace kestrane {

class ScanContext;

// The developer command actions of a scan context: what its tools offer now, and running one.
namespace CommandActions {

// The offered actions for the context's home folder and system root, now. Reads files and the
// environment only; starts no process.
std::vector<CommandAction> of(const ScanContext& context,
                              const std::map<std::string, std::string>& environment,
                              const DockerContext::LinkTarget& linkTarget = DockerContext::resolvedLink);

// The environment tools run with for this user: Homebrew's settings file in the private folder.
std::map<std::string, std::string> environment();

// Measures what an action would free with its read-only preview run; an unavailable action gets
// its reason and starts nothing. Blocks while the tool runs.
CommandPreview preview(const CommandAction& action, std::stop_token stop = {});

// Runs a confirmed action: an unavailable one is refused with its reason, every other one goes
// to the runner, which re-checks it first.
CommandResult run(const CommandAction& action, std::stop_token stop = {});

} // namespace CommandActions

} // namespace kestrane
