#pragma once

#include <charconv>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

namespace kestrane::bench {

// A benchmark's command line, read strictly before anything is made on disk: `--help` prints the
// usage and ends the program with status 0; an unknown word, a missing value or one that is not a
// number of the option's kind prints the fault and the usage and ends it with status 2. A word
// that starts with "-" is never taken as a folder.
class CommandLine {
public:
    // `usage` is the synopsis after "usage: ", e.g. "leftover_bench [FOLDER [APPS [ENTRIES]]]";
    // further lines may explain the options.
    explicit CommandLine(std::string usage) : usage_(std::move(usage)) {}

    CommandLine& text(const std::string& name, std::string& target);
    CommandLine& path(const std::string& name, std::filesystem::path& target);
    CommandLine& flag(const std::string& name, bool& target);
    // A number of the target's kind, at least `least`.
    template <class Number>
    CommandLine& number(const std::string& name, Number& target,
                        Number least = std::numeric_limits<Number>::lowest()) {
        return option(name, true, [&target, least](const std::string& value) {
            Number read{};
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), read);
            if (error != std::errc() || end != value.data() + value.size() || read < least) return false;
            target = read;
            return true;
        });
    }
    // Words without a leading "-", taken in order; each may be left out from the end.
    CommandLine& positional(std::filesystem::path& target);
    template <class Number>
    CommandLine& positional(Number& target, Number least = std::numeric_limits<Number>::lowest()) {
        const std::string name = "#" + std::to_string(positionals_.size());
        number(name, target, least);
        positionals_.push_back(name);
        return *this;
    }

    // Reads the words after the program's name; ends the program on `--help` or a fault.
    void parse(int argc, char** argv) const;
    // Ends the program as for a fault of the command line, with `message` (e.g. a value out of the
    // ones an option knows).
    [[noreturn]] void refuse(const std::string& message) const;

private:
    struct Option {
        std::string name;
        bool valued = false;
        std::function<bool(const std::string&)> take;
    };
    CommandLine& option(const std::string& name, bool valued, std::function<bool(const std::string&)> take);
    const Option* find(const std::string& name) const;

    std::string usage_;
    std::vector<Option> options_;
    std::vector<std::string> positionals_;
};

} // namespace kestrane::bench
