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
    // The arguments of an Exec value: quoting undone, field codes dropped ("%%" is a "%").
    // Nothing for a value whose quotes do not close.
    static std::optional<std::vector<std::string>> arguments(std::string_view execValue);
    // The absolute program an Exec value starts, an "env VAR=value …" prefix passed over and a
    // bare name looked up on PATH; nothing when it names none.
    static std::optional<std::string> program(std::string_view execValue);
    // An executable file of this name in a folder of PATH.
    static std::optional<std::string> onSearchPath(const std::string& name);
};

} // namespace kestrane
