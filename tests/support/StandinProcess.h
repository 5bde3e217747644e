#pragma once

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/types.h>

namespace kestrane::testing {

// What a shell command prints, without its last line breaks.
inline std::string commandOutput(const std::string& command) {
    FILE* output = ::popen(command.c_str(), "r");
    if (output == nullptr) return {};
    std::string text;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, output) != nullptr)
        text += buffer;
    ::pclose(output);
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// Asks a service on a bus something in Python (`bus` is the connection there), which reads D-Bus
// answers more plainly than C++, and gives what it prints.
inline std::string ask(const std::string& address, const std::string& expression) {
    return commandOutput("/usr/bin/python3 -c \"import dbus; bus = dbus.bus.BusConnection('" + address +
                         "'); print(" + expression + ")\"");
}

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
