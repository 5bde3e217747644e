// simdjson's DOM parser picks its kernel (AVX2, SSE4.2 or portable) when the program runs, inside
// the library and through per-function target attributes, so nothing built here assumes more of
// the processor than the rest of the program does. Its document keeps no positions in the text,
// so a cursor walks the text beside it: it yields each number's own characters (the library reads
// "-0" and "0" alike) and the text of the objects the caller wants.
#include "engine/history/HistoryFastReader.h"

#include <cmath>
#include <cstring>
#include <simdjson.h>

namespace kestrane::HistoryFastReader {

namespace {

namespace dom = simdjson::dom;

// Follows the text of a document the parser has accepted, so it checks nothing: it steps over
// white space and separators and over one token at a time.
class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}

    // Steps over the next bracket or brace, opening or closing.
    void bracket() {
        skipSeparators();
        ++at_;
    }

    void skipString() {
        skipSeparators();
        at_ = stringEnd(at_);
    }

    // The text of the object that comes next; the cursor stays before it.
    std::string_view objectText() {
        skipSeparators();
        std::size_t at = at_ + 1;
        for (int depth = 1; depth > 0;) {
            switch (text_[at]) {
            case '"':
                at = stringEnd(at);
                continue;
            case '{':
            case '[':
                ++depth;
                break;
            case '}':
            case ']':
                --depth;
                break;
            default:
                break;
            }
            ++at;
        }
        return text_.substr(at_, at - at_);
    }

    std::string_view token() {
        skipSeparators();
        const std::size_t start = at_;
        while (at_ < text_.size() && !separator(text_[at_]) && text_[at_] != ']' && text_[at_] != '}')
            ++at_;
        return text_.substr(start, at_ - start);
    }

private:
    static bool separator(char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ':';
    }

    void skipSeparators() {
        while (separator(text_[at_]))
            ++at_;
    }

    // Just past the string whose opening quote is at `quote`.
    std::size_t stringEnd(std::size_t quote) const {
        std::size_t from = quote + 1;
        for (;;) {
            const auto* found =
                static_cast<const char*>(std::memchr(text_.data() + from, '"', text_.size() - from));
            const std::size_t end = static_cast<std::size_t>(found - text_.data());
            std::size_t backslashes = 0;
            while (text_[end - 1 - backslashes] == '\\')
                ++backslashes;
            if (backslashes % 2 == 0) return end + 1;
            from = end + 1;
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

// Walks one parsed value beside its text.
class Walker {
public:
    Walker(std::string_view text, Events& events) : cursor_(text), events_(events) {}

    bool members(dom::object object) {
        events_.startObject();
        cursor_.bracket();
        for (const dom::key_value_pair field : object) {
            cursor_.skipString();
            events_.key(field.key);
            if (!value(field.value)) return false;
        }
        cursor_.bracket();
        events_.endObject();
        return true;
    }

    bool value(dom::element value) {
        switch (value.type()) {
        case dom::element_type::OBJECT:
            if (events_.wantsObjectText()) events_.objectText(cursor_.objectText());
            return members(dom::object(value));
        case dom::element_type::ARRAY:
            events_.startArray();
            cursor_.bracket();
            for (const dom::element element : dom::array(value))
                if (!this->value(element)) return false;
            cursor_.bracket();
            events_.endArray();
            return true;
        case dom::element_type::STRING:
            cursor_.skipString();
            events_.string(std::string_view(value));
            return true;
        case dom::element_type::INT64: {
            const std::string_view token = cursor_.token();
            const auto number = std::int64_t(value);
            if (!token.empty() && token.front() == '-')
                events_.signedInteger(number);
            else
                events_.unsignedInteger(static_cast<std::uint64_t>(number));
            return true;
        }
        case dom::element_type::UINT64:
            cursor_.token();
            events_.unsignedInteger(std::uint64_t(value));
            return true;
        case dom::element_type::DOUBLE: {
            cursor_.token();
            const auto floating = double(value);
            if (!std::isfinite(floating)) return false;
            events_.floating(floating);
            return true;
        }
        case dom::element_type::BOOL:
            cursor_.token();
            events_.boolean(bool(value));
            return true;
        case dom::element_type::NULL_VALUE:
            cursor_.token();
            events_.null();
            return true;
        }
        return false;
    }

private:
    Cursor cursor_;
    Events& events_;
};

// A parsed document holds several times the memory of its text, so the top-level object and its
// arrays are read here, and the parser sees one of their values at a time: the largest of them,
// not the whole file, sets what it holds. What lies between those values is checked here.
class Reader {
public:
    Reader(std::string_view text, std::size_t capacity, Events& events)
        : text_(text), capacity_(capacity), events_(events) {}

    bool document() {
        skipSpace();
        if (!expect('{')) return false;
        events_.startObject();
        skipSpace();
        if (!expect('}')) {
            do {
                skipSpace();
                if (at_ >= text_.size() || text_[at_] != '"') return false;
                std::string_view key;
                if (!parse(extent(),
                           [&](dom::element element) { return element.get_string().get(key) == 0; }))
                    return false;
                events_.key(key);
                skipSpace();
                if (!expect(':')) return false;
                skipSpace();
                if (!member()) return false;
                skipSpace();
            } while (expect(','));
            if (!expect('}')) return false;
        }
        events_.endObject();
        skipSpace();
        return at_ == text_.size();
    }

private:
    bool member() {
        if (!expect('[')) return one(extent());
        events_.startArray();
        skipSpace();
        if (!expect(']')) {
            do {
                skipSpace();
                const std::string_view text = extent();
                if (!text.empty() && text.front() == '{' && events_.wantsObjectText()) {
                    // The entry's own text is the slice; the walker then need not look for it.
                    if (!parse(text, [&](dom::element element) {
                            dom::object object;
                            if (element.get_object().get(object)) return false;
                            events_.objectText(text);
                            return Walker(text, events_).members(object);
                        }))
                        return false;
                } else if (!one(text)) {
                    return false;
                }
                events_.passed(at_);
                skipSpace();
            } while (expect(','));
            if (!expect(']')) return false;
        }
        events_.endArray();
        return true;
    }

    bool one(std::string_view text) {
        return parse(text, [&](dom::element element) { return Walker(text, events_).value(element); });
    }

    template <typename Use> bool parse(std::string_view text, Use use) {
        if (text.empty()) return false;
        dom::element element;
        // The slice lies inside the text, so the room after the text's end is after it too.
        const std::size_t room = capacity_ - static_cast<std::size_t>(text.data() - text_.data());
        if (room < text.size() + simdjson::SIMDJSON_PADDING) return false;
        if (parser_.parse(text.data(), text.size(), false).get(element)) return false;
        return use(element);
    }

    // The next value's text as far as its brackets and quotes say; the parser judges the rest.
    std::string_view extent() {
        const std::size_t start = at_;
        int depth = 0;
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '"') {
                if (!skipString()) break;
                if (depth == 0) break;
                continue;
            }
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']' || c == ',' || space(c)) {
                if (depth == 0) break;
                if (c == '}' || c == ']') {
                    if (--depth == 0) {
                        ++at_;
                        break;
                    }
                }
            }
            ++at_;
        }
        return text_.substr(start, at_ - start);
    }

    bool skipString() {
        std::size_t from = at_ + 1;
        while (from < text_.size()) {
            const void* found = std::memchr(text_.data() + from, '"', text_.size() - from);
            if (found == nullptr) break;
            const auto end = static_cast<std::size_t>(static_cast<const char*>(found) - text_.data());
            std::size_t backslashes = 0;
            while (text_[end - 1 - backslashes] == '\\')
                ++backslashes;
            if (backslashes % 2 == 0) {
                at_ = end + 1;
                return true;
            }
            from = end + 1;
        }
        at_ = text_.size();
        return false;
    }

    static bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    void skipSpace() {
        while (at_ < text_.size() && space(text_[at_]))
            ++at_;
    }
    bool expect(char c) {
        if (at_ >= text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }

    std::string_view text_;
    std::size_t capacity_;
    Events& events_;
    std::size_t at_ = 0;
    // One parser for the whole read: its buffers grow to the largest value and are reused.
    dom::parser parser_;
};

} // namespace

std::size_t padding() {
    return simdjson::SIMDJSON_PADDING;
}

bool read(std::string_view text, std::size_t capacity, Events& events) {
    if (capacity < text.size() + simdjson::SIMDJSON_PADDING) return false;
    Reader reader(text, capacity, events);
    return reader.document();
}

} // namespace kestrane::HistoryFastReader
