#include "engine/startup/AutostartEntries.h"

#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/FolderListing.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/foundation/UserHome.h"
#include "engine/startup/DesktopEntry.h"
#include "platform/TextSplit.h"
#include "shared/suitefiles/SuiteFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view suffix = ".desktop";

struct Entry {
    std::string fileName;
    std::map<std::string, std::string> keys; // of the [Desktop Entry] group
};

bool endsWith(std::string_view text, std::string_view end) {
    return text.size() > end.size() && text.substr(text.size() - end.size()) == end;
}

// One line of a text with its line end.
struct Line {
    std::size_t start;
    std::size_t end;       // past the line end
    std::string_view body; // without "\n" and a "\r" before it
};

std::vector<Line> linesOf(std::string_view text) {
    std::vector<Line> lines;
    for (std::string_view body : TextSplit::lines(text)) {
        const auto start = static_cast<std::size_t>(body.data() - text.data());
        const std::size_t end = std::min(start + body.size() + 1, text.size());
        if (body.ends_with('\r')) body.remove_suffix(1);
        lines.push_back({start, end, body});
    }
    return lines;
}

// The group's last Hidden line, the one the desktop reads.
std::optional<Line> lastHiddenLine(const std::vector<Line>& lines) {
    std::optional<Line> found;
    bool inGroup = false;
    for (const Line& line : lines) {
        if (line.body.starts_with("[")) {
            inGroup = line.body == "[Desktop Entry]";
            continue;
        }
        const auto equals = line.body.find('=');
        if (inGroup && equals != std::string_view::npos &&
            UnicodeText::trimmed(line.body.substr(0, equals)) == "Hidden")
            found = line;
    }
    return found;
}

// The text switched off: "Hidden=true" inserted after the group's last Hidden line, or right
// after the group header when it has none, so that it is the Hidden line the desktop reads;
// nothing else changes. Nothing when the line it would follow does not end.
std::optional<std::string> hiddenText(const std::string& text) {
    const std::vector<Line> lines = linesOf(text);
    std::optional<Line> after = lastHiddenLine(lines);
    if (!after) {
        const auto header = std::find_if(lines.begin(), lines.end(),
                                         [](const Line& line) { return line.body == "[Desktop Entry]"; });
        if (header == lines.end()) return std::nullopt;
        after = *header;
    }
    if (after->end == after->start + after->body.size()) return std::nullopt;
    const bool crlf = after->end - after->start == after->body.size() + 2;
    return text.substr(0, after->end) + (crlf ? "Hidden=true\r\n" : "Hidden=true\n") +
           text.substr(after->end);
}

// The text switched on again: without the group's last Hidden line when that says true, so an
// entry hidden by hiddenText() reads byte for byte as before.
std::optional<std::string> shownText(const std::string& text) {
    const std::optional<Line> hidden = lastHiddenLine(linesOf(text));
    if (!hidden || UnicodeText::trimmed(hidden->body.substr(hidden->body.find('=') + 1)) != "true")
        return std::nullopt;
    return text.substr(0, hidden->start) + text.substr(hidden->end);
}

// A flatpak app identifier: dot-separated names, at least two, so it can name no other folder.
bool isAppId(std::string_view id) {
    const auto parts = TextSplit::pieces(id, '.');
    for (const std::string_view part : parts)
        if (part.empty() || !std::all_of(part.begin(), part.end(), [](char c) {
                return c == '_' || c == '-' || std::isalnum(static_cast<unsigned char>(c));
            }))
            return false;
    return parts.size() >= 2;
}

// The flags of "flatpak run" that take no value; an option given with its value in one word
// ("--command=x") is passed over too. Any other word before the app could be an option whose
// value is the next word, which would then be taken for the app.
bool isFlatpakRunFlag(std::string_view word) {
    static constexpr std::string_view flags[] = {
        "-d",
        "--devel",
        "-v",
        "--verbose",
        "--ostree-verbose",
        "--log-session-bus",
        "--log-system-bus",
        "--log-a11y-bus",
        "--a11y-bus",
        "--no-a11y-bus",
        "--session-bus",
        "--no-session-bus",
        "--no-documents-portal",
        "--file-forwarding",
        "--die-with-parent",
        "--parent-expose-pids",
        "--parent-share-pids",
        "--sandbox",
        "--clear-env",
    };
    return std::find(std::begin(flags), std::end(flags), word) != std::end(flags) ||
           (word.starts_with("--") && word.find('=') != std::string_view::npos);
}

// What "flatpak run [options] APPID [args]" starts: the app's installed folder, the user's
// installation first as flatpak looks; nothing when it is installed in neither place. Nothing
// at all for words not plainly in that form.
std::optional<std::optional<std::string>> flatpakApp(const std::vector<DesktopEntry::Word>& words,
                                                     const fs::path& systemApps) {
    if (words.size() < 3 || words[1].text != "run") return std::nullopt;
    bool user = true;
    bool system = true;
    std::size_t at = 2;
    for (; at < words.size() && words[at].text.starts_with('-'); ++at) {
        const std::string& option = words[at].text;
        if (option == "--user") {
            system = false;
        } else if (option == "--system") {
            user = false;
        } else if (option.starts_with("--installation=") || !isFlatpakRunFlag(option)) {
            // Another installation keeps its apps in a folder of its own.
            return std::nullopt;
        }
    }
    if (at == words.size() || words[at].fieldCode || !isAppId(words[at].text) || (!user && !system))
        return std::nullopt;
    std::vector<fs::path> installed;
    if (user) installed.push_back(UserHome::dataHome() / "flatpak/app" / words[at].text);
    if (system) installed.push_back(systemApps / words[at].text);
    for (const fs::path& folder : installed) {
        std::error_code error;
        if (fs::is_directory(fs::symlink_status(folder, error))) return std::optional(folder.string());
    }
    return std::optional<std::string>();
}

// What an Exec value that starts its program through a launcher really starts: the program
// after env's variables, a flatpak app's folder (nothing when it is not installed). Nothing at
// all when it begins with no launcher or does not plainly read in the launcher's form: the first
// word then stands for the entry, as it does for any other.
std::optional<std::optional<std::string>> launchedProgram(std::string_view exec, const fs::path& systemApps) {
    const auto words = DesktopEntry::words(exec);
    if (!words || words->empty()) return std::nullopt;
    const std::string& launcher = words->front().text;
    if (DesktopEntry::namesLauncher(launcher, "env")) {
        const auto program = DesktopEntry::envProgram(*words);
        if (!program) return std::nullopt;
        return DesktopEntry::located((*words)[*program].text);
    }
    if (DesktopEntry::namesLauncher(launcher, "flatpak")) return flatpakApp(*words, systemApps);
    return std::nullopt;
}

std::optional<std::string> programPath(const std::map<std::string, std::string>& keys,
                                       const fs::path& systemApps) {
    const auto exec = keys.find("Exec");
    if (exec == keys.end()) return std::nullopt;
    const auto program = AutostartEntries::program(exec->second);
    if (!program) return std::nullopt;
    // Every entry started through one launcher would otherwise be that launcher's: switching
    // one off would switch them all off.
    if (auto launched = launchedProgram(exec->second, systemApps)) return std::move(*launched);
    // An absolute program is the entry's path whether or not it is still there: the item keeps
    // its place, and the page says that the program is missing.
    return DesktopEntry::located(*program);
}

// The entry files in name order; a missing folder holds none.
std::optional<std::vector<std::string>> entryFiles(const fs::path& folder) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(folder, error)))
        return error && error != std::errc::no_such_file_or_directory
                   ? std::nullopt
                   : std::optional(std::vector<std::string>{});
    std::vector<std::string> names;
    if (!FolderListing::names(folder, names)) return std::nullopt;
    std::erase_if(names, [](const std::string& name) {
        return !endsWith(name, suffix) || !UnicodeText::isValidUtf8(name);
    });
    std::sort(names.begin(), names.end());
    return names;
}

bool isTrue(const std::map<std::string, std::string>& keys, const std::string& key) {
    const auto found = keys.find(key);
    return found != keys.end() && found->second == "true";
}

// Started at login: not hidden, and not switched off through the desktop's own key.
bool isCurrent(const std::map<std::string, std::string>& keys) {
    const auto enabled = keys.find("X-GNOME-Autostart-enabled");
    return !isTrue(keys, "Hidden") && (enabled == keys.end() || enabled->second != "false");
}

// Replaces the entry file with `text` in one rename; a link in its place is replaced, never
// written through. The new file keeps the permissions of the entry it replaces: one its owner
// kept private stays private.
bool rewrite(const fs::path& file, const std::optional<std::string>& text) {
    if (!text) return false;
    std::error_code error;
    const fs::file_status status = fs::status(file, error);
    if (error) return false;
    try {
        SuiteFile::writeAtomically(file, *text, static_cast<unsigned>(status.permissions() & fs::perms::all));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool hide(const fs::path& file) {
    const auto text = DesktopEntry::text(file);
    return text && rewrite(file, hiddenText(*text));
}

// The Exec word for a program path, quoted as the desktop-entry rules ask, with the value-level
// escaping of the backslash on top; nothing for a path no entry can hold.
std::optional<std::string> execWord(const std::string& path) {
    if (!UnicodeText::isValidUtf8(path) || path.find_first_of("\n\r\t") != std::string::npos ||
        path.find('\0') != std::string::npos)
        return std::nullopt;
    std::string word = "\"";
    for (const char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') word += '\\';
        if (c == '%') word += '%';
        word += c;
    }
    word += '"';
    std::string escaped;
    for (const char c : word)
        escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return escaped;
}

} // namespace

AutostartEntries::AutostartEntries(fs::path folder, fs::path systemApps)
    : folder_(std::move(folder)), systemApps_(std::move(systemApps)) {}

AutostartEntries AutostartEntries::live() {
    return AutostartEntries(UserHome::configHome() / "autostart");
}

std::uint32_t AutostartEntries::identifier(std::string_view fileName) {
    std::uint32_t hash = 2166136261u;
    for (const char c : fileName) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

std::optional<std::string> AutostartEntries::program(std::string_view execValue) {
    std::size_t at = 0;
    auto first = DesktopEntry::word(execValue, at);
    if (!first || first->text.empty()) return std::nullopt;
    return std::move(first->text);
}

std::optional<std::vector<LoginItem>> AutostartEntries::items() const {
    const auto names = entryFiles(folder_);
    if (!names) return std::nullopt;
    std::vector<LoginItem> items;
    for (const std::string& name : *names) {
        const auto keys = DesktopEntry::read(folder_ / name);
        if (!keys || !isCurrent(*keys)) continue;
        // A name that is no UTF-8 could be neither shown nor remembered: the file's name stands in.
        const auto title = keys->find("Name");
        const bool titled = title != keys->end() && UnicodeText::isValidUtf8(title->second);
        items.push_back(LoginItem{
            .path = programPath(*keys, systemApps_),
            .name = titled ? title->second : name.substr(0, name.size() - suffix.size()),
            .hidden = false,
            .id = identifier(name),
        });
    }
    return items;
}

bool AutostartEntries::remove(const std::string& programPath) const {
    const auto names = entryFiles(folder_);
    if (!names) return false;
    const std::string wanted = CanonicalPath::of(programPath);
    const auto matches = [&](const std::string& name) {
        const auto keys = DesktopEntry::read(folder_ / name);
        if (!keys || !isCurrent(*keys)) return false;
        const auto path = ::kestrane::programPath(*keys, systemApps_);
        return path && CanonicalPath::of(*path) == wanted;
    };
    bool removed = false;
    for (const std::string& name : *names)
        if (matches(name) && hide(folder_ / name)) removed = true;
    if (!removed) return false;
    const auto after = entryFiles(folder_);
    return after && std::none_of(after->begin(), after->end(), matches);
}

bool AutostartEntries::remove(std::uint32_t id) const {
    const auto file = entryFile(id);
    return file && hide(*file);
}

std::optional<fs::path> AutostartEntries::entryFile(std::uint32_t id) const {
    const auto names = entryFiles(folder_);
    if (!names) return std::nullopt;
    std::optional<std::string> match;
    for (const std::string& name : *names) {
        if (identifier(name) != id) continue;
        if (match) return std::nullopt; // two entries share the identifier: which one is meant is unknown
        match = name;
    }
    if (!match) return std::nullopt;
    return folder_ / *match;
}

bool AutostartEntries::add(const std::string& programPath, bool) const {
    // An entry of this program that was switched off comes back as it was, arguments and all.
    if (const auto names = entryFiles(folder_)) {
        const std::string wanted = CanonicalPath::of(programPath);
        for (const std::string& name : *names) {
            const fs::path file = folder_ / name;
            const auto text = DesktopEntry::text(file);
            if (!text) continue;
            const auto keys = DesktopEntry::keys(*text);
            const auto path = ::kestrane::programPath(keys, systemApps_);
            if (isTrue(keys, "Hidden") && path && CanonicalPath::of(*path) == wanted)
                return rewrite(file, shownText(*text));
        }
    }
    // A new entry starts the program itself: a folder (a flatpak app's) or a missing file cannot
    // be started so.
    if (!DesktopEntry::isExecutableFile(programPath)) return false;
    const auto word = execWord(programPath);
    std::string stem = fs::path(programPath).stem().string();
    if (!word || stem.empty() || stem == "." || stem == "..") return false;
    std::error_code error;
    fs::create_directories(folder_, error);
    const fs::path file = folder_ / (stem + std::string(suffix));
    const std::string text = "[Desktop Entry]\nType=Application\nName=" + stem + "\nExec=" + *word + "\n";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        ::unlink(file.c_str());
        return false;
    }
    return true;
}

} // namespace kestrane
