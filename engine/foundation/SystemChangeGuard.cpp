/*
 * Decides whether a command would change the real system, and refuses such commands in a test
 * process. The executable and its arguments become a list of words, which is judged by program
 * name once shell keywords, assignments and wrapper programs have been skipped. Where an argument
 * is itself shell text, that text is split into simple commands and each goes back through the
 * same check, with a depth counter that ends the recursion. A program name or removal operand that
 * only the shell can settle counts as changing the system. Apart from fixed name tables no state
 * is kept; the file system is consulted only for the temporary folder and for links.
 */
#include "engine/foundation/SystemChangeGuard.h"

#include "engine/foundation/TestProcess.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <span>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace kestrane {

namespace {

// One word of a command. `uncertain` marks words whose final text only the shell knows
// (parameter or command expansion, a tilde, braces, an unterminated quote).
struct Word {
    // Quotes and escapes are already undone here, so a quoted space is part of the text and a
    // quoted "rm" compares equal to rm.
    std::string text;
    bool uncertain = false;
};
using Words = std::vector<Word>;

// Nested text at depths 0 to 8 is examined, which is nine levels; one level more counts as
// changing the system without being read.
constexpr int maxShellDepth = 8;

// Matched against the last path component, so /usr/bin/sudo is found as sudo. These programs count
// whatever their arguments are.
const std::set<std::string, std::less<>>& privilegedPrograms() {
    static const std::set<std::string, std::less<>> names{
        "sudo", "pkexec", "su", "doas", "run0", "killall", "pkill", "shutdown", "reboot", "halt", "poweroff"};
    return names;
}

// Unlike the privileged programs, these are judged by their operands: removal below the temporary
// folder stays allowed.
const std::set<std::string, std::less<>>& removers() {
    static const std::set<std::string, std::less<>> names{"rm", "rmdir", "unlink"};
    return names;
}

const std::set<std::string, std::less<>>& shells() {
    static const std::set<std::string, std::less<>> names{"sh", "bash", "dash", "zsh", "ksh", "mksh"};
    return names;
}

// Words the shell reads before the command word of a simple command.
const std::set<std::string, std::less<>>& reservedWords() {
    static const std::set<std::string, std::less<>> names{"{",    "}",  "!",     "if",    "then", "else",
                                                          "elif", "do", "while", "until", "time"};
    return names;
}

// "/bin/rm" gives "rm", and a word without a slash comes back unchanged.
std::string baseName(std::string_view word) {
    const auto slash = word.find_last_of('/');
    return std::string(slash == std::string_view::npos ? word : word.substr(slash + 1));
}

// Follows the shell's rule for variable names: FOO=1 is an assignment, while =x, 1A=2 and a-b=c
// are ordinary words and may be the command itself.
bool isAssignment(const Word& word) {
    const auto eq = word.text.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    const auto nameChar = [](unsigned char c) { return c == '_' || std::isalnum(c) != 0; };
    return std::isdigit(static_cast<unsigned char>(word.text[0])) == 0 &&
           std::all_of(word.text.begin(), word.text.begin() + static_cast<std::ptrdiff_t>(eq), nameChar);
}

// A lone "-" is an operand, not an option.
bool isOption(const Word& word) {
    return word.text.size() > 1 && word.text[0] == '-';
}

// The system's temporary folder in canonical form; empty when it cannot be resolved or is the root.
fs::path temporaryRoot() {
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    if (ec) return {};
    temp = fs::canonical(temp, ec);
    // With the root as temporary folder every absolute path would lie below it, so that result is
    // given up and no removal is allowed.
    if (ec || temp == temp.root_path()) return {};
    return temp;
}

// Answers false whenever a path cannot be resolved, which makes the caller treat the removal as a
// system change. An empty operand is answered the same way.
bool isBelowTemporaryRoot(const std::string& operand, const fs::path& workingDirectory) {
    const fs::path root = temporaryRoot();
    if (root.empty() || operand.empty()) return false;
    std::error_code ec;
    fs::path target = operand;
    if (target.is_relative()) {
        fs::path base = workingDirectory;
        if (base.empty()) base = fs::current_path(ec);
        if (ec) return false;
        target = base / target;
    }
    // Resolves links and "..", also of parts that do not exist yet.
    target = fs::weakly_canonical(target.lexically_normal(), ec);
    if (ec) return false;
    // Compares whole components, not characters: for the root /private/tmp, the target
    // /private/tmp/a/b matches and leaves "a" as the first extra component, while
    // /private/tmpfiles/a differs at the second name and is rejected.
    auto [rootEnd, targetAt] = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
    if (rootEnd != root.end()) return false;
    // Strictly below: the folder itself is not a temporary folder of anyone.
    for (; targetAt != target.end(); ++targetAt)
        if (!targetAt->empty() && *targetAt != ".") return true;
    // Reached when nothing but an empty component, as a trailing slash leaves it, or "." follows
    // the root.
    return false;
}

// Splits shell text into simple commands. Quoting is undone; a word whose text depends on an
// expansion is marked uncertain. Redirection targets and comments are dropped.
std::vector<Words> splitShellText(std::string_view text) {
    // The last list is always the one being filled. endCommand opens a new one only if the last
    // has words, so "a;;b" yields two commands and no empty one between them.
    std::vector<Words> commands(1);
    Word word;
    bool inWord = false;
    bool dropNext = false;
    // Tests inWord and not the text, because a quoted empty string is a real word with no
    // characters. dropNext is cleared only by an actual word, so spaces between a redirection
    // operator and its target do not matter.
    const auto endWord = [&] {
        if (inWord && !dropNext) commands.back().push_back(std::move(word));
        if (inWord) dropNext = false;
        word = {};
        inWord = false;
    };
    const auto endCommand = [&] {
        endWord();
        if (!commands.back().empty()) commands.emplace_back();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A backslash before a newline joins the two lines and adds nothing. Before another
        // character it makes that character literal, so an escaped space or semicolon does not
        // split.
        if (c == '\\') {
            if (i + 1 < text.size() && text[i + 1] != '\n') {
                inWord = true;
                word.text += text[i + 1];
            }
            ++i;
        } else if (c == '\'') {
            inWord = true;
            const auto close = text.find('\'', i + 1);
            // Inside single quotes everything is literal, so an expansion sign there leaves the
            // word certain. Without a closing quote the rest of the text becomes part of the word.
            if (close == std::string_view::npos) word.uncertain = true;
            const auto end = close == std::string_view::npos ? text.size() : close;
            word.text.append(text.substr(i + 1, end - i - 1));
            i = end;
        } else if (c == '"') {
            inWord = true;
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                // Within double quotes a backslash escapes only the characters listed here and
                // stays in the text before others. An escaped dollar sign skips the check below,
                // so it does not make the word uncertain.
                if (text[i] == '\\' && i + 1 < text.size() &&
                    std::strchr("$`\"\\\n", text[i + 1]) != nullptr) {
                    ++i;
                    if (text[i] != '\n') word.text += text[i];
                    continue;
                }
                if (text[i] == '$' || text[i] == '`') word.uncertain = true;
                word.text += text[i];
            }
            if (i >= text.size()) word.uncertain = true;
        } else if (c == ' ' || c == '\t') {
            endWord();
        } else if (c == '#' && !inWord) {
            // Stops in front of the newline, which the next round still needs to see in order to
            // end the command.
            while (i + 1 < text.size() && text[i + 1] != '\n')
                ++i;
        } else if (c == '<' || c == '>') {
            // "2>" names a descriptor, not a word; the word after the operator is its target.
            if (inWord && !word.uncertain && !word.text.empty() &&
                std::all_of(word.text.begin(), word.text.end(),
                            [](unsigned char d) { return std::isdigit(d); })) {
                // In "rm a 2>/dev/null" the 2 would otherwise be taken for a second file to
                // remove.
                word = {};
                inWord = false;
            }
            endWord();
            // Takes in the rest of operators such as ">>" and ">&". In "2>&1" the "&" would
            // otherwise end the command; here the 1 is dropped as the target.
            while (i + 1 < text.size() && std::strchr("<>&|", text[i + 1]) != nullptr)
                ++i;
            dropNext = true;
        } else if (std::strchr(";&|\n()`", c) != nullptr) {
            // "$(" starts a command substitution; the "$" is no word of its own.
            if (c == '(' && inWord && !word.text.empty() && word.text.back() == '$') {
                // For "echo $(rm /etc/x)" the leftover "$" vanishes, the outer command ends as
                // "echo", and "rm /etc/x" becomes a command of its own that is judged like the
                // others.
                word.text.pop_back();
                inWord = !word.text.empty();
            }
            endCommand();
        } else {
            // A tilde expands only at the start of a word, so "a~" stays certain.
            if (c == '$' || c == '{' || c == '}' || (c == '~' && !inWord)) word.uncertain = true;
            inWord = true;
            word.text += c;
        }
    }
    endCommand();
    // endCommand always leaves an empty list at the end; blank text therefore gives no commands at
    // all.
    commands.pop_back();
    return commands;
}

// Declared ahead because this function and shellTextChangesSystem call each other.
bool commandChangesSystem(const Words& words, const fs::path& workingDirectory, int depth);

// One changing command is enough, whatever stands before it: "cd /tmp && rm /etc/x" changes the
// system because its second command does.
bool shellTextChangesSystem(std::string_view text, const fs::path& workingDirectory, int depth) {
    if (depth > maxShellDepth) return true;
    for (const Words& command : splitShellText(text))
        if (commandChangesSystem(command, workingDirectory, depth + 1)) return true;
    return false;
}

// Wrappers that run the command named after their own options.
std::size_t skipWrapper(const Words& words, std::size_t at) {
    const std::string name = baseName(words[at].text);
    ++at;
    if (name == "busybox" || name == "exec" || name == "command" || name == "nohup") {
        while (at < words.size() && isOption(words[at]))
            ++at;
    } else if (name == "env") {
        // Assignments count as part of env's own arguments: "env -u HOME A=1 rm x" skips four
        // words and lands on rm.
        while (at < words.size() && (isOption(words[at]) || isAssignment(words[at]))) {
            const bool takesValue = words[at].text == "-u" || words[at].text == "-C";
            at += takesValue ? 2 : 1;
        }
    } else if (name == "nice" || name == "timeout") {
        while (at < words.size() && isOption(words[at])) {
            const bool takesValue =
                words[at].text == "-n" || words[at].text == "-s" || words[at].text == "-k";
            at += takesValue ? 2 : 1;
        }
        // For "timeout -k 5 10 rm x" the loop passes "-k 5", this step passes 10, and rm is next.
        if (name == "timeout") ++at; // the duration
    }
    return at;
}

bool isWrapper(const std::string& name) {
    return name == "busybox" || name == "exec" || name == "command" || name == "nohup" || name == "env" ||
           name == "nice" || name == "timeout";
}

bool commandChangesSystem(const Words& words, const fs::path& workingDirectory, int depth) {
    std::size_t at = 0;
    // Has to come before the test for uncertain words: the splitter marks "{" and "}" as
    // uncertain, yet as grouping signs they name no program. In "{ rm x; }" this leaves rm as the
    // command, and the closing brace becomes a command with nothing left to judge.
    while (at < words.size() && (reservedWords().contains(words[at].text) || isAssignment(words[at])))
        ++at;
    // Wrappers may be stacked, as in "nohup nice -n 5 rm x", so skipping goes on until a word is
    // no wrapper.
    while (at < words.size() && isWrapper(baseName(words[at].text)))
        at = skipWrapper(words, at);
    if (at >= words.size()) return false;
    // Only the shell knows which program an expanded command word names.
    if (words[at].uncertain) return true;
    // Commands substituted inside a word run as well.
    for (const Word& word : std::span(words).subspan(at))
        if (word.uncertain &&
            (word.text.find("$(") != std::string::npos || word.text.find('`') != std::string::npos) &&
            shellTextChangesSystem(word.text, workingDirectory, depth))
            return true;

    // Substitutions reach the check above only from double quotes, since the splitter already
    // separates unquoted ones. The name is taken after all skipping, so it is the program that
    // really runs.
    const std::string name = baseName(words[at].text);
    const auto arguments = std::span(words).subspan(at + 1);

    if (privilegedPrograms().contains(name)) return true;

    if (removers().contains(name)) {
        bool optionsEnded = false;
        for (const Word& argument : arguments) {
            if (!optionsEnded && argument.text == "--") {
                optionsEnded = true;
            } else if (optionsEnded || !isOption(argument)) {
                // Every operand must lie below the temporary folder; a single one elsewhere, or
                // one that holds an expansion, decides the answer. After "--" a word like "-x" is
                // a file name too.
                if (argument.uncertain || !isBelowTemporaryRoot(argument.text, workingDirectory)) return true;
            }
        }
        return false;
    }

    // Looks for the exact word at every position, because it may follow a subcommand, as in
    // "docker system prune -f".
    if (name == "docker" || name == "podman")
        return std::any_of(arguments.begin(), arguments.end(),
                           [](const Word& w) { return w.text == "prune"; });

    if (name == "eval") {
        // eval joins its arguments with spaces and parses the result again, so the same is done
        // here before splitting.
        std::string text;
        for (const Word& argument : arguments)
            text += argument.text + " ";
        return shellTextChangesSystem(text, workingDirectory, depth);
    }

    if (shells().contains(name)) {
        bool readsText = false;
        for (const Word& argument : arguments) {
            if (isOption(argument) && argument.text.rfind("--", 0) != 0) {
                // Short options can be combined: "bash -lc" holds a c, so the next word that is no
                // such option is read as shell text.
                readsText = readsText || argument.text.find('c') != std::string::npos;
            } else if (readsText) {
                return shellTextChangesSystem(argument.text, workingDirectory, depth);
            } else {
                break;
            }
        }
    }
    return false;
}

} // namespace

bool SystemChangeGuard::changesSystem(const fs::path& executable, const std::vector<std::string>& arguments,
                                      bool markedSystemChanging, const fs::path& workingDirectory) {
    // The caller's mark wins over any look at the words.
    if (markedSystemChanging) return true;
    Words words;
    // These words go to the program without a shell in between, so a "$" or "~" in them is literal
    // and none is uncertain.
    words.push_back({executable.string(), false});
    for (const std::string& argument : arguments)
        words.push_back({argument, false});
    if (commandChangesSystem(words, workingDirectory, 0)) return true;
    // A link with a harmless name may still lead to a remover.
    std::error_code ec;
    // If /tmp/tool links to /bin/rm, the first pass sees "tool" and the second sees "rm" with the
    // same arguments. When the name stays the same, or the file cannot be resolved, the first
    // answer stands.
    const fs::path resolved = fs::canonical(executable, ec);
    if (ec || resolved.filename() == executable.filename()) return false;
    words.front().text = resolved.string();
    return commandChangesSystem(words, workingDirectory, 0);
}

bool SystemChangeGuard::refuses(const fs::path& executable, const std::vector<std::string>& arguments,
                                bool markedSystemChanging, const fs::path& workingDirectory) {
    // Asked first, so an ordinary process never pays for the parsing and file lookups.
    return TestProcess::isActive() &&
           changesSystem(executable, arguments, markedSystemChanging, workingDirectory);
}

const std::string& SystemChangeGuard::refusalMessage() {
    static const std::string message =
        "Nicht ausgeführt: Kestrane läuft als Testprozess und führt keine Befehle aus.";
    return message;
}

} // namespace kestrane
