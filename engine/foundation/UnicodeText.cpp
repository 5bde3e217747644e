/*
 * Works on UTF-8 strings with the help of ICU: changes case, trims, counts, filters, compares,
 * normalises and splits text. Functions that need valid UTF-8 check it first and otherwise return
 * the text unchanged, work on bytes, or answer false or empty; isolated(), lines() and
 * withReplacements() take any bytes. Plain ASCII skips ICU in lower(), lowersTo() and compact().
 * The break iterator and the collators are kept per thread, so calls on different threads do not
 * share them.
 */
#include "engine/foundation/UnicodeText.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

namespace kestrane {

namespace {

// The cast matters where char is signed: bytes from 0x80 up would be negative there and pass as
// ASCII. Empty text counts as ASCII.
bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string toUtf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

icu::UnicodeString fromUtf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// Calls keep(c) for every code point of valid UTF-8 and returns those it keeps.
template <class Keep> std::string filtered(std::string_view text, Keep keep) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    std::string out;
    out.reserve(text.size());
    int32_t i = 0;
    while (i < length) {
        const int32_t start = i;
        UChar32 c = 0;
        // U8_NEXT moves i past the whole sequence, so the bytes from start to i are the character,
        // copied below without encoding it again.
        U8_NEXT(bytes, i, length, c);
        if (keep(c)) out.append(text.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
    }
    return out;
}

// Break iterators and collators are costly to make and not thread-safe: one per thread.
icu::BreakIterator* characterBreaks() {
    // Made on a thread's first call. A failure is kept as null and not tried again on that thread;
    // characterCount() then counts bytes.
    thread_local std::unique_ptr<icu::BreakIterator> breaks = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    return breaks.get();
}

// The suite speaks German whatever the process's locale (often "C", whose collation orders capitals
// first), so names sort the German way.
icu::Collator* collator(bool numeric) {
    auto make = [](bool digitsAsNumbers) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(icu::Locale::getGerman(), status));
        if (U_FAILURE(status) || !made) return std::unique_ptr<icu::Collator>();
        // Secondary strength ignores case but keeps accents apart: "Abc" equals "abc", while "a"
        // and "ä" differ.
        made->setStrength(icu::Collator::SECONDARY);
        // Runs of digits compare by value, so "Datei 9" comes before "Datei 10"; compared digit by
        // digit, "10" would come first.
        if (digitsAsNumbers) made->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        return made;
    };
    thread_local std::unique_ptr<icu::Collator> plain = make(false);
    thread_local std::unique_ptr<icu::Collator> numbers = make(true);
    return numeric ? numbers.get() : plain.get();
}

// Only the sign of the result has a meaning: the byte comparison used without a collator, for
// invalid UTF-8 or after an ICU error may return values other than -1, 0 and 1.
int compareWith(icu::Collator* by, std::string_view a, std::string_view b) {
    if (!by || !UnicodeText::isValidUtf8(a) || !UnicodeText::isValidUtf8(b)) return a.compare(b);
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result =
        by->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                        icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_FAILURE(status)) return a.compare(b);
    return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

} // namespace

std::string UnicodeText::lower(std::string_view text) {
    // Most names are plain ASCII, whose lower case needs no tables; finders lower every entry.
    if (isAscii(text)) {
        std::string out(text);
        for (char& c : out)
            c = lowerAscii(c);
        return out;
    }
    if (!isValidUtf8(text)) return std::string(text);
    auto s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale keeps the result independent of the user's settings; Turkish rules would
    // turn "I" into a dotless "ı".
    s.toLower(icu::Locale::getRoot());
    return toUtf8(s);
}

// Expects `lowered` to be in lower case already: "ABC" matches "abc" but not "ABC". The ASCII path
// compares in place and builds no string, and the size check keeps std::equal from reading past
// the end of `lowered`.
bool UnicodeText::lowersTo(std::string_view text, std::string_view lowered) {
    if (!isAscii(text)) return lower(text) == lowered;
    return text.size() == lowered.size() && std::equal(text.begin(), text.end(), lowered.begin(),
                                                       [](char c, char l) { return lowerAscii(c) == l; });
}

std::string UnicodeText::upper(std::string_view text) {
    if (!isValidUtf8(text)) return std::string(text);
    auto s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The result can have more characters than the input: "straße" becomes "STRASSE".
    s.toUpper(icu::Locale::getRoot());
    return toUtf8(s);
}

std::string UnicodeText::fold(std::string_view text) {
    if (!isValidUtf8(text)) return std::string(text);
    auto s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // Full case folding also joins spellings that lower case keeps apart: "Straße" and "STRASSE"
    // both become "strasse". It does not normalise, so a composed "é" and an "e" with a combining
    // accent stay different.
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
    // The loop steps with a copy, so start moves only past white space. For text of nothing but
    // white space start reaches the end, the second loop does not run, and the result is empty.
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

// Counts what a reader sees as one character: "e" followed by a combining accent counts as 1. For
// invalid UTF-8 the result is the number of bytes.
std::size_t UnicodeText::characterCount(std::string_view text) {
    icu::BreakIterator* breaks = characterBreaks();
    if (!breaks || !isValidUtf8(text)) return text.size();
    const icu::UnicodeString s = fromUtf8(text);
    breaks->setText(s);
    std::size_t count = 0;
    // next() steps from the start of the text to the end of each character, so "abc" gives 1, 2, 3
    // and then DONE, a count of 3.
    for (int32_t at = breaks->next(); at != icu::BreakIterator::DONE; at = breaks->next())
        ++count;
    return count;
}

bool UnicodeText::hasDecimalDigit(std::string_view text) {
    if (!isValidUtf8(text)) return false;
    // Takes decimal digits of any script, but not "²" or "½", which belong to another category.
    return filtered(text, [](UChar32 c) { return u_charType(c) == U_DECIMAL_DIGIT_NUMBER; }).size() > 0;
}

bool UnicodeText::startsWithNumber(std::string_view text) {
    if (text.empty() || !isValidUtf8(text)) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(bytes, i, static_cast<int32_t>(text.size()), c);
    // Wider than hasDecimalDigit(): any numeric type counts, so a name starting with "½" or "²"
    // passes too.
    return u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Reduces a name to its lowered letters, marks and numbers: "Foo-Bar 2.0" becomes "foobar20".
// Invalid UTF-8 gives an empty string here, not the text itself, so an empty result can also come
// from a name that is not empty.
std::string UnicodeText::compact(std::string_view text) {
    // Plain ASCII keeps exactly its letters and digits, lowered; the index of a large Library
    // compacts every entry's name, so this path needs no tables.
    if (isAscii(text)) {
        std::string out;
        out.reserve(text.size());
        for (char c : text) {
            const char l = lowerAscii(c);
            if ((l >= 'a' && l <= 'z') || (l >= '0' && l <= '9')) out.push_back(l);
        }
        return out;
    }
    if (!isValidUtf8(text)) return {};
    return filtered(lower(text), [](UChar32 c) {
        return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
    });
}

std::string UnicodeText::withoutFormatCharacters(std::string_view text) {
    if (!isValidUtf8(text)) return std::string(text);
    // Drops the invisible characters of the format category, such as direction marks, joiners and
    // the soft hyphen.
    return filtered(text, [](UChar32 c) { return u_charType(c) != U_FORMAT_CHAR; });
}

// Wraps a name that holds right-to-left letters or direction marks in an isolate, so that it
// cannot reorder the text around it; other names come back unchanged. The scan counts isolates the
// name leaves open and closing marks that have no opening, because either would upset the added
// pair.
std::string UnicodeText::isolated(std::string_view name) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
    const int32_t length = static_cast<int32_t>(name.size());
    bool turns = false;
    std::size_t open = 0;
    std::size_t strayCloses = 0;
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        // An invalid sequence yields a negative value and is skipped, which is why no validity
        // check is needed first.
        if (c < 0) continue;
        switch (u_charDirection(c)) {
        case U_RIGHT_TO_LEFT:
        case U_RIGHT_TO_LEFT_ARABIC:
        case U_RIGHT_TO_LEFT_EMBEDDING:
        case U_RIGHT_TO_LEFT_OVERRIDE:
        case U_LEFT_TO_RIGHT_EMBEDDING:
        case U_LEFT_TO_RIGHT_OVERRIDE:
        case U_POP_DIRECTIONAL_FORMAT:
            turns = true;
            break;
        case U_LEFT_TO_RIGHT_ISOLATE:
        case U_RIGHT_TO_LEFT_ISOLATE:
        case U_FIRST_STRONG_ISOLATE:
            turns = true;
            ++open;
            break;
        case U_POP_DIRECTIONAL_ISOLATE:
            turns = true;
            if (open > 0)
                --open;
            else
                ++strayCloses;
            break;
        default:
            break;
        }
    }
    if (!turns) return std::string(name);
    static constexpr std::string_view firstStrongIsolate = "\u2068";
    static constexpr std::string_view leftToRightIsolate = "\u2066";
    static constexpr std::string_view popIsolate = "\u2069";
    std::string out;
    // Each mark takes three bytes: strayCloses openings, open + 1 closings and the first opening
    // make strayCloses + open + 2 marks.
    out.reserve(name.size() + (strayCloses + open + 2) * 3);
    out += firstStrongIsolate;
    // The stray closing marks end the extra openings put before the name instead of the isolation.
    for (std::size_t k = 0; k < strayCloses; ++k)
        out += leftToRightIsolate;
    out += name;
    // Runs open + 1 times: with one isolate left open in the name, the first mark closes that one
    // and the second closes the outer isolate.
    for (std::size_t k = 0; k <= open; ++k)
        out += popIsolate;
    return out;
}

int UnicodeText::compareIgnoringCase(std::string_view a, std::string_view b) {
    return compareWith(collator(false), a, b);
}

int UnicodeText::compareAsFileNames(std::string_view a, std::string_view b) {
    return compareWith(collator(true), a, b);
}

namespace {

// `instance` picks the normalisation form. ICU owns the object it returns, so it is not deleted
// here; on any failure the text comes back as it was.
std::string normalized(std::string_view text, const icu::Normalizer2* (*instance)(UErrorCode&)) {
    if (!UnicodeText::isValidUtf8(text)) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* form = instance(status);
    if (U_FAILURE(status) || !form) return std::string(text);
    const auto s =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    const icu::UnicodeString result = form->normalize(s, status);
    if (U_FAILURE(status)) return std::string(text);
    return toUtf8(result);
}

} // namespace

std::string UnicodeText::canonical(std::string_view text) {
    return normalized(text, &icu::Normalizer2::getNFDInstance);
}

bool UnicodeText::canonicallyBefore(std::string_view a, std::string_view b) {
    // UTF-8 bytes compared as unsigned values follow code-point order.
    return canonical(a) < canonical(b);
}

std::string UnicodeText::composed(std::string_view text) {
    return normalized(text, &icu::Normalizer2::getNFCInstance);
}

// Orders differently from canonicallyBefore(): a composed "é" starts with byte C3 and sorts after
// "f", while its decomposed form starts with "e" and sorts before "f".
bool UnicodeText::composedBefore(std::string_view a, std::string_view b) {
    return composed(a) < composed(b);
}

// The views point into `text`, which must outlive them. Empty lines are dropped: "a\r\n\nb" cuts
// at 1 and at 3, where nothing lies between the breaks, and gives "a" and "b".
std::vector<std::string_view> UnicodeText::lines(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0, i = 0;
    const auto cut = [&](std::size_t end, std::size_t next) {
        if (end > start) out.push_back(text.substr(start, end - start));
        start = i = next;
    };
    while (i < text.size()) {
        // Longer separators are matched by their bytes: C2 85 is U+0085, E2 80 A8 and E2 80 A9 are
        // U+2028 and U+2029. C2 and E2 only start a sequence in valid UTF-8, so no match begins
        // inside another character.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            cut(i, i + 2);
        else if (c == '\n' || c == '\v' || c == '\f' || c == '\r')
            cut(i, i + 1);
        else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85)
            cut(i, i + 2);
        else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                 (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                  static_cast<unsigned char>(text[i + 2]) == 0xA9))
            cut(i, i + 3);
        else
            ++i;
    }
    // Adds the last line when the text does not end with a separator.
    cut(text.size(), text.size());
    return out;
}

std::string UnicodeText::withReplacements(std::string_view bytes) {
    if (bytes.empty() || isValidUtf8(bytes)) return std::string(bytes);
    // ICU lengths are 32-bit, so input beyond INT32_MAX bytes is cut off there.
    const auto length = static_cast<int32_t>(std::min<std::size_t>(bytes.size(), INT32_MAX));
    UErrorCode status = U_ZERO_ERROR;
    int32_t units = 0;
    // Each conversion runs twice, first without a buffer to learn the size, where the overflow
    // error is the expected answer. status is reset before every call because ICU functions do
    // nothing when handed a failure code.
    u_strFromUTF8WithSub(nullptr, 0, &units, bytes.data(), length, 0xFFFD, nullptr, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return {};
    std::u16string wide(static_cast<std::size_t>(units), u'\0');
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(wide.data(), units, nullptr, bytes.data(), length, 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return {};
    int32_t utf8Length = 0;
    status = U_ZERO_ERROR;
    // The result can be longer than the input: the three bytes "a", FF, "b" become five, as U+FFFD
    // takes three.
    u_strToUTF8(nullptr, 0, &utf8Length, wide.data(), units, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return {};
    std::string result(static_cast<std::size_t>(utf8Length), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8(result.data(), utf8Length, nullptr, wide.data(), units, &status);
    return U_FAILURE(status) ? std::string{} : result;
}

} // namespace kestrane
