#include "engine/foundation/UnicodeText.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

namespace kestrane {

namespace {

std::string toUtf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

} // namespace

std::string UnicodeText::lower(std::string_view text) {
    if (!isValidUtf8(text)) return std::string(text);
    auto s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    s.toLower(icu::Locale::getRoot());
    return toUtf8(s);
}

std::string UnicodeText::upper(std::string_view text) {
    if (!isValidUtf8(text)) return std::string(text);
    auto s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    s.toUpper(icu::Locale::getRoot());
    return toUtf8(s);
}

std::string UnicodeText::fold(std::string_view text) {
    if (!isValidUtf8(text)) return std::string(text);
    auto s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    s.foldCase(U_FOLD_CASE_DEFAULT);
    return toUtf8(s);
}

bool UnicodeText::equalIgnoringCase(std::string_view a, std::string_view b) {
    return fold(a) == fold(b);
}

std::string UnicodeText::trimmed(std::string_view text) {
    if (!isValidUtf8(text)) return std::string(text);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        if (!u_isUWhiteSpace(c)) break;
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t prev = end;
        UChar32 c = 0;
        U8_PREV(bytes, 0, prev, c);
        if (!u_isUWhiteSpace(c)) break;
        end = prev;
    }
    return std::string(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
}

std::string UnicodeText::canonical(std::string_view text) {
    if (!isValidUtf8(text)) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status) || !nfd) return std::string(text);
    const auto s =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    const icu::UnicodeString decomposed = nfd->normalize(s, status);
    if (U_FAILURE(status)) return std::string(text);
    return toUtf8(decomposed);
}

bool UnicodeText::canonicallyBefore(std::string_view a, std::string_view b) {
    // UTF-8 bytes compared as unsigned values follow code-point order.
    return canonical(a) < canonical(b);
}

} // namespace kestrane
