/*
 * Covers AppStoreLookup without a network: url() builds the query address, and parse() turns an
 * answer body into a release, IOSOnly or NotListed. An answer of the wrong shape makes parse()
 * throw Error, which lets a caller tell an app that is not in the store from an answer that could
 * not be read. The bodies are JSON texts written inline.
 */
#include "engine/updates/AppStoreLookup.h"
#include "platform/Error.h"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

using Answer = AppStoreLookup::Answer;

TEST(AppStoreLookup, QueryAddress) {
    EXPECT_EQ(AppStoreLookup::url("com.example.App", "de"),
              "https://itunes.apple.com/lookup?bundleId=com.example.App&country=de");
    // The blank becomes %20 and the & becomes %26, so an identifier cannot add a query parameter
    // of its own. The slash at the end of the base address is not doubled.
    EXPECT_EQ(AppStoreLookup::url("com.example.My App&x", "us", {"http://127.0.0.1:8080/", "h"}),
              "http://127.0.0.1:8080/lookup?bundleId=com.example.My%20App%26x&country=us");
    EXPECT_EQ((AppStoreRelease{"1", 42}.storeURL("apps.apple.com")), "macappstore://apps.apple.com/app/id42");
}

TEST(AppStoreLookup, ReadsTheFirstMacEntryOfTheBundleIdentifier) {
    const std::string id = "com.example.App";
    const auto entry = [](const std::string& fields) { return "{" + fields + "}"; };
    const std::string mac = R"("bundleId": "com.example.App", "kind": "mac-software")";
    // An identifier that differs only in case is not a match, and a Mac entry without a trackId
    // counts as not listed. In the sixth body the iOS entry comes first and is passed over, then
    // 2.0 wins over 3.0 because it stands earlier; its version keeps the blanks, and the null
    // price does no harm.
    const std::pair<std::string, Answer> cases[] = {
        {R"({"resultCount": 0, "results": []})", AppStoreLookup::NotListed{}},
        {R"({"results": [{"bundleId": "com.example.app", "kind": "mac-software", "version": "1", "trackId": 1}]})",
         AppStoreLookup::NotListed{}},
        {R"({"results": [{"bundleId": "com.other", "kind": "mac-software", "version": "1", "trackId": 1}]})",
         AppStoreLookup::NotListed{}},
        {R"({"results": [{"bundleId": "com.example.App", "kind": "software", "version": "9", "trackId": 9}]})",
         AppStoreLookup::IOSOnly{}},
        {R"({"results": [)" + entry(mac + R"(, "version": "2.0")") + "]}", AppStoreLookup::NotListed{}},
        {R"({"results": [{"bundleId": "com.example.App", "kind": "software", "trackId": 9},)" +
             entry(mac + R"(, "version": " 2.0 ", "trackId": 42, "trackViewUrl": "https://apps.example.com/x",
                   "minimumOsVersion": "12.0", "price": null)") +
             "," + entry(mac + R"(, "version": "3.0", "trackId": 43)") + "]}",
         AppStoreRelease{" 2.0 ", 42, "https://apps.example.com/x", "12.0"}},
        // The page becomes a link the screen opens: only web addresses are kept.
        {R"({"results": [)" +
             entry(mac + R"x(, "version": "1", "trackId": 1, "trackViewUrl": "javascript:alert(1)")x") + "]}",
         AppStoreRelease{"1", 1}},
        {R"({"results": [)" +
             entry(mac + R"(, "version": "1", "trackId": 1, "trackViewUrl": "file:///etc/passwd")") + "]}",
         AppStoreRelease{"1", 1}},
    };
    for (const auto& [body, answer] : cases)
        EXPECT_EQ(AppStoreLookup::parse(body, id), answer) << body;
}

TEST(AppStoreLookup, AMistypedKeyMakesTheWholeAnswerUnreadable) {
    // The second body has its mistyped version in an entry for another identifier, so types are
    // checked before entries are matched. A missing results key and an array at the top fail just
    // as text that is no JSON does.
    for (const char* body :
         {R"({"results": [{"bundleId": "com.example.App", "trackId": "42"}]})",
          R"({"results": [{"bundleId": "x", "version": 2}]})", R"({"resultCount": 0})", R"([])", "<html>"})
        EXPECT_THROW(AppStoreLookup::parse(body, "com.example.App"), Error) << body;
}

} // namespace
} // namespace kestrane
