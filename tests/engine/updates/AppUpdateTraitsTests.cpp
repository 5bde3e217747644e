/*
 * Checks what AppUpdateTraits::read takes from an app bundle: the feed address, the build, the
 * store receipt and the use of Sparkle. The traits are gathered independently, so a bundle that
 * lacks one source still yields the others. If a bundle uses the framework but names no usable
 * feed, knownFeed() supplies one by bundle identifier, and the flag given to read() picks which.
 */
#include "engine/updates/AppUpdateTraits.h"
#include "tests/fixtures/MacTree.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace kestrane {
namespace {

using testing::MacTree;

TEST(AppUpdateTraits, ReadsFeedBuildReceiptAndFramework) {
    MacTree tree;
    const fs::path own = tree.app("Applications", "Own", "com.example.own");
    // The blanks and the line break around the feed are to be trimmed, while the scheme in
    // capitals is accepted and kept as written.
    tree.plist("Applications/Own.app/Contents/Info.plist",
               {{"CFBundleIdentifier", "com.example.own"},
                {"SUFeedURL", "  HTTPS://example.com/appcast.xml\n"},
                {"CFBundleVersion", "345"}});
    tree.file("Applications/Own.app/Contents/_MASReceipt/receipt", "r");
    // The last field, the use of Sparkle, is true through the feed key, as no framework folder was
    // added.
    EXPECT_EQ(AppUpdateTraits::read(own, false),
              (AppUpdateTraits{"HTTPS://example.com/appcast.xml", "345", true, true}));

    // A bundle without Info.plist rests on the framework folder alone.
    const fs::path bare =
        tree.folder("Applications/Bare.app/Contents/Frameworks/Sparkle.framework").parent_path();
    // bare is Contents/Frameworks, so two steps up lead to Bare.app.
    EXPECT_EQ(AppUpdateTraits::read(bare.parent_path().parent_path(), false),
              (AppUpdateTraits{std::nullopt, std::nullopt, false, true}));

    const fs::path array = tree.app("Applications", "Array", "com.example.array");
    // A valid plist, but its root is an array: the key's text occurs in it without a dictionary to
    // look it up in, so the traits keep their initial values.
    tree.file(
        "Applications/Array.app/Contents/Info.plist",
        R"(<?xml version="1.0"?><plist version="1.0"><array><string>SUFeedURL</string></array></plist>)");
    EXPECT_EQ(AppUpdateTraits::read(array, false), AppUpdateTraits{});
}

TEST(AppUpdateTraits, BuiltInFeedsOnlyForAppsThatUseTheFramework) {
    MacTree tree;
    const fs::path vlc = tree.app("Applications", "VLC", "org.videolan.vlc");
    // The ftp address is refused as a feed, but the key still marks the app as using Sparkle, so
    // the built-in feed steps in.
    tree.plist("Applications/VLC.app/Contents/Info.plist",
               {{"CFBundleIdentifier", "org.videolan.vlc"}, {"SUFeedURL", "ftp://example.com/feed"}});
    EXPECT_EQ(AppUpdateTraits::read(vlc, true).feedURL, AppUpdateTraits::knownFeed("org.videolan.vlc", true));
    EXPECT_EQ(AppUpdateTraits::read(vlc, false).feedURL,
              AppUpdateTraits::knownFeed("org.videolan.vlc", false));
    // Without this difference the two checks above would also hold if read() ignored its flag.
    EXPECT_NE(AppUpdateTraits::knownFeed("org.videolan.vlc", true),
              AppUpdateTraits::knownFeed("org.videolan.vlc", false));
    // The identifier is matched exactly, case included.
    EXPECT_EQ(AppUpdateTraits::knownFeed("org.VideoLAN.vlc", true), std::nullopt);

    // Same identifier, but the bundle shows no sign of the framework, so no built-in feed is
    // offered.
    const fs::path plain = tree.app("Applications", "Plain", "org.videolan.vlc");
    EXPECT_EQ(AppUpdateTraits::read(plain, true).feedURL, std::nullopt);

    const fs::path named = tree.app("Applications", "Named", "io.tailscale.ipn.macsys");
    // SUBundleName is enough to count as using Sparkle, even without a feed key.
    tree.plist("Applications/Named.app/Contents/Info.plist",
               {{"CFBundleIdentifier", "io.tailscale.ipn.macsys"}, {"SUBundleName", "Tailscale"}});
    EXPECT_TRUE(AppUpdateTraits::read(named, false).usesSparkle);
    EXPECT_EQ(AppUpdateTraits::read(named, false).feedURL,
              AppUpdateTraits::knownFeed("io.tailscale.ipn.macsys", false));
}

TEST(AppUpdateTraits, WebAddresses) {
    EXPECT_EQ(AppUpdateTraits::webURL(" https://example.com/a.xml \n"), "https://example.com/a.xml");
    EXPECT_EQ(AppUpdateTraits::webURL("HTTP://example.com"), "HTTP://example.com");
    for (const char* rejected :
         {"example.com/a.xml", "ftp://example.com/a.xml", "https://", "file:///a.xml", ""})
        EXPECT_EQ(AppUpdateTraits::webURL(rejected), std::nullopt) << rejected;
}

} // namespace
} // namespace kestrane
