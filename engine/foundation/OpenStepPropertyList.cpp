// The older text format of property lists, which the system library here does not read.
#include "engine/foundation/PropertyListBytes.h"
#include "engine/foundation/PropertyListFile.h"

#include <cstdint>
#include <plist/plist.h>

namespace kestrane {

namespace {

// Nesting beyond this is refused, so a hostile file cannot exhaust the stack.
constexpr int deepestNesting = PropertyListBytes::deepestNesting;

// Recursive descent over one text with a single cursor, at_, that the methods share. Each method
// starts at the cursor and leaves it just behind what it consumed; after a failure the cursor
// stands anywhere, and only document() ever sets it back. A node that is returned belongs to the
// caller, and a method that fails frees what it had built and returns nullptr, so one bad element
// refuses the whole text.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    // The document's root; nullptr when the text is not a property list of this format.
    plist_t document() {
        if (!skipBlank()) return nullptr;
        // Nothing but white space and comments: a strings file without entries.
        if (atEnd()) return plist_new_dict();
        // A single value must fill the whole text to count as the root. With "a" = "b"; the first
        // try reads the string "a" and stops at the equals sign, so that node is freed and the
        // text is read again from start as bare pairs.
        plist_t root = nullptr;
        const std::size_t start = at_;
        root = value(0);
        skipBlank();
        if (root && atEnd()) return root;
        if (root) plist_free(root);
        // A strings file: "key" = "value"; pairs without the enclosing braces.
        at_ = start;
        root = entries(0, false);
        return root;
    }

private:
    // peek() does not check the bounds, so atEnd() has to be tested before it, as the conditions
    // below do by their order.
    bool atEnd() const { return at_ >= text_.size(); }
    char peek() const { return text_[at_]; }

    // Skips white space and both kinds of comments; false for an unterminated comment.
    bool skipBlank() {
        while (!atEnd()) {
            const char c = peek();
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++at_;
            } else if (c == '/' && at_ + 1 < text_.size() && text_[at_ + 1] == '/') {
                // Stops in front of the line break, which the next round skips as white space.
                while (!atEnd() && peek() != '\n' && peek() != '\r')
                    ++at_;
            } else if (c == '/' && at_ + 1 < text_.size() && text_[at_ + 1] == '*') {
                const std::size_t end = text_.find("*/", at_ + 2);
                if (end == std::string_view::npos) {
                    at_ = text_.size();
                    return false;
                }
                at_ = end + 2;
            } else {
                break;
            }
        }
        return true;
    }

    // The slash is allowed, so an unquoted a//b stays one string: comments are looked for between
    // tokens only, not within one.
    static bool isBare(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '$' || c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
    }

    // The root is read at depth 0 and a container hands depth + 1 to its contents, so the limit
    // bounds the recursion through entries() and array(). Anything that opens no container or data
    // is read as a string; there are no numbers or booleans in the result.
    plist_t value(int depth) {
        if (depth > deepestNesting || !skipBlank() || atEnd()) return nullptr;
        const char c = peek();
        if (c == '{') {
            ++at_;
            return entries(depth + 1, true);
        }
        if (c == '(') {
            ++at_;
            return array(depth + 1);
        }
        if (c == '<') return data();
        std::string text;
        if (!string(text)) return nullptr;
        return plist_new_string(text.c_str());
    }

    // Reads key = value; pairs, with the opening brace already consumed when braced is true. The
    // semicolon is required after the last pair too: {a = 1; b = 2} is refused. A key that repeats
    // keeps its last value. Every break leads to the one place that frees the dictionary.
    plist_t entries(int depth, bool braced) {
        plist_t dict = plist_new_dict();
        for (;;) {
            if (!skipBlank()) break;
            if (atEnd()) {
                // Without braces the end of the text is the proper end; with them it means the
                // closing brace is missing.
                if (!braced) return dict;
                break;
            }
            if (braced && peek() == '}') {
                ++at_;
                return dict;
            }
            std::string key;
            if (!string(key) || !skipBlank() || atEnd() || peek() != '=') break;
            ++at_;
            plist_t item = value(depth);
            if (!item) break;
            if (!skipBlank() || atEnd() || peek() != ';') {
                // Until the dictionary takes the item it belongs to this method, so it must be
                // freed on each way out.
                plist_free(item);
                break;
            }
            ++at_;
            // The library takes keys as C strings. An escape such as \000 can put a null character
            // into a key, and a\000b would then be stored as a, perhaps over another entry.
            if (key.find('\0') != std::string::npos) {
                plist_free(item);
                break;
            }
            plist_dict_set_item(dict, key.c_str(), item);
        }
        plist_free(dict);
        return nullptr;
    }

    // A comma may stand before the closing parenthesis, since after one the loop first looks for
    // the end: (a, b,) gives two items. (a b) is refused for the missing comma, and (,) because no
    // value can start with one.
    plist_t array(int depth) {
        plist_t list = plist_new_array();
        for (;;) {
            if (!skipBlank() || atEnd()) break;
            if (peek() == ')') {
                ++at_;
                return list;
            }
            plist_t item = value(depth);
            if (!item) break;
            // From here the list owns the item, so freeing the list is enough if a later item
            // fails.
            plist_array_append_item(list, item);
            if (!skipBlank() || atEnd()) break;
            if (peek() == ',') {
                ++at_;
                continue;
            }
            if (peek() != ')') break;
        }
        plist_free(list);
        return nullptr;
    }

    static int hexDigit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Turns pairs of hex digits into bytes. White space may stand anywhere, even inside a pair,
    // but a comment may not. An empty <> gives data of length zero.
    plist_t data() {
        ++at_; // '<'
        std::string bytes;
        int high = -1;
        while (!atEnd() && peek() != '>') {
            const char c = text_[at_++];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
            const int digit = hexDigit(c);
            if (digit < 0) return nullptr;
            // high holds the first digit of a pair and is -1 between pairs: for a1 it becomes 10,
            // then 10 * 16 + 1 = 161 is stored.
            if (high < 0) {
                high = digit;
            } else {
                bytes.push_back(static_cast<char>(high * 16 + digit));
                high = -1;
            }
        }
        // A digit left over, as in <abc>, refuses the data, like a missing end.
        if (atEnd() || high >= 0) return nullptr;
        ++at_; // '>'
        return plist_new_data(bytes.data(), bytes.size());
    }

    // Three bytes are enough because the caller reads at most four hex digits, so code is at most
    // 0xFFFF. For 0xE9 the second branch gives 0xC3 and 0xA9.
    static void appendUtf8(std::string& out, std::uint32_t code) {
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }

    // Reads an unquoted run of bare characters or a text in single or double quotes; out must come
    // in empty, as quoted text is appended. The other kind of quote needs no escape inside.
    bool string(std::string& out) {
        if (atEnd()) return false;
        const char quote = peek();
        if (quote != '"' && quote != '\'') {
            const std::size_t start = at_;
            while (!atEnd() && isBare(peek()))
                ++at_;
            // An empty run means a character that starts no string, such as a stray brace. An
            // empty string has to be written with quotes.
            if (at_ == start) return false;
            out.assign(text_.substr(start, at_ - start));
            return true;
        }
        ++at_;
        while (!atEnd()) {
            const char c = text_[at_++];
            if (c == quote) return true;
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (atEnd()) return false;
            const char escaped = text_[at_++];
            switch (escaped) {
            case 'n':
                out.push_back('\n');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 'a':
                out.push_back('\a');
                break;
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'v':
                out.push_back('\v');
                break;
            case 'U':
            case 'u': {
                std::uint32_t code = 0;
                int digits = 0;
                while (digits < 4 && !atEnd() && hexDigit(peek()) >= 0) {
                    code = code * 16 + static_cast<std::uint32_t>(hexDigit(text_[at_++]));
                    ++digits;
                }
                if (digits == 0) return false;
                appendUtf8(out, code);
                break;
            }
            default:
                if (escaped >= '0' && escaped <= '7') {
                    std::uint32_t code = static_cast<std::uint32_t>(escaped - '0');
                    // The first digit is already in code, so at most two more follow: \101 is 1 *
                    // 64 + 0 * 8 + 1 = 65, the letter A.
                    for (int digits = 1; digits < 3 && !atEnd() && peek() >= '0' && peek() <= '7'; ++digits)
                        code = code * 8 + static_cast<std::uint32_t>(text_[at_++] - '0');
                    out.push_back(static_cast<char>(code));
                } else {
                    // Any other character stands for itself, which is how a quote or a backslash
                    // gets into the text.
                    out.push_back(escaped);
                }
            }
        }
        return false;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

} // namespace

std::optional<PropertyListFile::Document> PropertyListFile::parseOpenStep(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    // The text may be UTF-16 or carry a byte-order mark.
    const std::optional<std::string> text = PropertyListBytes::text(bytes);
    if (!text) return std::nullopt;
    // The parser only views the text, which therefore has to stay alive until document() returns.
    plist_t root = Parser(*text).document();
    if (!root) return std::nullopt;
    // The document owns the whole tree: the deleter frees the root and all nodes below it when the
    // last shared copy goes.
    return Document(
        std::shared_ptr<void>(root, [](void* value) { plist_free(static_cast<plist_t>(value)); }));
}

} // namespace kestrane
