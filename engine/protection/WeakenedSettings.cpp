/*
 * Finds user defaults that switch system features off and builds the command that takes each one
 * back. A fixed table of checks is run against a value source, and the rows whose stored value
 * counts as switched on are returned. The live variant supplies a source that reads the preference
 * files below a home folder; any other source can be passed to the same filter. Each returned row
 * carries the domain and key from which its id, command and task are made.
 */
#include "engine/protection/WeakenedSettings.h"

#include "engine/foundation/PropertyListFile.h"
#include "engine/foundation/ShellQuoting.h"

#include <algorithm>
#include <cctype>

namespace kestrane {

std::string WeakenedSetting::id() const {
    return domain + " " + key;
}

// Deleting the key, rather than writing false, leaves no stored value behind, so the system's own
// default applies again. The global domain with NSAppSleepDisabled gives "/usr/bin/defaults delete
// -g NSAppSleepDisabled".
std::string WeakenedSetting::resetCommand() const {
    const std::string domainWord =
        domain == WeakenedSettings::globalDomain ? std::string("-g") : ShellQuoting::shellWord(domain);
    return "/usr/bin/defaults delete " + domainWord + " " + ShellQuoting::shellWord(key);
}

MaintenanceTask WeakenedSetting::resetTask() const {
    return MaintenanceTask{
        .id = "reset " + id(), .title = "Zurücksetzen", .detail = title, .command = resetCommand()};
}

namespace WeakenedSettings {

namespace {

const char* const diskImageText =
    "macOS prüft Disk-Images (.dmg) vor dem Öffnen auf Beschädigung und Manipulation. Diese "
    "Einstellung schaltet die Prüfung ab; sie stammt meist von einem alten Tuning-Werkzeug, das das "
    "Öffnen beschleunigen wollte.";
const char* const appNapText =
    "App Nap lässt verdeckte Apps ruhen und spart so Energie. Diese Einstellung schaltet das für jede "
    "App ab; der Akku hält kürzer, schneller wird der Mac dadurch nicht.";
const char* const diskImages = "com.apple.frameworks.diskimages";

} // namespace

// Builds a new vector on each call, which is why found() may move rows out of it.
std::vector<WeakenedSetting> checks() {
    return {
        {diskImages, "skip-verify", "Prüfung von Disk-Images abgeschaltet", diskImageText},
        {diskImages, "skip-verify-locked", "Prüfung schreibgeschützter Disk-Images abgeschaltet",
         diskImageText},
        {diskImages, "skip-verify-remote", "Prüfung von Disk-Images aus dem Netzwerk abgeschaltet",
         diskImageText},
        {std::string(globalDomain), "NSAppSleepDisabled", "App Nap für alle Apps abgeschaltet", appNapText},
    };
}

bool isSwitchedOn(const Value& value) {
    if (const bool* flag = std::get_if<bool>(&value)) return *flag;
    if (const std::int64_t* number = std::get_if<std::int64_t>(&value)) return *number != 0;
    if (const std::string* text = std::get_if<std::string>(&value)) {
        std::string lower = *text;
        // The unsigned char parameter matters: std::tolower is undefined for negative values,
        // which bytes of non-ASCII text can be where char is signed. Blanks are not trimmed, so "
        // yes" counts as off.
        std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
        return lower == "yes" || lower == "true" || lower == "1";
    }
    // Reached for std::monostate: a date, data, array or dictionary never counts as switched on.
    return false;
}

std::vector<WeakenedSetting> found(const ValueSource& source) {
    std::vector<WeakenedSetting> weakened;
    for (WeakenedSetting& check : checks()) {
        // No stored value means the setting was not touched, which counts the same as switched
        // off.
        const std::optional<Value> value = source(check.domain, check.key);
        if (value && isSwitchedOn(*value)) weakened.push_back(std::move(check));
    }
    return weakened;
}

std::optional<Value> liveValue(const std::filesystem::path& home, const std::string& domain,
                               const std::string& key) {
    const std::string file = domain == globalDomain ? ".GlobalPreferences.plist" : domain + ".plist";
    const std::optional<PropertyListFile::Document> document =
        PropertyListFile::read(home / "Library/Preferences" / file);
    // A file that cannot be read and a key that is absent give the same answer, none, so neither
    // is reported as an error.
    if (!document) return std::nullopt;
    const std::optional<PropertyListFile::Value> value = document->root()[key];
    if (!value) return std::nullopt;
    if (const auto flag = value->boolean()) return Value(*flag);
    if (const auto number = value->integer()) return Value(*number);
    if (const auto text = value->string()) return Value(*text);
    // The key exists but holds another kind of value. This differs from none, though
    // isSwitchedOn() turns both into "not weakened".
    return Value(std::monostate{});
}

std::vector<WeakenedSetting> live(const std::filesystem::path& home) {
    // Capturing `home` by reference is enough, since found() makes its calls before it returns and
    // does not keep the source.
    return found(
        [&](const std::string& domain, const std::string& key) { return liveValue(home, domain, key); });
}

} // namespace WeakenedSettings

} // namespace kestrane
