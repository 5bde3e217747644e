#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestrane::HistoryFastReader {

// What the reader meets, in document order, as the JSON library's event parser reports it: an
// integer without a minus sign as unsigned, one with it as signed ("-0" too), anything with a
// fraction or an exponent as floating-point.
class Events {
public:
    virtual ~Events() = default;
    virtual void startObject() = 0;
    virtual void endObject() = 0;
    virtual void startArray() = 0;
    virtual void endArray() = 0;
    virtual void key(std::string_view name) = 0;
    virtual void null() = 0;
    virtual void boolean(bool value) = 0;
    virtual void signedInteger(std::int64_t value) = 0;
    virtual void unsignedInteger(std::uint64_t value) = 0;
    virtual void floating(double value) = 0;
    virtual void string(std::string_view value) = 0;
    // Whether the object about to start is worth its text; then `objectText` comes before it.
    virtual bool wantsObjectText() = 0;
    virtual void objectText(std::string_view text) = 0;
    // The reader looks at no byte before `end` again (given after each value of a top-level
    // array, once its events are given).
    virtual void passed(std::size_t end) { static_cast<void>(end); }
};

// Bytes of room the reader needs after the text.
std::size_t padding();
// Reads a document whose top level is an object, with `capacity` bytes readable from
// text.data() (at least text.size() + padding()). False on anything that is not plain valid
// JSON, and on what the JSON library would refuse but this reader lets pass (a number too large
// for a double); the events given so far then mean nothing.
bool read(std::string_view text, std::size_t capacity, Events& events);

} // namespace kestrane::HistoryFastReader
