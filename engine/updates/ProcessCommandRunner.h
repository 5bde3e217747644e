#pragma once

#include "engine/updates/CommandRunning.h"

#include <map>
#include <string>

namespace kestrane {

// The live runner: the tool by its path with standard input from the null device and standard
// error dropped, in this process's environment with `environment` laid over it. At `timeout`
// seconds the tool gets SIGTERM, two seconds later SIGKILL. A tool stopped at the limit or by a
// stop request never reads as a success: whatever status it returned, its code is 143 (137 when
// it had to be killed).
class ProcessCommandRunner : public CommandRunning {
public:
    ProcessCommandRunner(double timeout, std::map<std::string, std::string> environment);

    CommandResult run(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                      std::stop_token stop = {}) const override;

    double timeout() const { return timeout_; }
    const std::map<std::string, std::string>& environment() const { return environment_; }

private:
    double timeout_;
    std::map<std::string, std::string> environment_;
};

} // namespace kestrane
