/*
 * Checks cutting a text at a separator and into lines. The two differ at the end: a separator
 * there leaves an empty piece behind it, while a last newline adds no line.
 */
#include "platform/TextSplit.h"

#include <gtest/gtest.h>
#include <string_view>
#include <vector>

namespace TextSplit = kestrane::TextSplit;
using Pieces = std::vector<std::string_view>;

TEST(TextSplit, CutsAtTheSeparatorKeepingOrDroppingEmptyPieces) {
    struct Case {
        std::string_view text;
        Pieces kept;
        Pieces dropped;
    };
    // Kept pieces number one more than the separators, so an empty text is one empty piece.
    const Case cases[] = {
        {"", {""}, {}},
        {"a", {"a"}, {"a"}},
        {".", {"", ""}, {}},
        {"a.b", {"a", "b"}, {"a", "b"}},
        {"a..b", {"a", "", "b"}, {"a", "b"}},
        {".a.", {"", "a", ""}, {"a"}},
        {"a.b.", {"a", "b", ""}, {"a", "b"}},
        {"a b", {"a b"}, {"a b"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextSplit::pieces(c.text, '.'), c.kept) << c.text;
        EXPECT_EQ(TextSplit::pieces(c.text, '.', TextSplit::Empty::dropped), c.dropped) << c.text;
    }
    // Views into the text itself.
    const std::string_view text = "ab:cd";
    // "cd" starts at offset 3. Nothing is copied, so the text must outlive its pieces.
    EXPECT_EQ(TextSplit::pieces(text, ':')[1].data(), text.data() + 3);
}

TEST(TextSplit, LinesEndAtEachNewlineWithNoneAfterTheLast) {
    // Only the newline is cut off; a carriage return stays in its line.
    const std::pair<std::string_view, Pieces> cases[] = {
        {"", {}},
        {"\n", {""}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\nb", {"a", "b"}},
        {"a\n\nb\n", {"a", "", "b"}},
        {"a\n\n", {"a", ""}},
        {"a\r\nb\r\n", {"a\r", "b\r"}},
    };
    for (const auto& [text, lines] : cases)
        EXPECT_EQ(TextSplit::lines(text), lines) << testing::PrintToString(text);
}
