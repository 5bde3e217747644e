#include "shared/suitefiles/JsonText.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kestrane {
namespace {

// The direct writer must give the very bytes of the tree writer, wherever in a word of eight
// bytes a character that needs care falls, and append after what is there.
TEST(JsonTextAppendString, MatchesTheTreeWriterAtEveryPosition) {
    const std::vector<std::string> specials{
        "/",    "\"",   "\\",       "\n",       "\t",          "\b", "\f",
        "\r",   "\x01", "\x1f",     "\x7f",     "é",           "€",  "\xF0\x9F\x98\x80",
        "\xff", "\xc3", "\xe2\x82", "\xc0\xaf", "\xed\xa0\x80"};
    for (const auto& special : specials)
        for (std::size_t at = 0; at <= 17; ++at) {
            std::string text(17, 'a');
            text.insert(at, special);
            std::string out = "x";
            JsonText::appendString(out, text);
            EXPECT_EQ(out, "x" + JsonText::encode(nlohmann::json(text))) << "at " << at;
        }
    // Long texts go through the writer's buffer more than once.
    const std::string path(2000, '/');
    std::string out;
    JsonText::appendString(out, path + "é" + path);
    EXPECT_EQ(out, JsonText::encode(nlohmann::json(path + "é" + path)));
}

// Texts whose every byte takes the most room (escapes of six bytes, replacement characters of
// three for bytes that are not UTF-8), long enough to be written in place in the text rather than
// on the stack: the writers' bound must hold, and the bytes stay the tree writer's.
TEST(JsonTextAppendString, TextsThatTakeTheMostRoomStayWithinTheBound) {
    for (const std::string& unit : {std::string("\x01"), std::string("\xff"), std::string("\x1f/\xc3")})
        for (const std::size_t count : {85u, 86u, 1000u}) {
            std::string text;
            for (std::size_t i = 0; i < count; ++i)
                text += unit;
            std::string out = "x";
            JsonText::appendString(out, text);
            const std::string tree = JsonText::encode(nlohmann::json(text));
            EXPECT_EQ(out, "x" + tree) << count;
            EXPECT_LE(tree.size(), JsonText::stringBound(text.size()));
        }
}

} // namespace
} // namespace kestrane
