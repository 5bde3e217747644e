#include "engine/startup/AutostartEntries.h"

#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/foundation/UserHome.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view suffix = ".desktop";
// Entry files are a few lines; anything far larger is not one.
constexpr std::streamsize maximumEntrySize = 64 * 1024;

struct Entry {
    std::string fileName;
    std::map<std::string, std::string> keys; // of the [Desktop Entry] group
};

bool endsWith(std::string_view text, std::string_view end) {
    return text.size() > end.size() && text.substr(text.size() - end.size()) == end;
}

// The value-level escapes of a desktop entry: \s \n \t \r \\.
std::string unescapedValue(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (value[++i]) {
        case 's':
            out += ' ';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
            out += '\\';
            break;
        default:
            out += '\\';
            out += value[i];
            break;
        }
    }
    return out;
}

std::optional<std::map<std::string, std::string>> readEntry(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(static_cast<std::size_t>(maximumEntrySize) + 1, '\0');
    in.read(text.data(), maximumEntrySize + 1);
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > static_cast<std::size_t>(maximumEntrySize)) return std::nullopt;
    std::map<std::string, std::string> keys;
    bool inGroup = false;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        const auto equals = line.find('=');
        if (!inGroup || equals == std::string::npos) continue;
        std::string key = UnicodeText::trimmed(line.substr(0, equals));
        std::string value = UnicodeText::trimmed(line.substr(equals + 1));
        keys.emplace(std::move(key), unescapedValue(value)); // the first of a repeated key counts
    }
    return keys;
}

std::optional<std::string> onSearchPath(const std::string& name) {
    const char* searchPath = std::getenv("PATH");
    std::string_view rest = searchPath ? searchPath : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const auto colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        if (!dir.empty() && dir.front() == '/') {
            const fs::path candidate = fs::path(std::string(dir)) / name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        }
        if (colon == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

std::optional<std::string> programPath(const std::map<std::string, std::string>& keys) {
    const auto exec = keys.find("Exec");
    if (exec == keys.end()) return std::nullopt;
    const auto program = AutostartEntries::program(exec->second);
    if (!program) return std::nullopt;
    if (program->front() == '/') {
        struct stat info {};
        if (::stat(program->c_str(), &info) != 0) return std::nullopt;
        return program;
    }
    if (program->find('/') != std::string::npos) return std::nullopt;
    return onSearchPath(*program);
}

// The entry files in name order; a missing folder holds none.
std::optional<std::vector<std::string>> entryFiles(const fs::path& folder) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(folder, error)))
        return error && error != std::errc::no_such_file_or_directory
                   ? std::nullopt
                   : std::optional(std::vector<std::string>{});
    std::vector<std::string> names;
    fs::directory_iterator it(folder, error), end;
    if (error) return std::nullopt;
    for (; it != end; it.increment(error)) {
        if (error) return std::nullopt;
        const std::string name = it->path().filename().string();
        if (endsWith(name, suffix) && UnicodeText::isValidUtf8(name)) names.push_back(name);
    }
    if (error) return std::nullopt;
    std::sort(names.begin(), names.end());
    return names;
}

bool isTrue(const std::map<std::string, std::string>& keys, const std::string& key) {
    const auto found = keys.find(key);
    return found != keys.end() && found->second == "true";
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

AutostartEntries::AutostartEntries(fs::path folder) : folder_(std::move(folder)) {}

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
    std::size_t i = execValue.find_first_not_of(" \t");
    if (i == std::string_view::npos) return std::nullopt;
    std::string word;
    if (execValue[i] == '"') {
        bool closed = false;
        for (++i; i < execValue.size(); ++i) {
            const char c = execValue[i];
            if (c == '\\' && i + 1 < execValue.size()) {
                word += execValue[++i];
            } else if (c == '"') {
                closed = true;
                break;
            } else {
                word += c;
            }
        }
        if (!closed) return std::nullopt;
    } else {
        for (; i < execValue.size() && execValue[i] != ' ' && execValue[i] != '\t'; ++i)
            word += execValue[i];
    }
    std::string program;
    for (std::size_t k = 0; k < word.size(); ++k) {
        program += word[k];
        if (word[k] == '%' && k + 1 < word.size() && word[k + 1] == '%') ++k;
    }
    if (program.empty()) return std::nullopt;
    return program;
}

std::optional<std::vector<LoginItem>> AutostartEntries::items() const {
    const auto names = entryFiles(folder_);
    if (!names) return std::nullopt;
    std::vector<LoginItem> items;
    for (const std::string& name : *names) {
        const auto keys = readEntry(folder_ / name);
        if (!keys || isTrue(*keys, "Hidden")) continue;
        const auto title = keys->find("Name");
        items.push_back(LoginItem{
            .path = programPath(*keys),
            .name = title != keys->end() ? title->second : name.substr(0, name.size() - suffix.size()),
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
        const auto keys = readEntry(folder_ / name);
        if (!keys || isTrue(*keys, "Hidden")) return false;
        const auto path = ::kestrane::programPath(*keys);
        return path && CanonicalPath::of(*path) == wanted;
    };
    bool removed = false;
    for (const std::string& name : *names)
        if (matches(name) && ::unlink((folder_ / name).c_str()) == 0) removed = true;
    if (!removed) return false;
    const auto after = entryFiles(folder_);
    return after && std::none_of(after->begin(), after->end(), matches);
}

bool AutostartEntries::remove(std::uint32_t id) const {
    const auto names = entryFiles(folder_);
    if (!names) return false;
    std::optional<std::string> match;
    for (const std::string& name : *names) {
        if (identifier(name) != id) continue;
        if (match) return false; // two entries share the identifier: which one is meant is unknown
        match = name;
    }
    return match && ::unlink((folder_ / *match).c_str()) == 0;
}

bool AutostartEntries::add(const std::string& programPath, bool) const {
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
