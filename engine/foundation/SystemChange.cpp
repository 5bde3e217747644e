/*
 * Holds one of four kinds of system change in a variant and turns it into shell text, JSON and a
 * hash. The factories wrap the fields, and command() only writes the text; nothing is run here.
 * Commands for launch jobs begin with the condition their expectation supplies, so a job that no
 * longer meets it is left alone. Most functions visit the variant with one handler per kind, so a
 * new kind without a handler does not compile; from_json picks by key instead and must be extended
 * by hand.
 */
#include "engine/foundation/SystemChange.h"

#include "engine/foundation/HashMix.h"
#include "engine/foundation/ShellQuoting.h"
#include "shared/suitefiles/JsonText.h"

#include <nlohmann/json.hpp>

namespace kestrane {

namespace {

// Merges several lambdas into one callable for std::visit, which then picks the handler by the
// alternative's type. The using declaration brings the call operators into one scope; without it a
// call would be ambiguous between the bases.
template <class... Handlers> struct Overloaded : Handlers... { using Handlers::operator()...; };
// Lets Overloaded{...} deduce its base types from the lambdas, whose types cannot be written out.
template <class... Handlers> Overloaded(Handlers...) -> Overloaded<Handlers...>;

std::string quotedWord(std::string_view text) {
    return ShellQuoting::quoted(text);
}

// The path without its last component, trailing slashes dropped first; "/" for a top-level
// path and "" for a bare name.
std::string parentFolder(std::string_view path) {
    // The size check keeps a lone "/" from being stripped to nothing. "/a/b//" becomes "/a/b"
    // here, and its parent is then "/a".
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    std::string_view parent = path.substr(0, slash);
    // Repeated slashes before the last name leave some at the end of the parent: "/a//b" is cut to
    // "/a/" and becomes "/a" here.
    while (parent.size() > 1 && parent.back() == '/')
        parent.remove_suffix(1);
    // An empty parent means the only slash left was the leading one, as in "/b", so the parent is
    // the root.
    return parent.empty() ? std::string("/") : std::string(parent);
}

// Writes "<condition> && <tool> <action> '<domain>/<label>'". The condition gets the same quoted
// target and tool as the action, so both speak of the same job, and the && skips the action when
// the condition fails.
std::string launchdCommand(const std::string& label, const LaunchDomain& domain,
                           const JobExpectation& expecting, std::string_view launchctlPath,
                           const std::string& action) {
    const std::string tool = ShellQuoting::shellWord(launchctlPath);
    const std::string target = quotedWord(domain.name() + "/" + label);
    return expecting.condition(target, tool) + " && " + tool + " " + action + " " + target;
}

} // namespace

// The fields are stored unchecked. Text the shell cannot take, such as a label with a null
// character, shows up only when command() quotes it and throws ShellTextError.
SystemChange SystemChange::stopJob(std::string label, LaunchDomain domain, JobExpectation expecting) {
    return SystemChange(StopJob{std::move(label), domain, std::move(expecting)});
}

// The plist appears in the command only when enabling, as bootstrap loads a job from its file. For
// disabling it is still kept and takes part in the JSON and the hash.
SystemChange SystemChange::setJob(std::string label, LaunchDomain domain, std::string plist, bool enabled,
                                  JobExpectation expecting) {
    return SystemChange(SetJob{std::move(label), domain, std::move(plist), enabled, std::move(expecting)});
}

SystemChange SystemChange::setAppExtension(std::string bundleID, bool enabled) {
    return SystemChange(SetAppExtension{std::move(bundleID), enabled});
}

SystemChange SystemChange::movePlugin(std::string from, std::string to) {
    return SystemChange(MovePlugin{std::move(from), std::move(to)});
}

// For launch jobs the domain decides: only the system domain needs administrator rights. Moving a
// plugin needs them whatever its paths are.
bool SystemChange::needsAdmin() const {
    return std::visit(Overloaded{
                          [](const StopJob& stop) { return stop.domain.isSystem(); },
                          [](const SetJob& set) { return set.domain.isSystem(); },
                          [](const SetAppExtension&) { return false; },
                          [](const MovePlugin&) { return true; },
                      },
                      value_);
}

// Throws ShellTextError when a text that goes into the command is not valid UTF-8 or holds a null
// character, so no partial command is returned.
std::string SystemChange::command(std::string_view launchctlPath, std::string_view pluginkitPath) const {
    return std::visit(
        Overloaded{
            [&](const StopJob& stop) {
                return launchdCommand(stop.label, stop.domain, stop.expecting, launchctlPath, "bootout");
            },
            [&](const SetJob& set) {
                // Enabling comes before bootstrap because launchd refuses to load a disabled job.
                // The braces tie "; true" to the load alone: without them the true would also run
                // after a failed guard or enable, and the whole command would report success.
                const std::string tool = ShellQuoting::shellWord(launchctlPath);
                const std::string target = quotedWord(set.domain.name() + "/" + set.label);
                // The exit status is that of the guard and of enable/disable; the load or unload
                // after it may find the job already there or gone.
                if (set.enabled)
                    return launchdCommand(set.label, set.domain, set.expecting, launchctlPath, "enable") +
                           " && { " + tool + " bootstrap " + quotedWord(set.domain.name()) + " " +
                           quotedWord(set.plist) + "; true; }";
                // Disable and bootout both name the job by domain and label, unlike bootstrap,
                // which takes the domain and the plist. If the guard or the disable fails, the
                // group is skipped and the job stays loaded.
                return launchdCommand(set.label, set.domain, set.expecting, launchctlPath, "disable") +
                       " && { " + tool + " bootout " + target + "; true; }";
            },
            [&](const SetAppExtension& extension) {
                // Carries no guard, unlike the launch job commands: it sets the choice to "use" or
                // "ignore" whatever it was before.
                return ShellQuoting::shellWord(pluginkitPath) + " -e " +
                       (extension.enabled ? "use" : "ignore") + " -i " + quotedWord(extension.bundleID);
            },
            [&](const MovePlugin& move) {
                // Refuses when anything, even a dangling link, is at the target; mv -n never replaces.
                const std::string to = quotedWord(move.to);
                // Two tests are needed because -e follows links and calls a dangling one absent,
                // while -L sees the link itself. The target's parent is then created if needed:
                // for "/x/y/a.plugin" that is '/x/y'. Each && stops the chain at the first
                // failure, so the move runs only after all the earlier steps succeeded.
                return "[ ! -e " + to + " ] && [ ! -L " + to + " ] && /bin/mkdir -p " +
                       quotedWord(parentFolder(move.to)) + " && /bin/mv -n " + quotedWord(move.from) + " " +
                       to;
            },
        },
        value_);
}

// The case and field names written here are the ones from_json reads back, so both must change
// together. The domain and the expectation are written by their own conversions.
void to_json(nlohmann::json& json, const SystemChange& change) {
    json = std::visit(
        Overloaded{
            [](const SystemChange::StopJob& stop) {
                return JsonText::Wire::caseObject("stopJob", {{"label", stop.label},
                                                              {"domain", nlohmann::json(stop.domain)},
                                                              {"expecting", nlohmann::json(stop.expecting)}});
            },
            [](const SystemChange::SetJob& set) {
                return JsonText::Wire::caseObject("setJob", {{"label", set.label},
                                                             {"domain", nlohmann::json(set.domain)},
                                                             {"plist", set.plist},
                                                             {"enabled", set.enabled},
                                                             {"expecting", nlohmann::json(set.expecting)}});
            },
            [](const SystemChange::SetAppExtension& extension) {
                return JsonText::Wire::caseObject(
                    "setAppExtension", {{"bundleID", extension.bundleID}, {"enabled", extension.enabled}});
            },
            [](const SystemChange::MovePlugin& move) {
                return JsonText::Wire::caseObject("movePlugin", {{"from", move.from}, {"to", move.to}});
            },
        },
        change.value());
}

// Each branch reads all its fields before the assignment, so an exception thrown while reading
// leaves the given change as it was.
void from_json(const nlohmann::json& json, SystemChange& change) {
    const std::string key =
        JsonText::Wire::caseKey(json, {"stopJob", "setJob", "setAppExtension", "movePlugin"});
    const nlohmann::json& payload = JsonText::Wire::payload(json, key);
    if (key == "stopJob") {
        change = SystemChange::stopJob(JsonText::Wire::string(payload, "label"),
                                       JsonText::Wire::member(payload, "domain").get<LaunchDomain>(),
                                       JsonText::Wire::member(payload, "expecting").get<JobExpectation>());
    } else if (key == "setJob") {
        change = SystemChange::setJob(JsonText::Wire::string(payload, "label"),
                                      JsonText::Wire::member(payload, "domain").get<LaunchDomain>(),
                                      JsonText::Wire::string(payload, "plist"),
                                      JsonText::Wire::boolean(payload, "enabled"),
                                      JsonText::Wire::member(payload, "expecting").get<JobExpectation>());
    } else if (key == "setAppExtension") {
        change = SystemChange::setAppExtension(JsonText::Wire::string(payload, "bundleID"),
                                               JsonText::Wire::boolean(payload, "enabled"));
    } else {
        // Taken for whatever key the branches above do not name. A case added to the list given to
        // caseKey needs its own branch, or it would be read as a plugin move.
        change = SystemChange::movePlugin(JsonText::Wire::string(payload, "from"),
                                          JsonText::Wire::string(payload, "to"));
    }
}

} // namespace kestrane

// Hashes the kind first and then the fields of that kind, so two changes built from equal values
// hash alike.
std::size_t
std::hash<kestrane::SystemChange>::operator()(const kestrane::SystemChange& change) const noexcept {
    kestrane::HashMix mix;
    const auto text = [&mix](const std::string& value) { mix.add(std::hash<std::string>{}(value)); };
    // The index of the alternative keeps kinds apart even when their fields hold the same values.
    mix.add(change.value().index());
    const auto domain = [&mix](const kestrane::LaunchDomain& value) {
        mix.add(std::hash<kestrane::LaunchDomain>{}(value));
    };
    const auto expectation = [&mix](const kestrane::JobExpectation& value) {
        mix.add(std::hash<kestrane::JobExpectation>{}(value));
    };
    // Overloaded sits in an unnamed namespace inside kestrane, so the qualified name still finds
    // it here, outside kestrane, but only within this source file.
    std::visit(kestrane::Overloaded{
                   [&](const kestrane::SystemChange::StopJob& stop) {
                       text(stop.label);
                       domain(stop.domain);
                       expectation(stop.expecting);
                   },
                   [&](const kestrane::SystemChange::SetJob& set) {
                       text(set.label);
                       domain(set.domain);
                       text(set.plist);
                       mix.add(set.enabled);
                       expectation(set.expecting);
                   },
                   [&](const kestrane::SystemChange::SetAppExtension& extension) {
                       text(extension.bundleID);
                       mix.add(extension.enabled);
                   },
                   [&](const kestrane::SystemChange::MovePlugin& move) {
                       text(move.from);
                       text(move.to);
                   },
               },
               change.value());
    return mix.value();
}
