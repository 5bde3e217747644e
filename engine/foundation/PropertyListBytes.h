#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrane {

// The one way into the system property-list library. Its parsers recurse once per level of
// nesting and copy a shared container once per reference, so any app that writes a small file
// (into ~/Library/LaunchAgents, say) could exhaust the stack or the memory of whoever reads it.
// The bytes are checked first, without recursion; text in UTF-16 is read as UTF-8.
class PropertyListBytes {
public:
    PropertyListBytes() = delete;

    // Arrays, dictionaries and sets nested deeper than this make a list unreadable.
    static constexpr int deepestNesting = 512;

    // The library's tree of XML or binary property-list bytes (a plist_t, freed with plist_free),
    // or nullptr when the bytes do not parse, nest deeper than `deepestNesting` or, once shared
    // containers are copied, would hold more values than the bytes have.
    static void* parse(std::string_view bytes);

    // Text behind a byte-order mark as UTF-8: UTF-16 (either byte order) transcoded, a UTF-8
    // mark dropped; bytes without a mark as they are. Nothing for UTF-16 that is cut short.
    static std::optional<std::string> text(std::string_view bytes);

    // The text of a string node of the library's tree; nothing for any other node, and for a string
    // holding a NUL byte, which the library's copying reader refuses by ending the process and
    // which no C text carries whole.
    static std::optional<std::string> string(void* node);

    // Whether a binary list's object table is sound and its nesting and copies stay within the
    // bounds above; false for anything that is no binary list.
    static bool isSafeBinary(std::string_view bytes);
    // Whether XML text nests its elements no deeper than `deepestNesting`.
    static bool isShallowXML(std::string_view text);
};

} // namespace kestrane
