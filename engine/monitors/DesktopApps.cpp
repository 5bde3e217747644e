/*
 * Builds a table of desktop apps from their ".desktop" files and tells which app a process belongs
 * to. The constructor takes the folders in order of precedence, filters the entries and resolves
 * the program of each. byProgram() then matches by executable path, byControlGroups() by the name
 * of the systemd scope. Both return pointers into apps_, which are valid no longer than the table
 * itself.
 */
#include "engine/monitors/DesktopApps.h"

#include "engine/foundation/FolderListing.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/startup/DesktopEntry.h"
#include "engine/uninstaller/LaunchServices.h"
#include "platform/TextSplit.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <system_error>
#include <unistd.h>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view suffix = ".desktop";

std::optional<std::string> value(const std::map<std::string, std::string>& keys, const std::string& key) {
    const auto found = keys.find(key);
    if (found == keys.end()) return std::nullopt;
    return found->second;
}

// TryExec names a file the entry needs: without it the desktop shows no such app.
bool tryExecHolds(const std::map<std::string, std::string>& keys) {
    const auto tryExec = value(keys, "TryExec");
    if (!tryExec || tryExec->empty()) return true;
    // An absolute path must be executable, a bare name must be found on the search path, and a
    // relative path with a slash in it fails.
    if (tryExec->front() == '/') return ::access(tryExec->c_str(), X_OK) == 0;
    return tryExec->find('/') == std::string::npos && DesktopEntry::onSearchPath(*tryExec).has_value();
}

// A unit name with systemd's "\xNN" escapes undone (a "-" inside an id is written "\x2d").
std::string unescapedUnit(std::string_view unit) {
    std::string out;
    for (std::size_t i = 0; i < unit.size(); ++i) {
        // Turns "app-org.foo\x2dbeta-12.scope" into "app-org.foo-beta-12.scope". An escape that is
        // cut short or holds other characters is copied as it stands.
        if (unit[i] == '\\' && i + 3 < unit.size() && unit[i + 1] == 'x' &&
            std::isxdigit(static_cast<unsigned char>(unit[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(unit[i + 3]))) {
            // Both digits were checked above, so stoi cannot throw. Three characters are skipped
            // here and the fourth by the loop.
            out += static_cast<char>(std::stoi(std::string(unit.substr(i + 2, 2)), nullptr, 16));
            i += 3;
        } else {
            out += unit[i];
        }
    }
    return out;
}

// The id must be followed by "-" and at least one more character: "org.foo" fits "org.foo-12" but
// neither "org.foobar-12" nor "org.foo-".
bool scopeNames(std::string_view body, std::string_view id) {
    return body.size() > id.size() + 1 && body.starts_with(id) && body[id.size()] == '-';
}

} // namespace

DesktopApps::DesktopApps(const std::vector<fs::path>& folders) {
    std::set<std::string> seen;
    for (const fs::path& folder : folders) {
        std::vector<fs::path> files;
        for (const fs::path& file : FolderListing::entries(folder)) {
            const std::string name = file.filename().string();
            if (name.size() > suffix.size() && name.ends_with(suffix) && UnicodeText::isValidUtf8(name))
                files.push_back(file);
        }
        // Sorting makes the order of apps_, and so the first match in byProgram(), independent of
        // the order of the listing.
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            std::string id = file.filename().string();
            id.resize(id.size() - suffix.size());
            // The id is claimed before the entry is read, so an entry dropped below still blocks
            // those of the same id in later folders.
            if (!seen.insert(id).second) continue;
            const auto keys = DesktopEntry::read(file);
            // A missing Type differs from "Application" and drops the entry; a missing Hidden
            // differs from "true" and keeps it.
            if (!keys || value(*keys, "Type") != "Application" || value(*keys, "Hidden") == "true" ||
                !tryExecHolds(*keys))
                continue;
            App app{id, file, value(*keys, "Name").value_or(id), value(*keys, "Icon").value_or(""),
                    std::nullopt};
            if (const auto exec = value(*keys, "Exec")) {
                if (const auto program = DesktopEntry::program(*exec)) {
                    std::error_code resolving;
                    // When the path cannot be resolved it is kept as the entry gives it. Without a
                    // usable Exec the program stays absent: byProgram() cannot find the app, but
                    // its scope still can.
                    const fs::path resolved = fs::canonical(*program, resolving);
                    app.program = resolving ? *program : resolved.string();
                }
            }
            // The id is a sound substitute, since the file name passed the same UTF-8 test above.
            if (!UnicodeText::isValidUtf8(app.name)) app.name = id;
            apps_.push_back(std::move(app));
        }
    }
}

DesktopApps DesktopApps::live() {
    return DesktopApps(LaunchServices::live().applicationEntryFolders());
}

const DesktopApps::App* DesktopApps::byProgram(const std::string& executable) const {
    const auto found =
        std::find_if(apps_.begin(), apps_.end(), [&](const App& app) { return app.program == executable; });
    return found == apps_.end() ? nullptr : &*found;
}

const DesktopApps::App* DesktopApps::byControlGroups(std::string_view groups) const {
    for (const std::string_view line : TextSplit::lines(groups)) {
        // Only the last part of the path counts, the innermost group:
        // "0::/user.slice/app-gnome-org.foo-12.scope" gives "app-gnome-org.foo-12.scope".
        const auto slash = line.rfind('/');
        if (slash == std::string_view::npos) continue;
        const std::string unit = unescapedUnit(line.substr(slash + 1));
        if (!unit.starts_with("app-") || !unit.ends_with(".scope")) continue;
        // Cuts off "app-" (4) and ".scope" (6), leaving "gnome-org.foo-12". The two cannot
        // overlap, so the length does not wrap.
        const std::string_view body = std::string_view(unit).substr(4, unit.size() - 4 - 6);
        // The launcher's name, when there is one, comes first and holds no "-". An id may itself
        // begin another's ("org.foo" and "org.foo-beta"): the longest that fits names the app.
        const auto dash = body.find('-');
        const App* best = nullptr;
        for (const App& app : apps_) {
            // Tried with and without a launcher, as the text does not tell which it is:
            // "gnome-org.foo-12" fits "org.foo" only after its first dash.
            const bool fits = scopeNames(body, app.id) ||
                              (dash != std::string_view::npos && scopeNames(body.substr(dash + 1), app.id));
            if (fits && (!best || app.id.size() > best->id.size())) best = &app;
        }
        if (best) return best;
    }
    return nullptr;
}

} // namespace kestrane
