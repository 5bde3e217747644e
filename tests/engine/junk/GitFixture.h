#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kestrane::testing {

// Runs the real git tool on fixture repositories, isolated from the machine's and the user's
// configuration: no system config, HOME set to the given folder, identity given on the command
// line.
class GitFixture {
public:
    explicit GitFixture(std::filesystem::path home) : home_(std::move(home)) {}

    // Runs "git <args>" in `folder`; fails the current test when git exits with an error.
    void run(const std::filesystem::path& folder, const std::vector<std::string>& args) const;
    // The exit status and combined output, for callers that expect a failure.
    int tryRun(const std::filesystem::path& folder, const std::vector<std::string>& args,
               std::string* output = nullptr) const;

    // "git init" of a folder (made if missing), optionally with SHA-256 object names.
    void init(const std::filesystem::path& folder, bool sha256 = false) const;
    // git add -f of the given paths and a commit.
    void commit(const std::filesystem::path& folder, const std::vector<std::string>& paths) const;

private:
    std::filesystem::path home_;
};

} // namespace kestrane::testing
