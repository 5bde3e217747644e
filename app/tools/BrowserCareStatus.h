#pragma once

#include "engine/browsercare/BrowserCare.h"
#include "engine/browsercare/ChromeExtensionState.h"
#include "engine/browsercare/SafariExtension.h"

#include <QString>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace kestrane::ui {

// What the browser-care card shows: the extension's state in Safari and, where the Chrome side is
// offered, in Chrome, the browsers whose popup reached the app in this run, and whether the app
// has Full Disk Access.
struct BrowserCareStatus {
    struct Chrome {
        bool installed = false;
        ChromeExtensionState state;
        bool operator==(const Chrome&) const = default;
    };
    // The step a line offers.
    enum class Offer { none, install, grantAccess, turnOnInSafari };

    std::optional<Chrome> chrome; // absent: Chrome is not offered
    SafariExtension::State safari = SafariExtension::State::notFound;
    std::set<BrowserCare::Browser> connected;
    bool fullDiskAccess = false;
    // The relay brought the Chrome extension's registration: it runs in Chrome or Chromium.
    bool chromeRegistered = false;

    bool operator==(const BrowserCareStatus&) const = default;

    QString safariLine() const;
    Offer safariOffer() const;
    // Absent: no Chrome row. Where Chrome is not offered or not found, a registration of the
    // extension from Chrome or Chromium still gets a row that says why it is not served.
    std::optional<QString> chromeLine() const;
    Offer chromeOffer() const;

    // The files' part of a reading, off the GUI thread: Safari's list and, when offered, Chrome's
    // profiles under the home folder (Chrome's app looked for in `appFolders`).
    struct Files {
        SafariExtension::State safari = SafariExtension::State::notFound;
        std::optional<Chrome> chrome;
    };
    static Files readFiles(const std::filesystem::path& home, const std::string& appBundleID,
                           bool chromeOffered, const std::optional<std::filesystem::path>& chromeApp);
};

} // namespace kestrane::ui
