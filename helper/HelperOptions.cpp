#include "helper/HelperOptions.h"

namespace kestrane {

const std::string& HelperOptions::usage() {
    static const std::string text =
        "usage: KestraneHelper [--socket PATH] --client PROGRAM [--system-root DIR]\n";
    return text;
}

HelperOptions HelperOptions::parse(const std::vector<std::string>& arguments) {
    HelperOptions options;
    bool rootGiven = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& name = arguments[i];
        std::optional<std::filesystem::path>* target = nullptr;
        if (name == "--socket")
            target = &options.socket;
        else if (name == "--client")
            target = &options.client;
        else if (name != "--system-root")
            throw UsageError("unknown argument: " + name);

        if (i + 1 >= arguments.size() || arguments[i + 1].empty())
            throw UsageError("missing value for " + name);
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
