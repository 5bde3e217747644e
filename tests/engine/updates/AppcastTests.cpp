/*
 * Follows Appcast from the feed text to the chosen update: parse() turns an RSS document into
 * items in document order, isEligible() judges one item against a system version, and latest()
 * picks the highest version among those that pass. Links are resolved against the feed's address,
 * and a link that is not http or https is dropped without dropping its item. Text that is not
 * well-formed XML ends in an AppcastError that carries the line.
 */
#include "engine/updates/Appcast.h"
#include "engine/updates/AppcastError.h"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

const std::string appcastFeed = "https://example.com/app/appcast.xml";

// The channel has a version of its own, 99. If it turned up in an item, the parser would be
// reading outside the item elements.
std::string document(const std::string& items) {
    return R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
<channel><title>Channel</title><sparkle:version>99</sparkle:version>
)" + items +
           "</channel></rss>";
}

TEST(Appcast, ReadsItemsInDocumentOrderWithElementsBeatingEnclosureAttributes) {
    // In the first item the blank version element counts as missing, so the enclosure's 210 is
    // used. Its first release notes link is ftp and therefore unusable; the full notes link is
    // taken, ahead of the second releaseNotesLink.
    const auto items = Appcast::parse(document(R"(
<item>
  <title>  Version 2.1  </title>
  <sparkle:version>   </sparkle:version>
  <enclosure url="/downloads/App.zip" sparkle:version="210" sparkle:shortVersionString="2.1" sparkle:os="macos"/>
  <sparkle:releaseNotesLink>ftp://example.com/notes</sparkle:releaseNotesLink>
  <sparkle:fullReleaseNotesLink><![CDATA[ https://example.com/notes/2.1 ]]></sparkle:fullReleaseNotesLink>
  <sparkle:releaseNotesLink>https://example.com/later</sparkle:releaseNotesLink>
  <sparkle:minimumSystemVersion>13.0</sparkle:minimumSystemVersion>
  <description><sparkle:channel>ignored, not a direct child</sparkle:channel></description>
</item>
<item>
  <enclosure url="https://example.com/a.zip" sparkle:version="1" sparkle:os="windows"/>
  <enclosure sparkle:version="2"/>
  <sparkle:version>300</sparkle:version>
  <sparkle:channel>beta</sparkle:channel>
</item>)"),
                                      appcastFeed);
    ASSERT_EQ(items.size(), 2u);
    // The fields run title, version, short version, download, notes, minimum system, maximum
    // system, channel, os.
    EXPECT_EQ(items[0],
              (AppcastItem{"Version 2.1", "210", "2.1", "https://example.com/downloads/App.zip",
                           "https://example.com/notes/2.1", "13.0", std::nullopt, std::nullopt, "macos"}));
    // The last enclosure decides link and system; the first one's version stays; the element wins.
    EXPECT_EQ(items[1], (AppcastItem{std::nullopt, "300", std::nullopt, std::nullopt, std::nullopt,
                                     std::nullopt, std::nullopt, "beta", std::nullopt}));
}

TEST(Appcast, DropsLinksThatAreNoWebAddresses) {
    const auto items = Appcast::parse(document(R"(<item><enclosure url="App.zip"/>
        <sparkle:releaseNotesLink>javascript:alert(1)</sparkle:releaseNotesLink></item>
        <item><enclosure url="file:///etc/passwd"/></item>
        <item><enclosure url="HTTPS://Example.com/App.zip"/></item>)"),
                                      std::nullopt);
    // All three items survive, as a refused link empties just its own field.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].downloadURL, std::nullopt); // relative without a feed address
    EXPECT_EQ(items[0].releaseNotesURL, std::nullopt);
    EXPECT_EQ(items[1].downloadURL, std::nullopt);
    EXPECT_EQ(items[2].downloadURL, "HTTPS://Example.com/App.zip"); // kept as written
}

TEST(Appcast, FailsOnDocumentsThatAreNoWellFormedXml) {
    struct Case {
        std::string body;
        long long line;
    };
    const Case cases[] = {
        {"<rss>\n<channel>\n<item>\n<title>cut off", 4},
        {"<!DOCTYPE html>\n<html><body>\n<br>\n</body></html>", 4},
        {"<rss><item><title>\n\xff\xfe</title></item></rss>", 2},
        {"", 1},
    };
    for (const Case& c : cases) {
        try {
            Appcast::parse(c.body, appcastFeed);
            // Reached only if parse() returned; without it a body that was wrongly accepted would
            // pass unnoticed.
            ADD_FAILURE() << "parsed: " << c.body;
        } catch (const AppcastError& error) {
            EXPECT_EQ(error.line(), c.line) << c.body;
            EXPECT_EQ(std::string(error.what()),
                      "Feed ist kein gültiges XML (Zeile " + std::to_string(c.line) + "): " + error.reason());
        }
    }
}

// Entities of a document's own DTD are never expanded, so nothing outside the body is read.
TEST(Appcast, ExpandsNoEntityOfTheDocumentsOwnDefinition) {
    const auto items = Appcast::parse(R"(<?xml version="1.0"?>
<!DOCTYPE rss [<!ENTITY secret SYSTEM "file:///etc/passwd"><!ENTITY big "xxxxxxxxxx">]>
<rss><item><title>&secret;&big; &amp; &#65;</title></item></rss>)",
                                      appcastFeed);
    ASSERT_EQ(items.size(), 1u);
    // Both declared entities stay as written, while the predefined &amp; and the character
    // reference &#65; are decoded to & and A.
    EXPECT_EQ(items[0].title, "&secret;&big; & A");
}

TEST(Appcast, LatestPicksTheNewestEligibleItem) {
    const std::string system = "14.5.0";
    const auto item = [](std::string version) {
        AppcastItem made;
        made.version = std::move(version);
        return made;
    };
    // The items to be excluded run from 9.0 down to 5.0, all above the 3.0 of stable. If one of
    // the checks were lost, latest() would return the item it should have stopped.
    auto beta = item("9.0");
    beta.channel = "beta";
    auto stable = item("3.0");
    // The channel name stable, in whatever case, counts like having no channel.
    stable.channel = "STABLE";
    // The version 8.0 looks final; the b5 in the short version is what gives the prerelease away.
    auto prerelease = item("8.0");
    prerelease.shortVersion = "8.0b5";
    auto windows = item("7.0");
    windows.os = "windows";
    auto tooNew = item("6.0");
    tooNew.minimumSystemVersion = "14.6";
    auto tooOld = item("5.0");
    tooOld.maximumSystemVersion = "13.9";
    auto fits = item("4.0");
    // Both bounds equal the system, so they are inclusive, and 14.5 has to compare as equal to
    // 14.5.0.
    fits.minimumSystemVersion = "14.5";
    fits.maximumSystemVersion = "14.5";
    AppcastItem noVersion;
    noVersion.title = "no version";

    for (const AppcastItem& excluded : {beta, prerelease, windows, tooNew, tooOld, noVersion})
        EXPECT_FALSE(Appcast::isEligible(excluded, system)) << excluded.version.value_or("none");
    EXPECT_EQ(Appcast::latest({stable, beta, prerelease, windows, tooNew, tooOld, noVersion}, system),
              stable);
    // Oldest first still yields the newest; of equal versions the earlier one stays.
    auto twin = item("4.0");
    // The title makes the twins unequal, so the comparison below can tell which one was returned.
    twin.title = "second";
    EXPECT_EQ(Appcast::latest({stable, fits, twin}, system), fits);
    EXPECT_EQ(Appcast::latest({beta, windows}, system), std::nullopt);
}

} // namespace
} // namespace kestrane
