/*
 * Gathers what a bundle reveals about its updates from its Info.plist and from the presence of two
 * paths inside it. The one-argument read() adds the machine's architecture and passes on to the
 * other, which does the work. Whether the app uses Sparkle has to be settled before the feed is
 * chosen, because the built-in feeds are considered only for such apps.
 */
#include "engine/updates/AppUpdateTraits.h"

#include "engine/foundation/PropertyListFile.h"
#include "engine/updates/WebAddress.h"
#include "platform/Machine.h"

namespace kestrane {

namespace fs = std::filesystem;

namespace {

bool present(const fs::path& path) {
    std::error_code error;
    // Looks at the entry itself without following links, so a link whose target is gone still
    // counts as present. The error code keeps the query from throwing.
    return fs::exists(fs::symlink_status(path, error));
}

} // namespace

const std::set<std::string>& AppUpdateTraits::sparkleInfoKeys() {
    // Built on the first call and shared by reference afterwards. One of these keys in Info.plist
    // is enough for read() to set usesSparkle.
    static const std::set<std::string> keys{"SUFeedURL",
                                            "SUPublicEDKey",
                                            "SUEnableAutomaticChecks",
                                            "SUEnableSystemProfiling",
                                            "SUScheduledCheckInterval",
                                            "SUAllowsAutomaticUpdates",
                                            "SUAutomaticallyUpdate",
                                            "SUShowReleaseNotes",
                                            "SUAllowedURLSchemes",
                                            "SUBundleName",
                                            "SUDefaultsDomain",
                                            "SUEnableJavaScript",
                                            "SURelaunchHostBundle"};
    return keys;
}

bool AppUpdateTraits::isAppleSilicon() {
    return Machine::isArm64();
}

// Identifiers are compared exactly; the architecture matters only where separate feeds exist for
// it.
std::optional<std::string> AppUpdateTraits::knownFeed(const std::string& bundleID, bool appleSilicon) {
    if (bundleID == "io.tailscale.ipn.macsys") return "https://pkgs.tailscale.com/stable/appcast.xml";
    if (bundleID == "com.linguee.DeepLCopyTranslator")
        return "https://appdownload.deepl.com/macos/appcast.xml";
    if (bundleID == "org.videolan.vlc")
        return appleSilicon ? "https://update.videolan.org/vlc/sparkle/vlc-arm64.xml"
                            : "https://update.videolan.org/vlc/sparkle/vlc-intel64.xml";
    return std::nullopt;
}

std::optional<std::string> AppUpdateTraits::webURL(const std::string& text) {
    return WebAddress::web(text);
}

AppUpdateTraits AppUpdateTraits::read(const fs::path& bundle) {
    return read(bundle, isAppleSilicon());
}

AppUpdateTraits AppUpdateTraits::read(const fs::path& bundle, bool appleSilicon) {
    const fs::path contents = bundle / "Contents";
    const auto info = PropertyListFile::entries((contents / "Info.plist").string());
    const auto text = [&](const char* key) -> std::optional<std::string> {
        const auto found = info.find(key);
        // A missing key and a key stored without a text value both come out as absent.
        return found == info.end() ? std::nullopt : found->second;
    };

    AppUpdateTraits traits;
    traits.usesSparkle = present(contents / "Frameworks/Sparkle.framework");
    for (const auto& entry : info)
        if (sparkleInfoKeys().contains(entry.first)) traits.usesSparkle = true;

    std::optional<std::string> known;
    // A VLC bundle with neither the framework nor a Sparkle key therefore gets no built-in feed.
    if (const auto identifier = text("CFBundleIdentifier"); traits.usesSparkle && identifier)
        known = knownFeed(*identifier, appleSilicon);
    if (const auto own = text("SUFeedURL")) traits.feedURL = webURL(*own);
    // The bundle's own address has priority. The built-in one steps in when SUFeedURL is missing
    // or was turned down by webURL(), for example because it is a file address.
    if (!traits.feedURL && known) traits.feedURL = webURL(*known);

    // Only the receipt's existence is tested; its content is not read.
    traits.hasAppStoreReceipt = present(contents / "_MASReceipt/receipt");
    traits.buildVersion = text("CFBundleVersion");
    return traits;
}

} // namespace kestrane
