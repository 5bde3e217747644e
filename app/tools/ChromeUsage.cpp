/*
 * Takes one reading of Chrome's load and gives up at the first step without an answer: the offer,
 * the extension's state, the app, its processes. The offer is tested first, so no profile is read
 * while it is off.
 */
#include "app/tools/ChromeUsage.h"

#include "app/tools/BrowserCareServer.h"
#include "engine/browsercare/ChromeExtensionState.h"
#include "engine/foundation/UserHome.h"
#include "engine/uninstaller/LaunchServices.h"
#include "platform/Machine.h"
#include "platform/SystemProbe.h"

namespace kestrane::ui {

std::optional<BrowserUsageReading> ChromeUsage::read(const std::filesystem::path& home,
                                                     const std::vector<std::filesystem::path>& appFolders,
                                                     bool offered) {
    if (!offered) return std::nullopt;
    // Disabled, missing and unreadable all end here without a reading.
    if (ChromeExtensionState::read(home, BrowserCare::extensionIDs()).kind !=
        ChromeExtensionState::Kind::installed)
        return std::nullopt;
    const auto app = LaunchServices({}, appFolders).bundle(BrowserCare::chromeBundleID);
    if (!app) return std::nullopt;
    const auto readings = BrowserUsageSampler::readings(*app);
    if (!readings) return std::nullopt;
    // There is no earlier reading to compare with, so zero goes in and the result carries no
    // processor share.
    return BrowserUsageSampler::usage(0, *readings, Machine::onlineProcessors(),
                                      SystemProbe::physicalMemory());
}

std::optional<BrowserUsageReading> ChromeUsage::live() {
    return read(UserHome::url(), LaunchServices::live().appFolders(), BrowserCareServer::isOfferedInChrome());
}

} // namespace kestrane::ui
