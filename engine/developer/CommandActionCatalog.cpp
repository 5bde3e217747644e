/*
 * Builds the list of clean-ups that developer tools carry out themselves, plus one action that
 * empties the Trash in process. The definitions method works out the simctl paths, then joins the
 * Docker, Homebrew and simulator entries with the one for tart. From these, toolStatus looks for
 * each entry's program, and available turns the entries whose program was found into runnable
 * actions through resolved. What was read while building can be stale when the user confirms, so
 * some entries carry an argumentsNow function that reads the state again and returns the arguments
 * that still hold, or nothing.
 */
#include "engine/developer/CommandActionCatalog.h"

#include "engine/developer/CommandActionRunner.h"
#include "engine/developer/CommandPreviewParsers.h"
#include "engine/developer/SimulatorInventory.h"
#include "engine/foundation/UserHome.h"
#include "platform/Mounts.h"
#include "platform/RunnableProgram.h"
#include "platform/Trash.h"

#include <algorithm>
#include <ctime>
#include <unistd.h>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

// An absolute tool path of the catalog, taken below the system root.
std::string below(const fs::path& systemRoot, const std::string& path) {
    // relative_path drops the leading slash; joining an absolute path would replace systemRoot
    // altogether. Below "/fixture", "/usr/bin/docker" becomes "/fixture/usr/bin/docker"; below "/"
    // it stays as it is.
    return (systemRoot / fs::path(path).relative_path()).string();
}

// A day as the user reads it here, without time: "5.3.2026".
std::string numericDate(std::chrono::system_clock::time_point date) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
    std::tm local{};
    // localtime_r fails when the year does not fit its fields; the summary then shows "?" in place
    // of a date. On success the day is that of the local time zone.
    if (::localtime_r(&seconds, &local) == nullptr) return "?";
    // tm_mon counts from 0 and tm_year from 1900, so the fields 5, 2 and 126 give "5.3.2026".
    return std::to_string(local.tm_mday) + "." + std::to_string(local.tm_mon + 1) + "." +
           std::to_string(local.tm_year + 1900);
}

// "2 Simulatoren: iPhone 15 (iOS 17.2, zuletzt am 3.1.2026), …"
std::string idleSummary(const std::vector<SimulatorInventory::Device>& idle) {
    std::string summary = idle.size() == 1 ? "1 Simulator" : std::to_string(idle.size()) + " Simulatoren";
    summary += ": ";
    for (std::size_t i = 0; i < idle.size(); ++i) {
        const SimulatorInventory::Device& device = idle[i];
        if (i > 0) summary += ", ";
        // lastUsed is read without a check, so each device passed in must carry a date. The list
        // comes from SimulatorInventory::idle.
        summary += device.name + " (" + SimulatorInventory::runtimeName(device.runtime) + ", zuletzt am " +
                   numericDate(*device.lastUsed) + ")";
    }
    return summary;
}

} // namespace

CommandTarget::CommandTarget(const DockerContext& context)
    : arguments(context.arguments()), summary(context.summary()) {
    // A context that is not local still keeps its arguments and summary. The reason does not
    // remove the entry from the catalog: it travels into the action, where preview and run both
    // stop on it and show it to the user.
    if (!context.isLocal)
        unavailableReason =
            "Nicht verfügbar: Dieser Docker-Kontext erreicht Docker nicht über einen Socket auf diesem Mac "
            "(unix://) und kann zu einem anderen Rechner führen. Kestrane räumt Docker nur über einen Socket "
            "auf "
            "diesem Mac auf. Wähle einen lokalen Kontext (docker context use, DOCKER_HOST nicht gesetzt) und "
            "öffne "
            "die Wartung erneut.";
}

// Copies everything the action needs, so the action can outlive the definition. The target's
// arguments go in front of the run, the preview and the re-checked arguments alike, so all three
// address the same target.
CommandAction CommandActionDefinition::resolved(const fs::path& executable) const {
    const std::vector<std::string> prefix = target ? target->arguments : std::vector<std::string>{};
    // The prefix is captured by copy because this lambda is stored inside argumentsNow below and
    // called long after this method has returned. With a prefix of two elements, the three Docker
    // prune arguments become five.
    const auto prefixed = [prefix](const std::vector<std::string>& rest) {
        std::vector<std::string> all = prefix;
        all.insert(all.end(), rest.begin(), rest.end());
        return all;
    };
    CommandAction action;
    action.id = id;
    action.title = title;
    action.detail = detail;
    action.executable = executable;
    action.arguments = prefixed(arguments);
    if (previewArguments) action.previewArguments = prefixed(*previewArguments);
    action.isPermanent = isPermanent;
    action.parsePreview = parsePreview;
    if (target) {
        action.target = target->summary;
        action.unavailableReason = target->unavailableReason;
    }
    // The wrapper is set only when the definition has a function: an empty argumentsNow tells the
    // runner to use the fixed arguments, while wrapping an empty function would throw when called.
    if (argumentsNow)
        action.argumentsNow = [now = argumentsNow, prefixed]() -> std::optional<std::vector<std::string>> {
            auto rest = now();
            if (!rest) return std::nullopt;
            // The prefix must be added here too. Without it the list would still pass the runner's
            // subsequence check, as dropping leading elements is allowed, and the tool would run
            // against its default target.
            return prefixed(*rest);
        };
    return action;
}

std::optional<std::string> CommandActionCatalog::selectedDeveloperDirectory(const fs::path& systemRoot) {
    std::error_code error;
    // Reads one link level and returns its text as stored: the destination is neither placed below
    // systemRoot nor checked for existence. A missing path or one that is not a link sets the
    // error and yields nothing.
    const fs::path destination = fs::read_symlink(below(systemRoot, "/var/db/xcode_select_link"), error);
    if (error) return std::nullopt;
    return destination.string();
}

// These entries are returned whether or not their tools are installed; that is decided later in
// toolStatus. The order of each candidate list matters, since the first executable path wins.
std::vector<CommandActionDefinition>
CommandActionCatalog::fixedDefinitions(const fs::path& home, const fs::path& systemRoot,
                                       const std::vector<std::string>& simctl, const Environment& environment,
                                       const DockerContext::LinkTarget& linkTarget) {
    const DockerContext context = DockerContext::current(home, environment, linkTarget);
    const std::vector<std::string> pruneArguments{"system", "prune", "-f"};
    // The -f flag skips Docker's confirmation question, which could not be answered because the
    // runner gives tools no input. Leaving out the flags for all images and for volumes is what
    // keeps the promise in the detail text, so the two must change together.
    CommandActionDefinition docker{
        .id = "dockerPrune",
        .title = "Docker aufräumen",
        .detail = "Entfernt gestoppte Container, ungenutzte Netzwerke, Images ohne Namen und ungenutzten "
                  "Build-Cache. "
                  "Benannte Images und alle Volumes mit Daten bleiben erhalten. Nicht umkehrbar; Docker baut "
                  "Gelöschtes beim nächsten Build oder Pull neu.",
        .toolName = "docker",
        .candidates = {below(systemRoot, "/usr/local/bin/docker"),
                       below(systemRoot, "/opt/homebrew/bin/docker"),
                       below(systemRoot, "/Applications/Docker.app/Contents/Resources/bin/docker"),
                       (home / ".docker/bin/docker").string(), (home / ".orbstack/bin/docker").string(),
                       below(systemRoot, "/usr/bin/docker")},
        .arguments = pruneArguments,
        .previewArguments = std::vector<std::string>{"system", "df", "--format", "{{json .}}"},
        .target = CommandTarget(context),
        // Runs only against the very daemon the preview measured, and only a local one.
        .argumentsNow = [home, environment, linkTarget, context,
                         pruneArguments]() -> std::optional<std::vector<std::string>> {
            // The context is worked out again at run time from the captured inputs. If the user
            // has switched to another context since the catalog was built, the arguments differ
            // and the run is refused. The returned list has no prefix, because resolved adds it.
            const DockerContext now = DockerContext::current(home, environment, linkTarget);
            if (!now.isLocal || now.arguments() != context.arguments()) return std::nullopt;
            return pruneArguments;
        },
        .parsePreview = CommandPreviewParsers::dockerSystemDF,
    };
    // Preview and run use the same subcommand, with --dry-run making the preview report without
    // removing. There is no argumentsNow, so the run uses the fixed arguments.
    CommandActionDefinition brew{
        .id = "brewCleanup",
        .title = "Homebrew aufräumen",
        .detail = "Entfernt alte Versionen installierter Pakete und veraltete Downloads aus dem "
                  "Homebrew-Cache. Nicht "
                  "umkehrbar; eine alte Version lässt sich nur durch Neuinstallation zurückholen.",
        .toolName = "brew",
        .candidates = {below(systemRoot, "/opt/homebrew/bin/brew"), below(systemRoot, "/usr/local/bin/brew"),
                       below(systemRoot, "/home/linuxbrew/.linuxbrew/bin/brew")},
        .arguments = {"cleanup"},
        .previewArguments = std::vector<std::string>{"cleanup", "--dry-run"},
        .parsePreview = CommandPreviewParsers::brewCleanupDryRun,
    };
    // simctl itself decides at run time which devices the word "unavailable" covers, so this entry
    // carries no list of udids to check again.
    CommandActionDefinition unavailable{
        .id = "simctlDeleteUnavailable",
        .title = "Verwaiste Simulatoren löschen",
        .detail = "Löscht iOS-Simulatoren, deren Laufzeit nicht mehr installiert ist, samt ihren Daten. "
                  "Simulatoren "
                  "mit installierter Laufzeit bleiben erhalten. Nicht umkehrbar.",
        .toolName = "simctl",
        .candidates = simctl,
        .arguments = {"delete", "unavailable"},
        .previewArguments = std::vector<std::string>{"list", "devices", "unavailable", "-j"},
        .parsePreview = CommandPreviewParsers::simctlUnavailable,
    };
    return {docker, brew, unavailable};
}

std::vector<CommandActionDefinition>
CommandActionCatalog::simulatorDefinitions(const fs::path& home, const fs::path& systemRoot, Date now,
                                           const std::vector<std::string>& simctl) {
    std::vector<CommandActionDefinition> definitions;
    const auto devices = SimulatorInventory::devices(home);
    // An unreadable device list is treated like an empty one: the idle entry is left out, while
    // the runtime entries below are still gathered.
    const auto idle = SimulatorInventory::idle(devices.value_or(std::vector<SimulatorInventory::Device>{}),
                                               idleSimulatorDays, now);
    // Without an idle simulator the command would be a bare "delete" with nothing to act on, so no
    // entry is made. With A and B idle, the arguments are "delete", "A", "B".
    if (!idle.empty()) {
        std::vector<std::string> udids;
        for (const auto& device : idle)
            udids.push_back(device.udid);
        std::vector<std::string> arguments{"delete"};
        arguments.insert(arguments.end(), udids.begin(), udids.end());
        // The udids are fixed here and handed to both the parser and stillIdle, so the preview and
        // the later check speak about the same simulators. The parser judges idleness by the
        // passed-in now, the later check by the clock at run time.
        definitions.push_back({
            .id = "simctlDeleteIdle",
            .title = "Lange ungenutzte Simulatoren löschen",
            .detail = "Löscht iOS-Simulatoren, die seit über " + std::to_string(idleSimulatorDays) +
                      " Tagen nicht gestartet wurden, samt den Apps und Daten darin. Xcode legt bei Bedarf "
                      "neue an. Nicht umkehrbar.",
            .toolName = "simctl",
            .candidates = simctl,
            .arguments = std::move(arguments),
            .previewArguments = std::vector<std::string>{"list", "devices", "-j"},
            .target = CommandTarget(idleSummary(idle)),
            .argumentsNow = stillIdle(udids, home),
            .parsePreview = CommandPreviewParsers::simctlIdle(udids, idleSimulatorDays, now),
        });
    }
    for (const SimulatorInventory::RuntimeImage& image :
         SimulatorInventory::unusedRuntimes(home, systemRoot)) {
        std::vector<std::string> arguments{"runtime", "delete", image.uuid};
        // The uuid in the id keeps the entries of several runtimes apart. The lambda captures a
        // copy of the image, because the list being looped over is gone once the loop ends.
        definitions.push_back({
            .id = "simctlRuntimeDelete-" + image.uuid,
            .title = "Ungenutzte Simulator-Laufzeit " + SimulatorInventory::runtimeName(image.runtime) +
                     " löschen",
            .detail = "Kein Simulator nutzt diese Laufzeit. Xcode lädt sie bei Bedarf in den Einstellungen "
                      "unter Komponenten neu. Nicht umkehrbar.",
            .toolName = "simctl",
            .candidates = simctl,
            .arguments = arguments,
            .previewArguments = std::vector<std::string>{"runtime", "list", "-j"},
            // Runs only while no simulator has taken the very image up since.
            .argumentsNow = [home, systemRoot, image,
                             arguments]() -> std::optional<std::vector<std::string>> {
                const auto unused = SimulatorInventory::unusedRuntimes(home, systemRoot);
                // The image is compared by its own equality and not by uuid alone. If the fresh
                // list has no equal image, the run is refused.
                if (std::find(unused.begin(), unused.end(), image) == unused.end()) return std::nullopt;
                return arguments;
            },
            .parsePreview = CommandPreviewParsers::simctlRuntime(image.uuid),
        });
    }
    return definitions;
}

// Works like a filter over the previewed udids: with A, B and C previewed and B started since, the
// result is "delete", "A", "C". Looping over udids and not over the idle list keeps the order the
// runner's subsequence check demands, and keeps out a simulator that became idle after the
// preview.
CommandAction::ArgumentsNow CommandActionCatalog::stillIdle(std::vector<std::string> udids, fs::path home) {
    return [udids = std::move(udids), home = std::move(home)]() -> std::optional<std::vector<std::string>> {
        const auto devices = SimulatorInventory::devices(home);
        // An unreadable list refuses the run, since nothing then shows that the simulators are
        // still unused.
        if (!devices) return std::nullopt;
        const auto idle =
            SimulatorInventory::idle(*devices, idleSimulatorDays, std::chrono::system_clock::now());
        std::vector<std::string> arguments{"delete"};
        for (const std::string& udid : udids)
            if (std::any_of(idle.begin(), idle.end(),
                            [&](const SimulatorInventory::Device& device) { return device.udid == udid; }))
                arguments.push_back(udid);
        // A size of 1 means that just the word "delete" is left.
        if (arguments.size() == 1) return std::nullopt;
        return arguments;
    };
}

// The preview lists the images tart holds from OCI registries, whereas the run prunes its caches.
// No argumentsNow is set, so the arguments run as written here.
CommandActionDefinition CommandActionCatalog::tartPrune(const fs::path& home, const fs::path& systemRoot) {
    return {
        .id = "tartPrune",
        .title = "Cache von tart leeren",
        .detail =
            "Entfernt heruntergeladene Vorlagen für virtuelle Macs aus dem Cache von tart. Die angelegten "
            "virtuellen Macs bleiben erhalten; eine neue Kopie einer Vorlage lädt tart neu herunter. Nicht "
            "umkehrbar.",
        .toolName = "tart",
        .candidates = {(home / ".local/bin/tart").string(), below(systemRoot, "/opt/homebrew/bin/tart"),
                       below(systemRoot, "/usr/local/bin/tart"),
                       (home / "Applications/tart.app/Contents/MacOS/tart").string(),
                       below(systemRoot, "/Applications/tart.app/Contents/MacOS/tart")},
        .arguments = {"prune", "--entries", "caches", "--older-than", "0"},
        .previewArguments = std::vector<std::string>{"list", "--source", "oci", "--format", "json"},
        .parsePreview = CommandPreviewParsers::tartOCIList,
    };
}

std::vector<CommandActionDefinition>
CommandActionCatalog::definitions(const fs::path& home, const fs::path& systemRoot, Date now,
                                  const std::optional<std::string>& developerDirectory,
                                  const Environment& environment,
                                  const DockerContext::LinkTarget& linkTarget) {
    std::vector<std::string> simctl;
    std::vector<std::string> developers;
    // The selected developer folder goes first, so its simctl is preferred to those of the two
    // standard locations. It is used as passed in, without being placed below systemRoot.
    if (developerDirectory) developers.push_back(*developerDirectory);
    developers.push_back(below(systemRoot, "/Applications/Xcode.app/Contents/Developer"));
    developers.push_back(below(systemRoot, "/Applications/Xcode-beta.app/Contents/Developer"));
    for (const std::string& folder : developers)
        simctl.push_back(folder + "/usr/bin/simctl");
    // The order built here is kept by toolStatus and available: Docker, Homebrew, unavailable
    // simulators, idle simulators, unused runtimes, tart.
    auto all = fixedDefinitions(home, systemRoot, simctl, environment, linkTarget);
    for (auto& simulator : simulatorDefinitions(home, systemRoot, now, simctl))
        all.push_back(std::move(simulator));
    all.push_back(tartPrune(home, systemRoot));
    return all;
}

bool CommandActionCatalog::executableFile(const std::string& path) {
    return RunnableProgram::at(path);
}

std::vector<CommandToolStatus>
CommandActionCatalog::toolStatus(const std::vector<CommandActionDefinition>& definitions,
                                 const IsExecutable& isExecutable) {
    std::vector<CommandToolStatus> statuses;
    for (const CommandActionDefinition& definition : definitions) {
        // Each definition gets a status, even when no candidate is executable; executable then
        // stays empty and isInstalled returns false.
        CommandToolStatus status{definition, std::nullopt};
        for (const std::string& candidate : definition.candidates)
            if (isExecutable(candidate)) {
                status.executable = fs::path(candidate);
                break;
            }
        statuses.push_back(std::move(status));
    }
    return statuses;
}

std::vector<CommandAction>
CommandActionCatalog::available(const std::vector<CommandActionDefinition>& definitions,
                                const IsExecutable& isExecutable) {
    std::vector<CommandAction> actions;
    for (const CommandToolStatus& status : toolStatus(definitions, isExecutable))
        if (status.executable) actions.push_back(status.definition.resolved(*status.executable));
    return actions;
}

// For 1 removed and 2 failed the text is "1 Objekt endgültig gelöscht. 2 Objekte ließen sich nicht
// löschen." Zero removed takes the plural, and zero failed leaves out the second sentence.
std::string CommandActionCatalog::trashEmptiedText(std::size_t removed, std::size_t failed) {
    std::string text =
        std::to_string(removed) + (removed == 1 ? " Objekt" : " Objekte") + " endgültig gelöscht.";
    if (failed > 0)
        text += " " + std::to_string(failed) +
                (failed == 1 ? " Objekt ließ sich nicht löschen." : " Objekte ließen sich nicht löschen.");
    return text;
}

const CommandAction& CommandActionCatalog::emptyTrash() {
    // Built once on the first call, and the returned reference stays valid from then on. The
    // executable and arguments remain unset, because the runner calls performs before it would
    // look at them.
    static const CommandAction action = [] {
        CommandAction made;
        made.id = "emptyTrash";
        made.title = "Papierkorb endgültig leeren";
        made.detail =
            "Löscht alle Objekte im Papierkorb und in den Papierkörben externer Volumes endgültig. Das "
            "lässt sich nicht rückgängig machen.";
        made.isPermanent = true;
        // The user's freedesktop bins, emptied through held folders; no program runs, so it also
        // works without a desktop session.
        made.performs = [](std::stop_token stop) {
            Trash::Emptied total;
            // Home, mounts and bins are read at each run and not when the action is built, so a
            // volume mounted in between is included.
            for (const Trash::Bin& bin : Trash::bins(UserHome::url(), Mounts::liveTable(), ::getuid())) {
                // A stop takes effect between two bins. Bins emptied before it stay emptied, and
                // their counts do not appear in the result.
                if (stop.stop_requested()) return CommandResult(-1, "Abgebrochen");
                // A test process has its home below the temporary folder but sees the machine's
                // real volumes; their bins are never its to empty.
                if (!CommandActionRunner::mayRun(bin.folder)) continue;
                const Trash::Emptied emptied = Trash::empty(bin);
                total.removed += emptied.removed;
                total.failed += emptied.failed;
            }
            // One object left behind is enough for exit code 1: 5 removed and 1 failed reports
            // failure, though the text still names the 5.
            return CommandResult(total.failed > 0 ? 1 : 0, trashEmptiedText(total.removed, total.failed));
        };
        return made;
    }();
    return action;
}

} // namespace kestrane
