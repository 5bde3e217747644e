/*
 * Turns the text of a desktop entry file into its keys, and an Exec value into words and then into
 * the program it starts. keys() undoes the value escapes first; words() then splits such a value
 * by repeated calls of word(), which undoes the quoting. arguments() and program() both build on
 * those words, and program() goes through envProgram() when the first word is env and through
 * located() at the end. An empty optional means that no plain answer could be read.
 */
#include "engine/startup/DesktopEntry.h"

#include "engine/foundation/UnicodeText.h"
#include "platform/BoundedRead.h"
#include "platform/RunnableProgram.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <unistd.h>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

// Works in a single pass, so what an escape produced is not read again: two backslashes and an s
// become one backslash and an s, not a space. An unknown escape keeps its backslash, which leaves
// \" for word() to undo.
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

// A field code stands for what the launcher passes (files, URLs, the icon): never part of the
// program's own arguments.
bool isFieldCode(const std::string& word) {
    // The code must be the whole word: %f counts, while --file=%f stays an ordinary argument and
    // %% is a literal percent sign.
    return word.size() == 2 && word[0] == '%' && word[1] != '%';
}

// An environment variable's name, as a shell would set it.
bool isVariableName(std::string_view name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name.front()))) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return c == '_' || std::isalnum(static_cast<unsigned char>(c)); });
}

} // namespace

std::optional<std::string> DesktopEntry::text(const fs::path& file) {
    return BoundedRead::ofFile(file, true, largestFile).bytes;
}

std::map<std::string, std::string> DesktopEntry::keys(const std::string& text) {
    std::map<std::string, std::string> keys;
    bool inGroup = false;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // The header has to match exactly, so the keys of a later group such as [Desktop
            // Action new] do not overwrite those of the entry itself.
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        const auto equals = line.find('=');
        if (!inGroup || equals == std::string::npos) continue;
        std::string key = UnicodeText::trimmed(line.substr(0, equals));
        // Trimmed before the escapes are undone, so a space written as \s at either end of the
        // value survives.
        std::string value = UnicodeText::trimmed(line.substr(equals + 1));
        // A repeated key: the last one counts, as the desktop reads it.
        keys.insert_or_assign(std::move(key), unescapedValue(value));
    }
    return keys;
}

std::optional<std::map<std::string, std::string>> DesktopEntry::read(const fs::path& file) {
    const auto bytes = text(file);
    if (!bytes) return std::nullopt;
    return keys(*bytes);
}

std::optional<DesktopEntry::Word> DesktopEntry::word(std::string_view execValue, std::size_t& at) {
    std::size_t i = execValue.find_first_not_of(" \t", at);
    if (i == std::string_view::npos) {
        at = execValue.size();
        return std::nullopt;
    }
    Word found;
    std::string raw;
    if (execValue[i] == '"') {
        found.quoted = true;
        bool closed = false;
        for (++i; i < execValue.size(); ++i) {
            const char c = execValue[i];
            if (c == '\\' && i + 1 < execValue.size()) {
                // Inside quotes a backslash makes the next character literal, so an escaped quote
                // does not close the word.
                raw += execValue[++i];
            } else if (c == '"') {
                closed = true;
                ++i;
                break;
            } else {
                raw += c;
            }
        }
        if (!closed) {
            // npos tells a quote that did not close from the plain end of the value, where the
            // position equals the size; both return nothing.
            at = std::string_view::npos;
            return std::nullopt;
        }
    } else {
        for (; i < execValue.size() && execValue[i] != ' ' && execValue[i] != '\t'; ++i)
            raw += execValue[i];
    }
    at = i;
    // Decided on the raw text, before %% is collapsed: %%f ends up as the text %f, yet is no field
    // code.
    found.fieldCode = !found.quoted && isFieldCode(raw);
    for (std::size_t k = 0; k < raw.size(); ++k) {
        found.text += raw[k];
        if (raw[k] == '%' && k + 1 < raw.size() && raw[k + 1] == '%') ++k;
    }
    return found;
}

std::optional<std::vector<DesktopEntry::Word>> DesktopEntry::words(std::string_view execValue) {
    std::vector<Word> words;
    for (std::size_t at = 0; at < execValue.size();) {
        auto next = word(execValue, at);
        // Has to come before the loop condition is tested again, since npos would end the loop
        // like a finished value and the words read so far would pass as complete.
        if (at == std::string_view::npos) return std::nullopt;
        if (next) words.push_back(std::move(*next));
    }
    return words;
}

std::optional<std::vector<std::string>> DesktopEntry::arguments(std::string_view execValue) {
    auto all = words(execValue);
    if (!all) return std::nullopt;
    std::vector<std::string> texts;
    for (Word& each : *all)
        if (!each.fieldCode) texts.push_back(std::move(each.text));
    return texts;
}

std::optional<std::string> DesktopEntry::program(std::string_view execValue) {
    const auto all = words(execValue);
    if (!all || all->empty()) return std::nullopt;
    std::size_t at = 0;
    // "env" only sets variables for the program after them.
    if (namesLauncher(all->front().text, "env")) {
        const auto program = envProgram(*all);
        if (!program) return std::nullopt;
        at = *program;
    }
    if ((*all)[at].fieldCode) return std::nullopt;
    return located((*all)[at].text);
}

bool DesktopEntry::namesLauncher(std::string_view word, std::string_view name) {
    // The length check makes folder and name meet exactly; without it /usr/bin/other/env would
    // match too.
    for (const std::string_view folder : {"", "/usr/bin/", "/bin/"})
        if (word.size() == folder.size() + name.size() && word.starts_with(folder) && word.ends_with(name))
            return true;
    return false;
}

std::optional<std::size_t> DesktopEntry::envProgram(const std::vector<Word>& words) {
    // With the environment cleared or PATH set, env looks a bare name up along another path.
    bool pathChanged = false;
    // Word 0 is env itself. In "env -i LANG=C /opt/tool" the flag sets pathChanged, LANG=C is
    // passed over and the result is 3; with the bare name tool in the last place the result is
    // nothing.
    std::size_t at = 1;
    for (; at < words.size() && words[at].text.starts_with('-'); ++at) {
        const std::string& flag = words[at].text;
        if (flag == "--") {
            ++at;
            break;
        }
        // "-i" clears the environment, "-v" only reports what env does; "-iv" is both.
        const bool shortFlags =
            flag.size() > 1 && flag[1] != '-' && flag.find_first_not_of("iv", 1) == std::string::npos;
        // A flag outside these cases ends the reading: -u, for example, takes its variable from
        // the word that follows, which would otherwise be mistaken for the program.
        if (flag == "-" || flag == "--ignore-environment" ||
            (shortFlags && flag.find('i') != std::string::npos))
            pathChanged = true;
        else if (flag.starts_with("--unset="))
            pathChanged = pathChanged || flag == "--unset=PATH";
        else if (!shortFlags && flag != "--debug" && !flag.starts_with("--chdir="))
            return std::nullopt;
    }
    for (; at < words.size() && words[at].text.find('=') != std::string::npos; ++at) {
        const std::string& assignment = words[at].text;
        const std::string_view name = std::string_view(assignment).substr(0, assignment.find('='));
        if (!isVariableName(name)) return std::nullopt;
        pathChanged = pathChanged || name == "PATH";
    }
    if (at == words.size() || words[at].fieldCode || words[at].text.empty()) return std::nullopt;
    if (pathChanged && words[at].text.find('/') == std::string::npos) return std::nullopt;
    return at;
}

std::optional<std::string> DesktopEntry::located(const std::string& word) {
    if (word.empty()) return std::nullopt;
    if (word.front() == '/') return word;
    if (word.find('/') != std::string::npos) return std::nullopt;
    return onSearchPath(word);
}

std::optional<std::string> DesktopEntry::onSearchPath(const std::string& name) {
    const char* searchPath = std::getenv("PATH");
    // An unset PATH falls back to the usual folders, while one set to the empty string finds
    // nothing.
    std::string_view rest = searchPath ? searchPath : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const auto colon = rest.find(':');
        // Without a further colon substr takes the whole rest, so the last folder is still tried
        // before the loop gives up.
        const std::string_view dir = rest.substr(0, colon);
        // Empty and relative folders depend on the current directory, so they are passed over and
        // a hit is an absolute path.
        if (!dir.empty() && dir.front() == '/') {
            const fs::path candidate = fs::path(std::string(dir)) / name;
            if (isExecutableFile(candidate)) return candidate.string();
        }
        if (colon == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

bool DesktopEntry::isExecutableFile(const fs::path& file) {
    return RunnableProgram::at(file);
}

} // namespace kestrane
