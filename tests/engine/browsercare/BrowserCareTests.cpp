// The browser-care contract: Safari origins and registrations, the Origin rule, the Safari entry
// names of a development build, and the usage sampler's share over scripted readings.
#include "engine/browsercare/BrowserCare.h"
#include "engine/browsercare/BrowserUsageSampler.h"
#include "kestrane/BuildSettings.h"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

const std::string uuid = "0c5a1e7f-3b2d-4a66-9f1e-7d2b8c4e6a10";
const std::string origin = "safari-web-extension://" + uuid;

// The accepted spellings come back in one form: the upper-case text with one slash yields the
// lower-case origin. A second slash, a path, another scheme, a first group of seven digits instead
// of eight, or the non-hex letter g at the end yields nothing.
TEST(BrowserCare, SafariOriginIsLowerCaseWithoutOneTrailingSlash) {
    std::string upper = origin;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return std::toupper(c); });
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {origin, origin},
        {upper + "/", origin},
        {origin + "//", std::nullopt},
        {origin + "/popup.html", std::nullopt},
        {"safari-web-extension://" + uuid.substr(1), std::nullopt},
        {"chrome-extension://" + uuid, std::nullopt},
        {"safari-web-extension://0c5a1e7f-3b2d-4a66-9f1e-7d2b8c4e6a1g", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(BrowserCare::safariOrigin(text), expected) << text;
}

// The frame is checked field by field: the version must be the number 1, not the string "1", the
// type must be "register", and the base URL must pass as an origin. Text that is JSON but no
// object, like [1], and text that does not parse, like a lone brace, give nothing instead of
// throwing.
TEST(BrowserCare, RegisteredOriginNeedsVersionTypeAndBaseURL) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {R"({"v":1,"type":"register","baseURL":")" + origin + R"(/"})", origin},
        {R"({"v":2,"type":"register","baseURL":")" + origin + R"("})", std::nullopt},
        {R"({"v":"1","type":"register","baseURL":")" + origin + R"("})", std::nullopt},
        {R"({"v":1,"type":"hello","baseURL":")" + origin + R"("})", std::nullopt},
        {R"({"v":1,"type":"register"})", std::nullopt},
        {R"({"v":1,"type":"register","baseURL":")" + origin + R"(/x"})", std::nullopt},
        {"[1]", std::nullopt},
        {"{", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(BrowserCare::registeredOrigin(text), expected) << text;
}

// The Chrome extension's registration tells only that it runs in Chrome or Chromium: its own
// identifier, the closing slash optional, in a proper "register" frame; a Safari one is no such.
TEST(BrowserCare, AChromeRegistrationIsTheOwnExtensionsInAProperFrame) {
    const std::string own = "chrome-extension://" + std::string(BuildSettings::chromeExtensionID);
    // Varies the base URL alone, so a false result in the cases using it comes from the URL and
    // not from the frame.
    const auto frame = [](const std::string& base) {
        return R"({"v":1,"type":"register","baseURL":")" + base + R"("})";
    };
    const std::vector<std::pair<std::string, bool>> cases{
        {frame(own + "/"), true},
        {frame(own), true},
        {frame(own + "//"), false},
        {frame("chrome-extension://aaaabbbbccccddddeeeeffffgggghhhh/"), false},
        {frame(origin + "/"), false},
        {R"({"v":2,"type":"register","baseURL":")" + own + R"(/"})", false},
        {R"({"v":1,"type":"hello","baseURL":")" + own + R"(/"})", false},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(BrowserCare::isChromeRegistration(text), expected) << text;
        // An accepted Chrome frame must not also yield a Safari origin, or one registration would
        // count for both browsers.
        if (expected) {
            EXPECT_EQ(BrowserCare::registeredOrigin(text), std::nullopt) << text;
        }
    }
}

TEST(BrowserCare, AdmitsOnlyTheOwnChromeExtensionExactlyAndRegisteredSafariOrigins) {
    const std::string id(BuildSettings::chromeExtensionID);
    const std::set<std::string> registered{origin};
    std::string upperId = id;
    std::transform(upperId.begin(), upperId.end(), upperId.begin(), [](char c) { return std::toupper(c); });
    // The Chrome extension is admitted with an empty set, so it needs no earlier registration. Its
    // origin is compared as it stands: the next two lines fail on one added slash and on upper
    // case.
    EXPECT_TRUE(BrowserCare::admits("chrome-extension://" + id, {}));
    EXPECT_FALSE(BrowserCare::admits("chrome-extension://" + id + "/", {}));
    EXPECT_FALSE(BrowserCare::admits("chrome-extension://" + upperId, {}));
    EXPECT_FALSE(BrowserCare::admits(std::nullopt, registered));
    EXPECT_FALSE(BrowserCare::admits("", registered));
    // Safari origins are normalised before the lookup, so this spelling finds the lower-case entry
    // in the set.
    EXPECT_TRUE(BrowserCare::admits("SAFARI-WEB-EXTENSION://" + uuid + "/", registered));
    // A well-formed Safari origin is not enough; it must have been registered.
    EXPECT_FALSE(BrowserCare::admits(origin, {}));
    EXPECT_FALSE(BrowserCare::admits("https://example.com", registered));
}

TEST(BrowserCare, DevelopmentBuildAlsoListsTheUnsignedEntry) {
    const std::string team = BrowserCare::teamID();
    // The entry name is the app identifier, ".safari" and the team in brackets. The identifier
    // ending in ".dev" gets a second name with UNSIGNED in place of the team.
    EXPECT_EQ(BrowserCare::safariEntryNames("app.kestrane.Kestrane"),
              (std::set<std::string>{"app.kestrane.Kestrane.safari (" + team + ")"}));
    EXPECT_EQ(BrowserCare::safariEntryNames("app.kestrane.Kestrane.dev"),
              (std::set<std::string>{"app.kestrane.Kestrane.dev.safari (" + team + ")",
                                     "app.kestrane.Kestrane.dev.safari (UNSIGNED)"}));
    EXPECT_EQ(team.size(), 10u);
    EXPECT_EQ(BrowserCare::browserFromString("safari"), BrowserCare::Browser::safari);
    // The lookup is case-sensitive: the capitalised name is no browser.
    EXPECT_FALSE(BrowserCare::browserFromString("Safari"));
}

using SampleReading = BrowserUsageSampler::Reading;

// A sampler over scripted readings, one list per call; an absent list is a failed reading.
struct Script {
    std::vector<std::optional<std::vector<SampleReading>>> steps;
    std::size_t next = 0;
    // The sampler's callback holds a pointer to this Script, so the Script must outlive the
    // sampler and stay where it is. A reading beyond the scripted steps makes at() throw instead
    // of repeating an old one.
    BrowserUsageSampler sampler(int cores) {
        return BrowserUsageSampler(cores, 16000, [this] { return steps.at(next++); });
    }
};

// The six steps are read in order by the samples below, and each result depends on the baseline
// the sample before it left, so the calls cannot be reordered.
TEST(BrowserUsageSampler, ShareOfTheWholeMachineSinceThePreviousSample) {
    constexpr std::uint64_t second = 1'000'000'000;
    Script script{
        {std::vector<SampleReading>{{1, 0, 100}, {2, 10 * second, 50}},
         // 1.5 s more in 3 s on 4 processors; pid 3 is new, pid 2 went back.
         std::vector<SampleReading>{{1, 3 * second / 2, 300}, {2, 5 * second, 70}, {3, 9 * second, 500}},
         std::vector<SampleReading>{{1, 100 * second, 1}}, std::nullopt,
         std::vector<SampleReading>{{1, 101 * second, 1}}, std::vector<SampleReading>{{1, 102 * second, 1}}}};
    auto sampler = script.sampler(4);
    EXPECT_FALSE(sampler.sample(10 * second)); // the baseline
    const auto usage = sampler.sample(13 * second);
    ASSERT_TRUE(usage);
    // Only pid 1 adds processor time: 1.5 s of the 3 s times 4 processors available, 1.5 / 12 =
    // 12.5 percent. The 9 s of the new pid 3 and the drop of pid 2 from 10 s to 5 s add nothing.
    EXPECT_DOUBLE_EQ(usage->cpuPercent, 12.5);
    // Memory needs no baseline, so all three processes count: 300 + 70 + 500 = 870.
    EXPECT_EQ(usage->memoryBytes, 870u);
    EXPECT_EQ(usage->largestProcessBytes, 500u);
    EXPECT_EQ(usage->cores, 4);
    EXPECT_EQ(usage->physicalMemoryBytes, 16000u);
    // Pid 1 went from 1.5 s to 100 s within one second, 98.5 s against 4 s available, which would
    // be far above 100 percent.
    EXPECT_EQ(sampler.sample(14 * second)->cpuPercent, 100.0); // capped
    EXPECT_FALSE(sampler.sample(15 * second));                 // failed: baseline forgotten
    EXPECT_FALSE(sampler.sample(16 * second));                 // a new baseline only
    // The reading itself grew by 1 s, but no time passed since the last sample, so there is
    // nothing to divide by.
    EXPECT_FALSE(sampler.sample(16 * second));                 // the clock did not grow
}

TEST(BrowserUsageSampler, NoProcessorsCountAsOneAndSafariFamilyByName) {
    Script script{{std::vector<SampleReading>{}, std::vector<SampleReading>{}}};
    // The constructor raises 0 processors to 1, which keeps the share's divisor above zero.
    EXPECT_EQ(script.sampler(0).cores(), 1);
    // The file name decides, by a prefix that ends in a dot: the bare com.apple.WebKit lacks the
    // dot, and in the last case the prefix stands in a folder's name.
    EXPECT_TRUE(BrowserUsageSampler::isSafariFamily("/System/x/com.apple.WebKit.WebContent"));
    EXPECT_TRUE(BrowserUsageSampler::isSafariFamily("/x/com.apple.Safari.SafeBrowsing"));
    EXPECT_FALSE(BrowserUsageSampler::isSafariFamily("/x/com.apple.WebKit"));
    EXPECT_FALSE(BrowserUsageSampler::isSafariFamily("/com.apple.WebKit.x/helper"));
}

} // namespace
} // namespace kestrane
