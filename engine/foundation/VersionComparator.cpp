/*
 * Orders two version texts by cutting each into number and word tokens and comparing the lists
 * position by position. Parsing trims the text, sets a closing parenthesised part aside as the
 * build, drops what stands before the first ASCII digit and tokenizes the rest. The build decides
 * only when the main parts tie and both sides have one. Number tokens carry no leading zeros and
 * words are lower case, which the number comparison and the rank lookup rely on.
 */
#include "engine/foundation/VersionComparator.h"

#include <map>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace kestrane {

namespace {

using Order = VersionComparator::Order;
using Token = VersionComparator::Token;

// LF to CR and NEL are control characters, which the separator categories behind U_GC_Z_MASK leave
// out, so they are listed by hand.
bool isTrimmed(UChar32 c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || (U_GET_GC_MASK(c) & U_GC_Z_MASK) != 0;
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Code point order after canonical composition, so equivalent spellings compare equal.
int textOrder(const std::string& a, const std::string& b) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    icu::UnicodeString left = icu::UnicodeString::fromUTF8(a);
    icu::UnicodeString right = icu::UnicodeString::fromUTF8(b);
    if (U_SUCCESS(status)) {
        UErrorCode s1 = U_ZERO_ERROR, s2 = U_ZERO_ERROR;
        icu::UnicodeString l = nfc->normalize(left, s1), r = nfc->normalize(right, s2);
        if (U_SUCCESS(s1) && U_SUCCESS(s2)) {
            left = l;
            right = r;
        }
    }
    // Plain UTF-16 unit order would put characters beyond U+FFFF, stored as surrogates, below
    // those from U+E000 to U+FFFF.
    const int8_t order = left.compareCodePointOrder(right);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

Order fromSign(int sign) {
    return sign < 0 ? Order::ascending : (sign > 0 ? Order::descending : Order::same);
}

// One position of two token lists; nullopt when it does not decide.
std::optional<Order> decide(const Token* left, const Token* right) {
    const auto isZero = [](const Token* t) { return t->kind == Token::Kind::number && t->text == "0"; };
    // A missing position counts as zero, so 1.2 ties with 1.2.0 but is older than 1.2.1, while a
    // word there makes the longer side the older one: 15.0-RC1 comes before 15.0. At least one of
    // the two pointers must be set.
    if (!left) {
        if (right->kind == Token::Kind::text) return Order::descending;
        return isZero(right) ? std::nullopt : std::optional(Order::ascending);
    }
    if (!right) {
        if (left->kind == Token::Kind::text) return Order::ascending;
        return isZero(left) ? std::nullopt : std::optional(Order::descending);
    }
    if (left->kind != right->kind)
        return left->kind == Token::Kind::number ? Order::descending : Order::ascending;
    if (left->kind == Token::Kind::number) {
        // With leading zeros gone, more digits mean a larger number (10 over 9) and equal lengths
        // compare as text, so a digit run of any length is ordered without overflowing an integer.
        if (left->text.size() != right->text.size())
            return left->text.size() > right->text.size() ? Order::descending : Order::ascending;
        const int sign = left->text.compare(right->text);
        return sign == 0 ? std::nullopt : std::optional(fromSign(sign));
    }
    // An unranked word stands above every pre-release word.
    const int leftRank = VersionComparator::prereleaseRank(left->text).value_or(5);
    const int rightRank = VersionComparator::prereleaseRank(right->text).value_or(5);
    // Words of equal rank, such as a and alpha, are still ordered by their text; only equivalent
    // spellings leave the decision to the next position.
    if (leftRank != rightRank) return leftRank > rightRank ? Order::descending : Order::ascending;
    const int sign = textOrder(left->text, right->text);
    return sign == 0 ? std::nullopt : std::optional(fromSign(sign));
}

} // namespace

std::optional<int> VersionComparator::prereleaseRank(const std::string& word) {
    static const std::map<std::string, int> ranks{{"dev", 0},     {"nightly", 0}, {"snapshot", 0}, {"a", 1},
                                                  {"alpha", 1},   {"b", 2},       {"beta", 2},     {"pre", 3},
                                                  {"preview", 3}, {"c", 3},       {"rc", 4}};
    const auto found = ranks.find(word);
    if (found == ranks.end()) return std::nullopt;
    return found->second;
}

std::vector<Token> VersionComparator::tokens(std::string_view text) {
    std::vector<Token> out;
    const icu::UnicodeString whole =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString run;
    bool digits = false;
    // Closes the current run as one token. `digits` tells its kind, so this must be called before
    // that flag changes. A run of zeros keeps one: 007 becomes 7 and 000 becomes 0.
    const auto end = [&] {
        if (run.isEmpty()) return;
        if (digits) {
            std::string number = utf8(run);
            const auto first = number.find_first_not_of('0');
            number = first == std::string::npos ? "0" : number.substr(first);
            out.push_back({Token::Kind::number, number});
        } else {
            icu::UnicodeString lower(run);
            lower.toLower(icu::Locale::getRoot());
            out.push_back({Token::Kind::text, utf8(lower)});
        }
        run.remove();
    };
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> clusters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return out;
    clusters->setText(whole);
    // Whole grapheme clusters are read, so a letter keeps its combining marks, while a digit
    // carrying one is longer than a single unit and separates runs as punctuation does. RC1 gives
    // rc and 1, since a change of kind also ends a run.
    for (int32_t start = clusters->first(), stop = clusters->next(); stop != icu::BreakIterator::DONE;
         start = stop, stop = clusters->next()) {
        const icu::UnicodeString cluster = whole.tempSubStringBetween(start, stop);
        const UChar32 first = cluster.char32At(0);
        if (cluster.length() == 1 && first >= '0' && first <= '9') {
            if (!digits) end();
            run.append(cluster);
            digits = true;
        } else if (u_hasBinaryProperty(first, UCHAR_ALPHABETIC)) {
            if (digits) end();
            run.append(cluster);
            digits = false;
        } else {
            end();
        }
    }
    end();
    return out;
}

VersionComparator::Parsed VersionComparator::parse(std::string_view version) {
    icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(version.data(), static_cast<int32_t>(version.size())));
    int32_t begin = 0, end = text.length();
    while (begin < end && isTrimmed(text.char32At(begin)))
        begin = text.moveIndex32(begin, 1);
    while (end > begin) {
        const int32_t previous = text.moveIndex32(end, -1);
        if (!isTrimmed(text.char32At(previous))) break;
        end = previous;
    }
    icu::UnicodeString trimmed = text.tempSubStringBetween(begin, end);
    Parsed parsed;
    icu::UnicodeString mainText = trimmed;
    // The last opening parenthesis starts the build: 1.2 (345) gives build 345 and main tokens 1
    // and 2. Empty parentheses still give a build, one with no tokens; a closing parenthesis
    // without an opening one stays in the main text.
    if (trimmed.endsWith(u')')) {
        const int32_t open = trimmed.lastIndexOf(u'(');
        if (open >= 0) {
            parsed.build = tokens(utf8(trimmed.tempSubStringBetween(open + 1, trimmed.length() - 1)));
            mainText = trimmed.tempSubStringBetween(0, open);
        }
    }
    // "Version 3.0 beta 2" is cut to "3.0 beta 2"; a text without an ASCII digit is kept whole.
    for (int32_t i = 0; i < mainText.length(); ++i)
        if (mainText.charAt(i) >= u'0' && mainText.charAt(i) <= u'9') {
            mainText.remove(0, i);
            break;
        }
    parsed.main = tokens(utf8(mainText));
    return parsed;
}

Order VersionComparator::compare(const std::vector<Token>& left, const std::vector<Token>& right) {
    const std::size_t count = std::max(left.size(), right.size());
    for (std::size_t i = 0; i < count; ++i)
        if (const auto order =
                decide(i < left.size() ? &left[i] : nullptr, i < right.size() ? &right[i] : nullptr))
            return *order;
    return Order::same;
}

Order VersionComparator::compare(std::string_view first, std::string_view second) {
    const Parsed left = parse(first), right = parse(second);
    const Order order = compare(left.main, right.main);
    if (order != Order::same) return order;
    // A build on one side only makes no difference: 1.2 (345) and 1.2 are the same.
    if (left.build && right.build) return compare(*left.build, *right.build);
    return Order::same;
}

bool VersionComparator::isNewer(std::string_view version, std::string_view reference) {
    return compare(version, reference) == Order::descending;
}

// Words inside the closing build parentheses are not looked at.
bool VersionComparator::isPrerelease(std::string_view version) {
    for (const Token& token : parse(version).main)
        if (token.kind == Token::Kind::text && prereleaseRank(token.text)) return true;
    return false;
}

} // namespace kestrane
