// simdjson's DOM parser picks its kernel (AVX2, SSE4.2 or portable) when the program runs, inside
// the library and through per-function target attributes, so nothing built here assumes more of
// the processor than the rest of the program does. Its document keeps no positions in the text,
// so a cursor walks the text beside it: it yields each number's own characters (the library reads
// "-0" and "0" alike) and the text of the objects the caller wants.
#include "engine/cleanup/HistoryFastReader.h"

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

class Reader {
public:
    Reader(std::string_view text, Events& events) : cursor_(text), events_(events) {}

    bool document(dom::element root) {
        dom::object object;
        if (root.get_object().get(object)) return false;
        return members(object);
    }

private:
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

    Cursor cursor_;
    Events& events_;
};

} // namespace

std::size_t padding() {
    return simdjson::SIMDJSON_PADDING;
}

bool read(std::string_view text, std::size_t capacity, Events& events) {
    if (capacity < text.size() + simdjson::SIMDJSON_PADDING) return false;
    // A parser of its own: its index of the text is as large as a large history, and is not
    // worth keeping between reads that are seconds or hours apart.
    dom::parser parser;
    dom::element root;
    if (parser.parse(text.data(), text.size(), false).get(root)) return false;
    Reader reader(text, events);
    return reader.document(root);
}

} // namespace kestrane::HistoryFastReader
