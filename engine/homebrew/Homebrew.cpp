/*
 * Prepares brew runs and reads what brew answers, without starting a process itself. For a run, it
 * lays fixed quiet settings over the environment and adds a variable naming a private settings
 * file once that file holds the wanted text. For an answer, it parses the outdated query strictly
 * and the info query leniently, then merges both into a table keyed by lower-cased app file names
 * or "token:" entries; the lookup of an app has to spell its keys the same way. Commands are built
 * only for tokens that pass the token rule.
 */
#include "engine/homebrew/Homebrew.h"

#include "engine/foundation/BoundedFile.h"
#include "engine/foundation/UnicodeText.h"
#include "platform/AtomicFile.h"
#include "platform/Error.h"
#include "platform/RunnableProgram.h"

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrane {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Larger than any configuration text written here; a bigger file is simply different.
constexpr std::size_t largestSettingsFile = 4096;

// Owns one descriptor and closes it at the end of the scope; -1 stands for none. Copies are
// deleted because two owners would close the same number twice, the second time perhaps hitting a
// descriptor opened since.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int value) : fd(value) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

// A folder that holds files named to brew: this user's own, closed to others' writes and reached
// without a link at its last step. In a folder someone else may write to, a planted file could be
// named, or the file swapped after it was checked and before brew reads it.
int openPrivateFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info {};
    // The opened descriptor is asked, not the path, so the answers hold for the very folder used
    // afterwards. 022 is the write bit of group and others: mode 0755 leaves 0 and passes, 0775
    // leaves 020 and is turned down.
    if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & 022) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The settings file's text when it is a regular file of this user's, reached without a link and
// closed to others' writes; anything else is no usable file (and is replaced). The folder is private,
// so the file checked here is the one read.
std::optional<std::string> readSettings(int directory, const fs::path& file) {
    struct stat info {};
    // A missing file ends here too, so a first run and a file with the wrong owner or mode both
    // lead to a fresh write.
    if (::fstatat(directory, file.filename().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 022) != 0)
        return std::nullopt;
    return BoundedFile::read(file, false, largestSettingsFile).bytes;
}

// Writes the file anew beside the old one, which it then replaces, all in the private folder held
// open; private to this user, as brew's settings are nobody else's.
bool writeSettings(int directory, const std::string& name, const std::string& text) {
    return AtomicFile::replace(directory, name, text, 0600) == 0;
}

// Leaves the settings file with the given text in its private folder; false when the folder is no
// private folder or the file cannot be made so. Nothing is named to brew then.
bool settingsInPlace(const fs::path& file, const std::string& text) {
    // A bare file name has an empty parent path, which cannot be opened; "." names the folder it
    // is relative to.
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    const std::string name = file.filename().string();
    // These names stand for a folder or for nothing; a path ending in "/" has an empty file name,
    // for instance.
    if (name.empty() || name == "." || name == "..") return false;
    // Held until the return, so the write goes into the folder that was checked even if its path
    // is renamed meanwhile.
    const Descriptor directory(openPrivateFolder(folder));
    if (directory.fd < 0) return false;
    // An absent text equals no string, so an unusable file is written anew, while a file that
    // already matches is left untouched.
    return readSettings(directory.fd, file) == text || writeSettings(directory.fd, name, text);
}

// Throws in each case, which lets callers go on after a failed check without a branch of their
// own.
[[noreturn]] void unreadable(const std::string& what) {
    throw Error("„" + what + "“ fehlt oder hat den falschen Typ");
}

// The answer is a reference into the object, so the object must outlive it; do not pass a
// temporary.
const json& member(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) unreadable(key);
    return *found;
}

std::string stringMember(const json& object, const char* key) {
    const json& value = member(object, key);
    if (!value.is_string()) unreadable(key);
    return value.get<std::string>();
}

struct OutdatedCask {
    std::string name;
    std::vector<std::string> installedVersions;
    std::string currentVersion;
};

// Every listed key must be there with its type, else the whole document is unreadable.
std::vector<OutdatedCask> outdatedCasks(std::string_view text) {
    json document;
    try {
        document = json::parse(text);
    } catch (const json::parse_error& error) {
        // Turns the JSON library's exception into the suite's own error type, keeping the byte
        // where parsing stopped.
        throw Error("kein gültiges JSON (Byte " + std::to_string(error.byte) + ")");
    }
    if (!document.is_object()) unreadable("casks");
    const json& casks = member(document, "casks");
    if (!casks.is_array()) unreadable("casks");
    std::vector<OutdatedCask> result;
    for (const json& cask : casks) {
        if (!cask.is_object()) unreadable("casks");
        OutdatedCask record{stringMember(cask, "name"), {}, stringMember(cask, "current_version")};
        const json& installed = member(cask, "installed_versions");
        if (!installed.is_array()) unreadable("installed_versions");
        // An empty list is accepted here; casksByAppName decides what then counts as the installed
        // version.
        for (const json& version : installed) {
            if (!version.is_string()) unreadable("installed_versions");
            record.installedVersions.push_back(version.get<std::string>());
        }
        result.push_back(std::move(record));
    }
    return result;
}

// The lenient counterpart of stringMember: a missing key, a null and a value of another type all
// read as absent.
std::optional<std::string> optionalString(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::string lastComponent(const std::string& path) {
    return fs::path(path).filename().string();
}

CommandAction brewCommand(std::string id, std::string title, std::string detail, const fs::path& brew,
                          std::vector<std::string> arguments) {
    CommandAction action;
    action.id = std::move(id);
    action.title = std::move(title);
    action.detail = std::move(detail);
    action.executable = brew;
    action.arguments = std::move(arguments);
    return action;
}

} // namespace

// Each path must start with "/", as the callers cut off the first character to place it below the
// system root.
const std::vector<std::string>& Homebrew::candidatePaths() {
    static const std::vector<std::string> paths{"/opt/homebrew/bin/brew", "/usr/local/bin/brew",
                                                "/home/linuxbrew/.linuxbrew/bin/brew"};
    return paths;
}

// With --greedy Homebrew also lists casks that update themselves or carry the version "latest",
// which it otherwise passes over.
const std::vector<std::string>& Homebrew::outdatedArguments() {
    static const std::vector<std::string> arguments{"outdated", "--cask", "--greedy", "--json=v2"};
    return arguments;
}

const std::vector<std::string>& Homebrew::installedInfoArguments() {
    static const std::vector<std::string> arguments{"info", "--cask", "--json=v2", "--installed"};
    return arguments;
}

const Homebrew::Environment& Homebrew::quietEnvironment() {
    static const Environment variables{
        {"HOMEBREW_NO_AUTO_UPDATE", "1"},     {"HOMEBREW_NO_ANALYTICS", "1"},
        {"HOMEBREW_NO_INSTALL_CLEANUP", "1"}, {"HOMEBREW_NO_ENV_HINTS", "1"},
        {"HOMEBREW_NO_AUTOREMOVE", "1"},
    };
    return variables;
}

std::optional<fs::path> Homebrew::locate(const fs::path& systemRoot) {
    for (const std::string& candidate : candidatePaths()) {
        // Joining an absolute path would discard the system root, so the leading slash goes first:
        // "/test" and "/opt/homebrew/bin/brew" give "/test/opt/homebrew/bin/brew".
        const fs::path brew = systemRoot / candidate.substr(1);
        if (RunnableProgram::at(brew)) return brew;
    }
    return std::nullopt;
}

bool Homebrew::isValidToken(std::string_view text) {
    if (text.empty()) return false;
    const auto lowerOrDigit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    // A first character that is a letter or digit keeps a token from being read as an option
    // ("--force") or as a parent folder (".."). As "/" is not allowed at all, a token is also a
    // single path component.
    if (!lowerOrDigit(text.front())) return false;
    for (const char c : text)
        if (!lowerOrDigit(c) && std::string_view("-._+@").find(c) == std::string_view::npos) return false;
    return true;
}

// 120 and 30 give the lines "speed-limit = 1", "speed-time = 120" and "connect-timeout = 30". The
// text is compared whole with the file on disk, so a change of even a space here causes a rewrite.
std::string Homebrew::curlConfig(int stall, int connect) {
    return "speed-limit = 1\nspeed-time = " + std::to_string(stall) +
           "\nconnect-timeout = " + std::to_string(connect) + "\n";
}

Homebrew::Environment Homebrew::environment(const fs::path& settingsFile, const std::string& config) {
    Environment variables = quietEnvironment();
    // The variable is added only after the file is known to hold the text; otherwise brew runs
    // without these curl settings.
    if (!settingsInPlace(settingsFile, config)) return variables;
    variables["HOMEBREW_CURLRC"] = settingsFile.string();
    return variables;
}

Homebrew::Environment Homebrew::environment(const std::optional<fs::path>& privateFolder) {
    if (!privateFolder) return quietEnvironment();
    return environment(*privateFolder / curlConfigName, curlConfig(stallSeconds, connectSeconds));
}

Homebrew::CaskTable Homebrew::casksByAppName(std::string_view outdatedJSON,
                                             std::optional<std::string_view> infoJSON) {
    const std::vector<OutdatedCask> outdated = outdatedCasks(outdatedJSON);
    // The pointers lead into the vector above, which must not change while the map is in use. Of
    // two records with the same name the first is kept.
    std::map<std::string, const OutdatedCask*> byToken;
    for (const OutdatedCask& cask : outdated)
        byToken.emplace(cask.name, &cask);

    CaskTable table;
    std::set<std::string> claimed;
    json info;
    // With exceptions turned off, broken JSON yields a discarded value. That is no object, so it
    // is treated like absent info.
    if (infoJSON) info = json::parse(*infoJSON, nullptr, false);
    const json* casks = nullptr;
    if (info.is_object()) {
        const auto found = info.find("casks");
        if (found != info.end() && found->is_array()) casks = &*found;
    }
    // The conditional yields a temporary list, which the loop keeps alive until it ends; do not
    // keep references to its elements beyond that.
    for (const json& object : casks ? *casks : json::array()) {
        if (!object.is_object()) continue;
        const std::optional<std::string> token = optionalString(object, "token");
        if (!token) continue;
        HomebrewCask cask{*token};
        if (const auto found = byToken.find(*token); found != byToken.end()) {
            const OutdatedCask& record = *found->second;
            // The last listed version counts as installed: "1.0", "1.1" gives "1.1". An empty list
            // falls back to the info document.
            cask.installedVersion = record.installedVersions.empty() ? optionalString(object, "installed")
                                                                     : record.installedVersions.back();
            cask.latestVersion = record.currentVersion;
            cask.isOutdated = true;
        } else {
            cask.installedVersion = optionalString(object, "installed");
            cask.latestVersion = optionalString(object, "version");
        }
        const auto artifacts = object.find("artifacts");
        // A cask without app names gets no entry here. If it is outdated it stays unclaimed and
        // the loop below adds it by token; if not, it is left out of the table.
        for (const std::string& app : appArtifacts(artifacts == object.end() ? nullptr : &*artifacts)) {
            // When two casks name the same app, the later one in the document replaces the
            // earlier.
            table[UnicodeText::lower(app)] = cask;
            claimed.insert(*token);
        }
    }
    for (const OutdatedCask& record : outdated) {
        if (claimed.contains(record.name)) continue;
        const std::string key = "token:" + record.name;
        if (table.contains(key)) continue;
        table[key] = HomebrewCask{record.name,
                                  record.installedVersions.empty()
                                      ? std::nullopt
                                      : std::optional<std::string>(record.installedVersions.back()),
                                  record.currentVersion, true};
    }
    return table;
}

std::vector<std::string> Homebrew::appArtifacts(const json* artifacts) {
    std::vector<std::string> names;
    if (!artifacts || !artifacts->is_array()) return names;
    for (const json& artifact : *artifacts) {
        if (!artifact.is_object()) continue;
        const auto apps = artifact.find("app");
        if (apps == artifact.end() || !apps->is_array()) continue;
        // A target is the name the app gets on installation, so it replaces the listed names:
        // "Foo.app" with the target "/Applications/Bar.app" gives "Bar.app".
        if (const std::optional<std::string> target = optionalString(artifact, "target")) {
            names.push_back(lastComponent(*target));
            continue;
        }
        for (const json& app : *apps)
            if (app.is_string()) names.push_back(lastComponent(app.get<std::string>()));
    }
    return names;
}

std::optional<HomebrewCask> Homebrew::cask(const InstalledApp& app, const CaskTable& table) {
    const std::string fileName = app.url.filename().string();
    if (const auto found = table.find(UnicodeText::lower(fileName)); found != table.end())
        return found->second;
    // "Visual Studio Code.app" is first sought as "visual studio code.app", then as
    // "token:visual-studio-code". The second form can only find outdated casks, since the table
    // holds no others by token.
    std::string stem = UnicodeText::lower(app.url.stem().string());
    for (char& c : stem)
        if (c == ' ') c = '-';
    if (const auto found = table.find("token:" + stem); found != table.end()) return found->second;
    return std::nullopt;
}

std::optional<CommandAction> Homebrew::upgradeCommand(const std::string& token, const fs::path& brew) {
    if (!isValidToken(token)) return std::nullopt;
    return brewCommand("brewUpgrade-" + token, "Mit Homebrew aktualisieren",
                       "Homebrew lädt die neue Version und ersetzt die App. Läuft die App, kann Homebrew "
                       "sie dafür beenden.",
                       brew, {"upgrade", "--cask", token});
}

// --force lets Homebrew go on when the app's files are already gone.
std::optional<CommandAction> Homebrew::uninstallCommand(const std::string& token, const fs::path& brew) {
    if (!isValidToken(token)) return std::nullopt;
    return brewCommand("brewUninstall-" + token, "Aus Homebrew austragen",
                       "Homebrew führt die App danach nicht mehr als installiert.", brew,
                       {"uninstall", "--cask", "--force", token});
}

// Looks at the token and brew alone. A refusal does not make the command absent, so callers must
// check the refusal before running it.
std::optional<CommandAction> CaskUninstall::command() const {
    return Homebrew::uninstallCommand(token, brew);
}

} // namespace kestrane
