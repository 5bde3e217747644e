/*
 * Turns one snapshot of the extension's state into the card's texts and the step offered beside
 * them. readFiles() collects the part that comes from disk; connected, fullDiskAccess and
 * chromeRegistered have to be filled in by the caller. The line and offer methods only read these
 * fields and change nothing.
 */
#include "app/tools/BrowserCareStatus.h"

#include <QCoreApplication>

namespace kestrane::ui {

namespace {

// A free function has no tr() of its own, so the context is named here; translations are looked up
// under it, and without one the German source text is shown.
QString tr(const char* text) {
    return QCoreApplication::translate("BrowserCareCard", text);
}

} // namespace

QString BrowserCareStatus::safariLine() const {
    switch (safari) {
    case SafariExtension::State::enabled:
        // Being switched on and being connected are separate facts: an extension that is on but
        // whose popup has not greeted the app in this run gets the hint to open it.
        return connected.contains(BrowserCare::Browser::safari)
                   ? tr("In Safari eingeschaltet und verbunden.")
                   : tr("In Safari eingeschaltet. Öffne die Erweiterung über ihr Symbol in Safari.");
    case SafariExtension::State::disabled:
    case SafariExtension::State::notFound:
        return tr("In Safari noch nicht eingeschaltet.");
    case SafariExtension::State::unreadable:
        return tr("Die Einstellungen von Safari sind nicht lesbar.");
    }
    return {};
}

BrowserCareStatus::Offer BrowserCareStatus::safariOffer() const {
    switch (safari) {
    case SafariExtension::State::enabled:
        return Offer::none;
    case SafariExtension::State::disabled:
    case SafariExtension::State::notFound:
        return Offer::turnOnInSafari;
    case SafariExtension::State::unreadable:
        // With full disk access already granted, asking for it again could not make the settings
        // readable, so no step is offered.
        return fullDiskAccess ? Offer::none : Offer::grantAccess;
    }
    return Offer::none;
}

std::optional<QString> BrowserCareStatus::chromeLine() const {
    if (!chrome) {
        if (!chromeRegistered) return std::nullopt;
        return tr(
            "Die Erweiterung hat sich aus Chrome oder Chromium gemeldet. Diese Kestrane-App bedient sie "
            "dort nicht: Ihr ist keine Store-Adresse der Erweiterung mitgegeben.");
    }
    // Tested before the extension's state, because readFiles() reads the profiles even when the
    // app was not found; a leftover profile could otherwise show the extension as installed.
    if (!chrome->installed) {
        if (!chromeRegistered) return tr("Braucht Google Chrome.");
        return tr("Die Erweiterung hat sich aus Chrome oder Chromium gemeldet. Kestrane bedient sie nur in "
                  "Google Chrome, und das findet es unter den Apps nicht.");
    }
    switch (chrome->state.kind) {
    case ChromeExtensionState::Kind::installed:
        return connected.contains(BrowserCare::Browser::chrome)
                   ? tr("In Chrome installiert und verbunden.")
                   : tr("In Chrome installiert. Öffne die Erweiterung über ihr Symbol in Chrome.");
    case ChromeExtensionState::Kind::disabled:
        return tr("In Chrome ausgeschaltet. Schalte sie unter chrome://extensions wieder ein.");
    case ChromeExtensionState::Kind::notFound:
        return std::nullopt;
    case ChromeExtensionState::Kind::unreadable:
        return tr("Die Einstellungen von Chrome sind nicht lesbar.");
    }
    return std::nullopt;
}

BrowserCareStatus::Offer BrowserCareStatus::chromeOffer() const {
    // Tied to chromeLine() so that a row that is not shown offers no step.
    if (!chrome || !chromeLine()) return Offer::none;
    if (chrome->state.kind == ChromeExtensionState::Kind::unreadable && chrome->installed)
        return fullDiskAccess ? Offer::none : Offer::grantAccess;
    return Offer::none;
}

BrowserCareStatus::Files BrowserCareStatus::readFiles(const std::filesystem::path& home,
                                                      const std::string& appBundleID, bool chromeOffered,
                                                      const std::optional<std::filesystem::path>& chromeApp) {
    Files files;
    files.safari = SafariExtension::read(home, BrowserCare::safariEntryNames(appBundleID)).state;
    if (chromeOffered)
        files.chrome =
            Chrome{chromeApp.has_value(), ChromeExtensionState::read(home, BrowserCare::extensionIDs())};
    return files;
}

} // namespace kestrane::ui
