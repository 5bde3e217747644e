#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// One desktop entry file read by the desktop-entry rules: its [Desktop Entry] keys and the
// program its Exec line starts.
struct DesktopEntry {
    // Entry files are a few lines; anything far larger is not one.
    static constexpr std::size_t largestFile = 64 * 1024;

    // The file's text: a regular file of at most `largestFile`, opened without blocking.
    static std::optional<std::string> text(const std::filesystem::path& file);
    // The keys of the [Desktop Entry] group, the value escapes (\s \n \t \r \\) undone; the last
    // of a repeated key counts, as the desktop reads it.
    static std::map<std::string, std::string> keys(const std::string& text);
    static std::optional<std::map<std::string, std::string>> read(const std::filesystem::path& file);

    // One word of an Exec value from `at` on, quoting undone and "%%" made "%"; `at` moves past it.
    // Nothing at the value's end, and then `at` is npos when a quote did not close.
    struct Word {
        std::string text;
        bool quoted = false;
        bool fieldCode = false; // an unquoted "%f", "%U", …
    };
    static std::optional<Word> word(std::string_view execValue, std::size_t& at);
    // Every word of an Exec value, field codes marked. Nothing for a value whose quotes do not close.
    static std::optional<std::vector<Word>> words(std::string_view execValue);
    // The arguments of an Exec value: quoting undone, field codes dropped ("%%" is a "%").
    // Nothing for a value whose quotes do not close.
    static std::optional<std::vector<std::string>> arguments(std::string_view execValue);
    // The absolute program an Exec value starts, an "env VAR=value …" prefix passed over and a
    // bare name looked up on PATH; nothing when it names none.
    static std::optional<std::string> program(std::string_view execValue);

    // Whether an Exec word names the launcher `name` ("env"): the bare name, or it in /usr/bin or
    // /bin. A program of that name elsewhere is not known to read its arguments the same way.
    static bool namesLauncher(std::string_view word, std::string_view name);
    // Where the program begins in words that start with "env": past env's flags that change
    // neither its parsing nor its arguments' meaning, and its NAME=VALUE words. Nothing unless the
    // words plainly read "env [NAME=VALUE…] PROGRAM": an option that takes the next word or splits
    // one, a word that is no plain assignment, no program, a field code where a file name would
    // land, or a bare program name that would be looked up on a PATH env changed.
    static std::optional<std::size_t> envProgram(const std::vector<Word>& words);
    // The program an Exec word names: an absolute path as written (whether or not it is there), a
    // bare name looked up on PATH; nothing for a path relative to a folder the launcher does not
    // know.
    static std::optional<std::string> located(const std::string& word);
    // An executable regular file of this name in a folder of PATH.
    static std::optional<std::string> onSearchPath(const std::string& name);
    // A regular file (links followed) that this process may execute.
    static bool isExecutableFile(const std::filesystem::path& file);
};

} // namespace kestrane
