/*
 * Checks how AppExtension records are read from the text listing of the extension registry, what
 * they answer about themselves, and how they travel through JSON. The parser turns a header line
 * and the indented attribute lines after it into one record, and the later tests build records by
 * hand. Absent values matter throughout: some fall back to another field, some stay empty, and a
 * few make the input unusable.
 */
#include "engine/startup/AppExtension.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kestrane {
namespace {

using Election = AppExtension::Election;

TEST(AppExtensionTest, ParsesTheRegistryListing) {
    // The first column of a header carries the election: "+" is use, "-" is ignore, "=" and a
    // blank are unset. The bundle ID follows, then the version in parentheses. Attributes may be
    // indented by tabs or by spaces. Six headers stand here, and one has no path, which leaves
    // five records.
    const std::string listing = "\tPath = /ignored/before/any/header\n"
                                "+    com.example.share(2.1)\n"
                                "\t\tPath = /Applications/Example.app/Contents/PlugIns/Share.appex\n"
                                "\t\tSDK = com.apple.share-services\n"
                                "\t\tDisplay Name = Teilen mit Example\n"
                                "\n"
                                "     (an aside line)\n"
                                "-    com.example.noPath(1)\n"
                                "\t\tSDK = com.apple.widgetkit-extension\n"
                                "=    com.example.eq\n"
                                "        Path = /x/eq.appex\n"
                                "        Parent Name = Example\n"
                                "        Note = a = b\n"
                                "?com.example.(weird)(3\n"
                                "\tPath = /x/w.appex\n"
                                " com.example.blank(1.0)\n"
                                "\tPath = /x/b.appex\n"
                                "-com.example.off(4)\n"
                                "\tPath = /x/off.appex\n";
    const auto records = AppExtension::parse(listing);
    ASSERT_EQ(records.size(), 5u);

    // The whole record is compared, so the version must have lost its parentheses and the absent
    // parent name must be nullopt, not an empty string.
    EXPECT_EQ(
        records[0],
        (AppExtension{"com.example.share", "2.1", "/Applications/Example.app/Contents/PlugIns/Share.appex",
                      "com.apple.share-services", "Teilen mit Example", std::nullopt, Election::use}));
    EXPECT_EQ(records[0].pointTitle(), "Teilen");

    EXPECT_EQ(records[1].bundleID, "com.example.eq"); // the entry without a path is dropped
    EXPECT_EQ(records[1].election, Election::unset);
    EXPECT_EQ(records[1].parentName, "Example");
    // Without a "Display Name" line the bundle ID is shown instead.
    EXPECT_EQ(records[1].displayName, "com.example.eq");
    // Without an "SDK" line the point stays empty, and so does its title.
    EXPECT_EQ(records[1].point, "");
    EXPECT_EQ(records[1].pointTitle(), "");
    // An unset election counts as enabled; the last record shows that ignore does not.
    EXPECT_TRUE(records[1].isEnabled());

    EXPECT_EQ(records[2].bundleID, "com.example.(weird)(3"); // no closing parenthesis: taken whole
    // The parentheses are not split off when the last one is open, so no version is found.
    EXPECT_EQ(records[2].version, "");
    EXPECT_EQ(records[3].bundleID, "com.example.blank");
    EXPECT_EQ(records[3].election, Election::unset);
    EXPECT_EQ(records[4].election, Election::ignore);
    EXPECT_FALSE(records[4].isEnabled());

    EXPECT_TRUE(AppExtension::parse("").empty());
}

TEST(AppExtensionTest, AppleExtensionsAndPointTitles) {
    // The record is changed one field at a time. At first the "com.apple." bundle ID alone makes
    // it Apple's, since the path lies in /Applications.
    AppExtension extension{"com.apple.x", "", "/Applications/A.app", "com.apple.Safari.web-extension",
                           "x",           {}, Election::use};
    EXPECT_TRUE(extension.isApple());
    EXPECT_EQ(extension.pointTitle(), "Safari-Erweiterung");
    extension.bundleID = "com.example.x";
    EXPECT_FALSE(extension.isApple());
    // A path under /System/Library is enough too, even with a bundle ID of another maker.
    extension.path = "/System/Library/X.appex";
    EXPECT_TRUE(extension.isApple());
    // A point without a title of its own is shown by its raw identifier.
    extension.point = "com.example.point";
    EXPECT_EQ(extension.pointTitle(), "com.example.point");
}

TEST(AppExtensionTest, JsonFormKeepsEveryFieldAndRefusesWhatIsIncomplete) {
    const AppExtension withParent{.bundleID = "com.example.share",
                                  .version = "2.1",
                                  .path = "/Applications/Example.app/Contents/PlugIns/Share.appex",
                                  .point = "com.apple.share-services",
                                  .displayName = "Teilen",
                                  .parentName = "Example",
                                  .election = Election::ignore};
    // The copy differs in the optional field and in the election, so the round trip below covers a
    // present and an absent parent name.
    AppExtension withoutParent = withParent;
    withoutParent.parentName.reset();
    withoutParent.election = Election::unset;

    const nlohmann::json written = withParent;
    // Comparing parsed JSON rather than text keeps the order of keys and the spacing out of the
    // check.
    EXPECT_EQ(written, nlohmann::json::parse(R"({"bundleID":"com.example.share","version":"2.1",
        "path":"/Applications/Example.app/Contents/PlugIns/Share.appex","point":"com.apple.share-services",
        "displayName":"Teilen","parentName":"Example","election":"ignore"})"));
    // An absent parent name leaves its key out; it is not written as null.
    EXPECT_FALSE(nlohmann::json(withoutParent).contains("parentName"));
    for (const AppExtension& extension : {withParent, withoutParent})
        EXPECT_EQ(nlohmann::json(extension).get<AppExtension>(), extension)
            << AppExtension::text(extension.election);

    // Every key but "parentName" is required; the election is one of its three texts.
    for (const char* key : {"bundleID", "version", "path", "point", "displayName", "election"}) {
        // Each round starts from a complete copy, so exactly one key is missing when the read must
        // throw.
        nlohmann::json missing = written;
        missing.erase(key);
        EXPECT_THROW(missing.get<AppExtension>(), nlohmann::json::exception) << key;
    }
    // The texts are matched exactly: a capital letter is refused, and an empty text does not pass
    // for unset.
    for (const char* election : {"Use", "off", ""}) {
        nlohmann::json wrong = written;
        wrong["election"] = election;
        EXPECT_THROW(wrong.get<AppExtension>(), nlohmann::json::exception) << election;
    }
    nlohmann::json numberParent = written;
    // Optional means that the key may be missing, not that it may have another type: a number
    // throws instead of being read as no parent.
    numberParent["parentName"] = 3;
    EXPECT_THROW(numberParent.get<AppExtension>(), nlohmann::json::exception);
}

} // namespace
} // namespace kestrane
