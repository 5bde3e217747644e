/*
 * Keeps a list of options, each with a callback that checks a word and stores it in the caller's
 * variable. Registration calls are chained first, then parse walks the words and runs the matching
 * callbacks. The callbacks hold references, so the targets must outlive the parse.
 */
#include "bench/support/CommandLine.h"

#include <cstdio>
#include <cstdlib>

namespace kestrane::bench {

CommandLine& CommandLine::option(const std::string& name, bool valued,
                                 std::function<bool(const std::string&)> take) {
    options_.push_back({name, valued, std::move(take)});
    return *this;
}

const CommandLine::Option* CommandLine::find(const std::string& name) const {
    // The first registration of a name wins.
    for (const Option& option : options_)
        if (option.name == name) return &option;
    return nullptr;
}

CommandLine& CommandLine::text(const std::string& name, std::string& target) {
    return option(name, true, [&target](const std::string& value) {
        target = value;
        return true;
    });
}

CommandLine& CommandLine::path(const std::string& name, std::filesystem::path& target) {
    return option(name, true, [&target](const std::string& value) {
        // So in "--out --repeat 3" the second option is refused as a value and not taken for a
        // folder.
        if (value.empty() || value.front() == '-') return false;
        target = value;
        return true;
    });
}

CommandLine& CommandLine::flag(const std::string& name, bool& target) {
    return option(name, false, [&target](const std::string&) {
        target = true;
        return true;
    });
}

CommandLine& CommandLine::positional(std::filesystem::path& target) {
    // Positionals are stored as options named "#0", "#1" and so on, to share their callbacks. Such
    // a word on the command line has no leading "-", so it can't reach them by name.
    const std::string name = "#" + std::to_string(positionals_.size());
    path(name, target);
    positionals_.push_back(name);
    return *this;
}

void CommandLine::refuse(const std::string& message) const {
    std::fprintf(stderr, "%s\nusage: %s\n", message.c_str(), usage_.c_str());
    std::exit(2);
}

void CommandLine::parse(int argc, char** argv) const {
    std::size_t nextPositional = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--help" || word == "-h") {
            std::printf("usage: %s\n", usage_.c_str());
            std::exit(0);
        }
        if (word.empty() || word.front() == '-') {
            const Option* option = find(word);
            // refuse ends the program, so `option` is not null below.
            if (option == nullptr) refuse("unknown option: " + word);
            if (!option->valued) {
                option->take(word);
                continue;
            }
            if (i + 1 >= argc) refuse("missing value for " + word);
            // Taken whatever it starts with, so a number may be negative; the callback decides.
            const std::string value = argv[++i];
            if (!option->take(value)) refuse("not a value for " + word + ": " + value);
            continue;
        }
        if (nextPositional >= positionals_.size()) refuse("unknown word: " + word);
        // Registering a positional adds its option too, so find succeeds here.
        if (!find(positionals_[nextPositional++])->take(word)) refuse("not a value here: " + word);
    }
}

} // namespace kestrane::bench
