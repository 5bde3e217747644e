/*
 * Works out the state of a set of extension ids by going through the preference files of all
 * profiles in Chrome's data folder. Each file can only raise flags (enabled, disabled, pinned,
 * attempted, parsed), and the state is chosen from them once all files have been seen. Files that
 * cannot be read or parsed are passed over, so one damaged profile does not hide what another one
 * shows.
 */
#include "engine/browsercare/ChromeExtensionState.h"

#include "engine/foundation/FolderListing.h"
#include "platform/BoundedRead.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

namespace fs = std::filesystem;

namespace kestrane {

namespace {

// Chrome switches an extension off with "state" 0 or with reasons that it keeps in a list (or,
// in older profiles, a bit mask).
bool isSwitchedOff(const nlohmann::json& entry) {
    const auto state = entry.find("state");
    // Any other "state" decides nothing by itself; the reasons below are still looked at.
    if (state != entry.end() && state->is_number_integer() && *state == 0) return true;
    const auto reasons = entry.find("disable_reasons");
    if (reasons == entry.end()) return false;
    // An empty list, like a mask of 0, means that no reason is left and the extension is on.
    if (reasons->is_array()) return !reasons->empty();
    if (reasons->is_number_integer()) return *reasons != 0;
    return false;
}

} // namespace

fs::path ChromeExtensionState::chromeFolder(const fs::path& home) {
    return home / "Library/Application Support/Google/Chrome";
}

const std::set<std::string>& ChromeExtensionState::skippedProfiles() {
    static const std::set<std::string> names{"System Profile", "Guest Profile"};
    return names;
}

ChromeExtensionState ChromeExtensionState::read(const fs::path& home, const std::set<std::string>& ids) {
    const fs::path root = chromeFolder(home);
    std::vector<std::string> names;
    if (!FolderListing::names(root, names)) {
        // A folder that exists but cannot be listed is told apart from one that is not there. The
        // link itself is examined, so a dangling link counts as existing.
        std::error_code missing;
        return of(fs::exists(fs::symlink_status(root, missing)) ? Kind::unreadable : Kind::notFound);
    }
    std::sort(names.begin(), names.end());
    std::vector<fs::path> entries;
    for (const std::string& name : names)
        entries.push_back(root / name);

    bool enabled = false, disabled = false, pinned = false, attempted = false, parsed = false;
    for (const fs::path& entry : entries) {
        if (skippedProfiles().contains(entry.filename().string())) continue;
        for (const char* name : {"Preferences", "Secure Preferences"}) {
            const fs::path file = entry / name;
            std::error_code statError;
            // Entries that are no profiles usually end here: without a preference file they do not
            // count as attempted.
            if (!fs::exists(fs::symlink_status(file, statError))) continue;
            attempted = true;
            const auto bytes = BoundedRead::ofFile(file, false, largestFile).bytes;
            if (!bytes) continue;
            // With exceptions turned off, malformed text gives a discarded value, which fails the
            // object test below.
            const auto document = nlohmann::json::parse(*bytes, nullptr, false);
            if (!document.is_object()) continue;
            // Set before the extension is looked for, so a readable file that does not mention it
            // leads to notFound, not unreadable.
            parsed = true;
            const auto extensions = document.find("extensions");
            if (extensions == document.end() || !extensions->is_object()) continue;
            const auto settings = extensions->find("settings");
            if (settings != extensions->end() && settings->is_object()) {
                for (const std::string& id : ids) {
                    const auto setting = settings->find(id);
                    if (setting == settings->end() || !setting->is_object()) continue;
                    // An entry with neither key does not count as an installed extension.
                    if (!setting->contains("location") && !setting->contains("path")) continue;
                    (isSwitchedOff(*setting) ? disabled : enabled) = true;
                }
            }
            // Looked up apart from the settings, so the pin may stand in a different file than the
            // entry that enables the extension.
            const auto pins = extensions->find("pinned_extensions");
            if (pins != extensions->end() && pins->is_array()) {
                for (const auto& pin : *pins) {
                    if (pin.is_string() && ids.contains(pin.get<std::string>())) pinned = true;
                }
            }
        }
    }
    if (enabled) return installed(pinned);
    if (disabled) return of(Kind::disabled);
    // With one broken file and one that parsed without a matching entry, this is skipped and the
    // answer is notFound.
    if (attempted && !parsed) return of(Kind::unreadable);
    return of(Kind::notFound);
}

std::string toString(ChromeExtensionState::Kind kind) {
    switch (kind) {
    case ChromeExtensionState::Kind::installed:
        return "installed";
    case ChromeExtensionState::Kind::disabled:
        return "disabled";
    case ChromeExtensionState::Kind::notFound:
        return "notFound";
    case ChromeExtensionState::Kind::unreadable:
        return "unreadable";
    }
    return {};
}

} // namespace kestrane
