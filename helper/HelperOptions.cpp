/*
 * Reads the helper's command line in one pass from left to right, each option taking the argument
 * after it as its value. The first problem throws, so a caller gets either complete options or
 * none. A missing --client is no error here; the field just stays empty.
 */
#include "helper/HelperOptions.h"

#include <charconv>

namespace kestrane {

const std::string& HelperOptions::usage() {
    static const std::string text =
        "usage: KestraneHelper [--socket PATH] --client PROGRAM [--system-root DIR] [--idle-exit SECONDS]\n";
    return text;
}

HelperOptions HelperOptions::parse(const std::vector<std::string>& arguments) {
    HelperOptions options;
    bool rootGiven = false;
    bool idleGiven = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& name = arguments[i];
        // Stays null for --system-root, whose field has a default and so cannot show whether it
        // was given; rootGiven keeps track of that instead.
        std::optional<std::filesystem::path>* target = nullptr;
        if (name == "--socket")
            target = &options.socket;
        else if (name == "--client")
            target = &options.client;
        else if (name != "--system-root" && name != "--idle-exit")
            throw UsageError("unknown argument: " + name);

        // Checked before either branch steps to the value, so arguments[++i] below is always in
        // range.
        if (i + 1 >= arguments.size() || arguments[i + 1].empty())
            throw UsageError("missing value for " + name);
        if (name == "--idle-exit") {
            if (idleGiven) throw UsageError(name + " given twice");
            idleGiven = true;
            const std::string& text = arguments[++i];
            long seconds = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
            // from_chars stops at the first character that does not fit, so "30s" parses as 30 but
            // leaves `end` short of the text's end and is refused. A number too large for long
            // sets `error`.
            if (error != std::errc() || end != text.data() + text.size() || seconds < 1 || seconds > 86400)
                throw UsageError(name + " needs a whole number of seconds from 1 to 86400");
            options.idleExit = std::chrono::seconds(seconds);
            continue;
        }
        std::filesystem::path value = arguments[++i];
        // The daemon runs from wherever it was started; a relative path would mean something else
        // to the client, so every path is spelled out.
        if (!value.is_absolute()) throw UsageError(name + " needs an absolute path");
        if (target) {
            if (target->has_value()) throw UsageError(name + " given twice");
            *target = std::move(value);
        } else {
            if (rootGiven) throw UsageError(name + " given twice");
            rootGiven = true;
            options.systemRoot = std::move(value);
        }
    }
    return options;
}

} // namespace kestrane
