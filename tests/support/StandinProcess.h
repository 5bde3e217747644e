#pragma once

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/types.h>

namespace kestrane::testing {

// A stand-in service from the tests' fixtures (a script) running beside the test: started by a
// shell command, it prints one line once it is on its bus (its unique name there), and it is ended
// with the object, its bus connection with it.
class StandinProcess {
public:
    explicit StandinProcess(const std::string& command) {
        output_ = ::popen((command + " & echo $!").c_str(), "r");
        char line[128];
        if (output_ != nullptr && std::fgets(line, sizeof line, output_) != nullptr) pid_ = std::atoi(line);
        if (output_ != nullptr && std::fgets(line, sizeof line, output_) != nullptr) firstLine_ = line;
        while (!firstLine_.empty() && firstLine_.back() == '\n')
            firstLine_.pop_back();
    }
    ~StandinProcess() {
        end();
        if (output_ != nullptr) ::pclose(output_);
    }
    StandinProcess(const StandinProcess&) = delete;
    StandinProcess& operator=(const StandinProcess&) = delete;

    // What it printed first; empty when it did not start.
    const std::string& firstLine() const { return firstLine_; }
    void end() {
        if (pid_ > 0) ::kill(pid_, SIGTERM);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    FILE* output_ = nullptr;
    std::string firstLine_;
};

} // namespace kestrane::testing
