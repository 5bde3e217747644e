/*
 * Checks text for the shell first, then either passes a plain word through or wraps it in single
 * quotes.
 */
#include "engine/foundation/ShellQuoting.h"

#include "engine/foundation/ShellTextError.h"
#include "engine/foundation/UnicodeText.h"

namespace kestrane {

namespace {

void requireShellSafe(std::string_view text) {
    if (text.find('\0') != std::string_view::npos || !UnicodeText::isValidUtf8(text)) throw ShellTextError();
}

bool isSafeCharacter(char c) {
    static constexpr std::string_view safe = "/._-+=:,@%";
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           safe.find(c) != std::string_view::npos;
}

} // namespace

std::string ShellQuoting::quoted(std::string_view text) {
    requireShellSafe(text);
    std::string result = "'";
    for (const char c : text) {
        // A single-quoted string cannot contain its own quote, so this closes it, adds an escaped
        // quote and reopens: it's becomes 'it'\''s'.
        if (c == '\'')
            result += "'\\''";
        else
            result += c;
    }
    result += '\'';
    return result;
}

std::string ShellQuoting::shellWord(std::string_view word) {
    requireShellSafe(word);
    // An empty word must be quoted as '', since unquoted it would vanish and shift the arguments
    // after it.
    bool plain = !word.empty();
    for (const char c : word)
        plain = plain && isSafeCharacter(c);
    return plain ? std::string(word) : quoted(word);
}

} // namespace kestrane
