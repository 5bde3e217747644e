/*
 * Asks launchctl about one label and turns exit status and printed text into a LoadedJobRead.
 * readLoadedJob runs the tool and hands the finished result to interpret, which calls
 * parseLoadedPath only after status 0. parseOverrides stands apart and works on text the caller
 * supplies. The parsers skip or reject what they do not recognise and report no error.
 */
#include "engine/startup/LaunchctlReader.h"

#include "engine/foundation/UnicodeText.h"
#include "platform/TextSplit.h"

#include <csignal>
#include <vector>

namespace kestrane {

namespace {

using UnicodeText::trimmedBlanks;

} // namespace

LoadedJobRead LaunchctlReader::readLoadedJob(std::string_view label, const LaunchDomain& domain,
                                             const std::filesystem::path& launchctl,
                                             ToolProcess::Seconds limit, std::stop_token stop) {
    ToolCommand command;
    command.executable = launchctl;
    // With the domain name "gui/501" the target reads "gui/501/com.example.tool". The label is
    // passed on as given; LaunchItem::isAddressable is the test for what may reach launchctl.
    command.arguments = {"print", domain.name() + "/" + std::string(label)};
    ToolProcess process(std::move(command), false, SIGKILL);
    return interpret(process.run(limit, std::move(stop)));
}

LoadedJobRead LaunchctlReader::interpret(const ToolProcess::Result& result) {
    using Kind = ToolProcess::Ending::Kind;
    switch (result.ending.kind) {
    case Kind::timedOut:
        return LoadedJobRead::timedOut();
    case Kind::exited:
        // Status 0 means loaded even when no path can be parsed; LaunchItem::ownership then calls
        // the job foreign.
        if (result.ending.exitCode == 0)
            return LoadedJobRead::answered(LoadedJob::loaded(parseLoadedPath(result.text())));
        if (result.ending.exitCode == LoadedJob::unknownLabelStatus)
            return LoadedJobRead::answered(LoadedJob::notLoaded());
        // Another status does not prove the job is absent, so the answer stays empty and ownership
        // reads it as unknown, not notLoaded.
        return LoadedJobRead::answered(std::nullopt);
    case Kind::notStarted:
    case Kind::cancelled:
        break;
    }
    return LoadedJobRead::answered(std::nullopt);
}

std::optional<std::string> LaunchctlReader::parseLoadedPath(std::string_view printOutput) {
    constexpr std::string_view marker = "\tpath = ";
    for (const std::string_view line : TextSplit::pieces(printOutput, '\n')) {
        // The match includes the single leading tab, so a more deeply indented "path = " line is
        // passed over.
        if (!line.starts_with(marker)) continue;
        const std::string_view rest = line.substr(marker.size());
        if (rest.starts_with("/")) return std::string(rest);
        // The first match decides: a value that is not an absolute path ends the search.
        return std::nullopt;
    }
    return std::nullopt;
}

std::map<std::string, bool> LaunchctlReader::parseOverrides(std::string_view printDisabledOutput) {
    constexpr std::string_view separator = " => ";
    std::map<std::string, bool> overrides;
    for (const std::string_view rawLine : TextSplit::pieces(printDisabledOutput, '\n')) {
        const std::string_view line = trimmedBlanks(rawLine);
        const std::size_t at = line.find(separator);
        if (at == std::string_view::npos) continue;
        const std::string_view name = line.substr(0, at);
        const std::string_view value = line.substr(at + separator.size());
        // A second separator makes the split between label and value ambiguous, so the line is
        // skipped.
        if (value.find(separator) != std::string_view::npos) continue;
        // Without the size test a lone quote would pass as both ends and yield an empty label.
        if (name.size() < 2 || name.front() != '"' || name.back() != '"') continue;
        bool disabled = false;
        // The value answers "is it disabled", so "true" means switched off.
        if (value == "disabled" || value == "true")
            disabled = true;
        else if (value == "enabled" || value == "false")
            disabled = false;
        else
            continue;
        // Strips the quotes; when a label occurs twice, the later line wins.
        overrides[std::string(name.substr(1, name.size() - 2))] = disabled;
    }
    return overrides;
}

} // namespace kestrane
