// The uninstall plan of a cask, read from Homebrew's Caskroom records on disk.
#include "engine/foundation/BoundedFile.h"
#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/foundation/UserHome.h"
#include "engine/homebrew/Homebrew.h"
#include "platform/RunnableProgram.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrane {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Homebrew's receipts are small; anything larger is not one.
constexpr off_t largestRecord = 16 * 1024 * 1024;

// Given when the records are missing or malformed, and also when they do not name the app that was
// asked about.
const std::string refusedUnreadable = "Die Deinstallationsschritte des Casks sind nicht lesbar.";
const std::string refusedNotPreviewable =
    "Der Cask enthält Deinstallationsschritte, die Kestrane nicht vorab zeigen kann.";

// Kinds that appear in the plan as one step about terminal links and do not stop it.
const std::set<std::string, std::less<>> terminalLinkKinds{"binary",
                                                           "command_wrapper",
                                                           "manpage",
                                                           "bash_completion",
                                                           "zsh_completion",
                                                           "fish_completion",
                                                           "generate_completions_from_executable"};

// Kinds that end the plan with a refusal naming the kind. A kind in neither set is refused as
// well, with the general text, so one that is new to this code never slips through unmentioned.
const std::set<std::string, std::less<>> morePartsKinds{
    "artifact",    "appimage",     "audio_unit_plugin", "colorpicker",     "dictionary",
    "font",        "input_method", "internet_plugin",   "keyboard_layout", "mdimporter",
    "prefpane",    "qlplugin",     "screen_saver",      "service",         "suite",
    "vst3_plugin", "vst_plugin"};

// A JSON document that is a regular file of bounded size (a FIFO planted here must not block).
std::optional<json> readRecord(const fs::path& file) {
    const auto text = BoundedFile::read(file, true, static_cast<std::size_t>(largestRecord)).bytes;
    if (!text) return std::nullopt;
    // Broken JSON comes back as a discarded value instead of an exception; callers see it just
    // like a missing file.
    json document = json::parse(*text, nullptr, false);
    if (document.is_discarded()) return std::nullopt;
    return document;
}

// Entry names of a real folder (a linked folder lists as empty), sorted when asked; errors list
// as empty.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(folder, error))) return names;
    // Names come in the order the file system gives them; a caller that needs a fixed order sorts
    // them itself. An error midway ends the walk and keeps the names gathered so far.
    for (fs::directory_iterator entries(folder, error), end; !error && entries != end;
         entries.increment(error))
        names.push_back(entries->path().filename().string());
    return names;
}

// Asks about the entry itself, so a link whose target is gone still counts as a link.
bool isLink(const fs::path& path) {
    std::error_code error;
    return fs::is_symlink(fs::symlink_status(path, error));
}

// A value that is a JSON array is a list; any other value is a list of that one value.
std::vector<const json*> asList(const json& value) {
    // The pointers lead into the value, which must outlive the list. An empty array gives an empty
    // list, and an object counts as one element, not as its members.
    std::vector<const json*> list;
    if (value.is_array())
        for (const json& element : value)
            list.push_back(&element);
    else
        list.push_back(&value);
    return list;
}

// Signals and scripts are described without their names. The empty text at the end is for
// directives without a step: a directive added to knownDirective needs its own line here, or the
// plan would show an empty step.
std::string directiveStep(const std::string& directive, const std::string& names) {
    if (directive == "quit") return "beendet " + names;
    if (directive == "signal") return "beendet Prozesse per Signal";
    if (directive == "launchctl") return "entfernt Startobjekte: " + names;
    if (directive == "login_item") return "entfernt Anmeldeobjekte: " + names;
    if (directive == "kext") return "entfernt Kernel-Erweiterungen: " + names;
    if (directive == "script" || directive == "early_script") return "führt ein Skript des Herstellers aus";
    if (directive == "pkgutil") return "entfernt installierte Pakete samt ihrer Dateien (pkgutil): " + names;
    if (directive == "delete") return "löscht endgültig: " + names;
    if (directive == "trash") return "legt in den Papierkorb: " + names;
    if (directive == "rmdir") return "entfernt leere Ordner: " + names;
    return {};
}

// A name outside this set makes describe give up on the whole object. "on_upgrade" is known but
// has no step; describe passes over it.
bool knownDirective(const std::string& directive) {
    static const std::set<std::string, std::less<>> known{"quit",   "signal", "launchctl",    "login_item",
                                                          "kext",   "script", "early_script", "pkgutil",
                                                          "delete", "trash",  "rmdir",        "on_upgrade"};
    return known.contains(directive);
}

// The location of one "app" artifact: an absolute target as written, "~" as the user's home,
// anything else inside the cask's app folder. Nothing when the artifact is not readable.
std::optional<fs::path> appLocation(const json& value, const fs::path& appdir, const fs::path& systemRoot) {
    // The first element names the app and a trailing object may rename it: "Foo.app" followed by
    // the target "Bar.app" gives "Bar.app" in the app folder. With a single string, first and last
    // are the same element and no target is looked for.
    const std::vector<const json*> list = asList(value);
    if (list.empty() || !list.front()->is_string()) return std::nullopt;
    std::string name = fs::path(list.front()->get<std::string>()).filename().string();
    if (const json& last = *list.back(); last.is_object()) {
        const auto target = last.find("target");
        if (target != last.end() && target->is_string()) name = target->get<std::string>();
    }
    if (name.starts_with("/")) return systemRoot / name.substr(1);
    // "~/Apps/Bar.app" leaves "/Apps/Bar.app" after the cut. relative_path drops that slash too,
    // since joining an absolute path would discard the home folder.
    if (name.starts_with("~")) return UserHome::url() / fs::path(name.substr(1)).relative_path();
    return appdir / name;
}

// Drops whatever was gathered so far and names only the app asked about, so a half-read plan is
// never shown as if it were complete.
CaskUninstall refused(const Homebrew::CaskOwner& owner, const fs::path& app, std::string reason) {
    return CaskUninstall{owner.token, owner.brew, {app}, {}, std::move(reason)};
}

} // namespace

// Walks Caskroom, token, version and entry for each installation that has a runnable brew, and
// stops at the first link that resolves to the app.
std::optional<Homebrew::CaskOwner> Homebrew::cask(const fs::path& app, const fs::path& systemRoot) {
    const std::string wanted = CanonicalPath::of(app);
    for (const std::string& candidate : candidatePaths()) {
        const fs::path brew = systemRoot / candidate.substr(1);
        if (!RunnableProgram::at(brew)) continue;
        // Two steps up from the executable is the installation's prefix: "/opt/homebrew/bin/brew"
        // leads to "/opt/homebrew/Caskroom".
        const fs::path caskroom = brew.parent_path().parent_path() / "Caskroom";
        std::vector<std::string> tokens = namesIn(caskroom);
        // Sorted so that the same cask is answered each time, should several hold a link to the
        // app.
        std::sort(tokens.begin(), tokens.end());
        for (const std::string& token : tokens) {
            if (!isValidToken(token)) continue;
            for (const std::string& version : namesIn(caskroom / token)) {
                // Hidden folders such as ".metadata" lie beside the version folders and are not
                // versions.
                if (version.starts_with(".")) continue;
                const fs::path folder = caskroom / token / version;
                for (const std::string& item : namesIn(folder))
                    if (isLink(folder / item) && CanonicalPath::of(folder / item) == wanted)
                        return CaskOwner{token, brew};
            }
        }
    }
    return std::nullopt;
}

// Finds the owner, reads its app folder and receipt, turns each artifact into an app or a step,
// and finally compares the apps with the disk. Once an owner is known, every way out returns a
// plan, with a refusal where something is unclear.
std::optional<CaskUninstall> Homebrew::caskUninstall(const fs::path& app, const fs::path& systemRoot) {
    const std::optional<CaskOwner> owner = cask(app, systemRoot);
    if (!owner) return std::nullopt;
    const fs::path metadata =
        owner->brew.parent_path().parent_path() / "Caskroom" / owner->token / ".metadata";

    // Stays absent when the file, "default" or "appdir" is missing or has the wrong type; that
    // alone is enough for a refusal below.
    std::optional<fs::path> appdir;
    if (const std::optional<json> config = readRecord(metadata / "config.json");
        config && config->is_object()) {
        const auto defaults = config->find("default");
        if (defaults != config->end() && defaults->is_object()) {
            const auto folder = defaults->find("appdir");
            if (folder != defaults->end() && folder->is_string()) {
                const std::string text = folder->get<std::string>();
                // Homebrew writes the folder as an absolute path of its own system.
                appdir = text.starts_with("/") ? systemRoot / text.substr(1) : fs::path(text);
            }
        }
    }
    const std::optional<json> receipt = readRecord(metadata / "INSTALL_RECEIPT.json");
    // Points into the receipt, which therefore has to live until the walk is over. It is set only
    // when each element is an object. An empty list passes this test too, but then names no app
    // and is refused after the walk.
    const json* artifacts = nullptr;
    if (receipt && receipt->is_object()) {
        const auto found = receipt->find("uninstall_artifacts");
        if (found != receipt->end() && found->is_array() &&
            std::all_of(found->begin(), found->end(),
                        [](const json& element) { return element.is_object(); }))
            artifacts = &*found;
    }
    if (!artifacts || !appdir) return refused(*owner, app, refusedUnreadable);

    CaskUninstall plan{owner->token, owner->brew, {}, {}, std::nullopt};
    // Objects iterate in ascending key order, as the walk requires.
    for (const json& artifact : *artifacts) {
        // An object may hold several kinds, and each is judged. A single kind that cannot be shown
        // refuses the whole plan, whatever was read before it.
        for (const auto& [kind, value] : artifact.items()) {
            if (kind == "app") {
                const std::optional<fs::path> location = appLocation(value, *appdir, systemRoot);
                if (!location) return refused(*owner, app, refusedUnreadable);
                plan.apps.push_back(*location);
            } else if (terminalLinkKinds.contains(kind)) {
                std::vector<std::string> names;
                // Elements that are not strings, such as an object with options, add no name; the
                // step itself is added even when no name is left.
                for (const json* element : asList(value))
                    if (element->is_string())
                        names.push_back(fs::path(element->get<std::string>()).filename().string());
                plan.steps.push_back("entfernt Links für das Terminal: " + listed(names));
            } else if (kind == "uninstall") {
                for (const json* element : asList(value)) {
                    const std::optional<std::vector<std::string>> steps =
                        element->is_object() ? describe(*element) : std::nullopt;
                    // One unknown directive, or an element that is no object, is enough: a plan
                    // without it would promise less than Homebrew does.
                    if (!steps) return refused(*owner, app, refusedNotPreviewable);
                    plan.steps.insert(plan.steps.end(), steps->begin(), steps->end());
                }
            } else if (kind == "zap" || kind == "stage_only") {
                // Neither adds to an uninstall: Homebrew runs zap only when asked with --zap,
                // which the uninstall command does not pass, and stage_only installs no artifact.
                continue;
            } else if (morePartsKinds.contains(kind)) {
                // The kind can go into the text as it is, because it equals one of the fixed names
                // in the set.
                return refused(*owner, app,
                               "Homebrew würde weitere Teile des Casks endgültig löschen (" + kind + ").");
            } else {
                // Kinds such as "pkg" or "uninstall_preflight" end here, as neither set names
                // them.
                return refused(*owner, app, refusedNotPreviewable);
            }
        }
    }

    // Records that do not lead to the app asked about would describe the removal of something
    // else. Both sides are compared in canonical form, so a different spelling of the same path
    // still matches.
    const std::string wanted = CanonicalPath::of(app);
    if (std::none_of(plan.apps.begin(), plan.apps.end(),
                     [&](const fs::path& location) { return CanonicalPath::of(location) == wanted; }))
        return refused(*owner, app, refusedUnreadable);
    std::vector<std::string> others;
    for (const fs::path& location : plan.apps) {
        std::error_code error;
        // An app that is already gone, or whose state cannot be read, does not count as a further
        // app, though it stays in the plan's list.
        if (CanonicalPath::of(location) != wanted && fs::exists(location, error))
            others.push_back(location.filename().string());
    }
    // Unlike the refusals above, this one keeps the apps and steps, as the records were read in
    // full. With A.app asked about and B.app still on disk, the text names B.app.
    if (!others.empty())
        plan.refusal =
            "Weitere Apps des Casks liegen noch auf dem Mac, die Homebrew endgültig löschen würde: " +
            listed(others) + ".";
    return plan;
}

// Gives one step per directive in key order. An empty object gives an empty list, which is not the
// same as absent: absent makes the caller refuse the plan.
std::optional<std::vector<std::string>> Homebrew::describe(const json& directives) {
    std::vector<std::string> steps;
    for (const auto& [directive, value] : directives.items()) {
        if (!knownDirective(directive)) return std::nullopt;
        // Applies to upgrades, so an uninstall has nothing to show for it.
        if (directive == "on_upgrade") continue;
        steps.push_back(directiveStep(directive, listed(strings(value))));
    }
    return steps;
}

namespace {

// Homebrew's directives nest a few levels at most; a record nested deeper than this is not
// Homebrew's, and its deeper strings are left out rather than walked on the stack.
constexpr int deepestNesting = 64;

// Adds strings depth first, in the order they are met. Numbers, booleans and nulls add nothing.
// The outermost value has depth 0, and an array or object at depth 64 is no longer opened.
void collectStrings(const json& value, int depth, std::vector<std::string>& found) {
    if (value.is_string()) {
        found.push_back(value.get<std::string>());
    } else if ((value.is_array() || value.is_object()) && depth < deepestNesting) {
        // Iterating an object yields its values, so the keys do not appear among the strings.
        for (const json& element : value)
            collectStrings(element, depth + 1, found);
    }
}

} // namespace

std::vector<std::string> Homebrew::strings(const json& value) {
    std::vector<std::string> found;
    collectStrings(value, 0, found);
    return found;
}

// Seven texts give the first five and " und 2 weitere"; exactly five get no ending, and none gives
// an empty text.
std::string Homebrew::listed(const std::vector<std::string>& texts) {
    std::string text;
    const std::size_t shown = std::min<std::size_t>(texts.size(), 5);
    // A cask names apps, jobs and files as it likes: each is set apart from the list and the step.
    for (std::size_t index = 0; index < shown; ++index) {
        if (index > 0) text += ", ";
        text += UnicodeText::isolated(texts[index]);
    }
    // The comparison also guards the unsigned subtraction, which would wrap for fewer than five
    // texts.
    if (texts.size() > 5) text += " und " + std::to_string(texts.size() - 5) + " weitere";
    return text;
}

} // namespace kestrane
