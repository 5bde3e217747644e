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

} // namespace
} // namespace kestrane
