/*
 * Gathers the requests to show an area and passes them to one hook that opens the main window.
 * While the hook is missing, showArea() keeps the area in a single slot, which showPending()
 * empties once the hook is set.
 */
#include "app/shell/AppDelegate.h"

#include "app/core/settings/OpenAtLogin.h"
#include "app/shell/DeepLink.h"

namespace kestrane::ui {

AppDelegate::AppDelegate(QObject* parent) : QObject(parent), urlScheme_(DeepLink::scheme()) {}

void AppDelegate::showPending() {
    if (!pending_) return;
    const AppArea area = *pending_;
    pending_.reset();
    if (show_) show_(area);
}

void AppDelegate::showArea(std::optional<AppArea> area) {
    if (show_) {
        show_(area);
    } else {
        pending_ = area;
    }
}

void AppDelegate::openUrls(const QStringList& urls) {
    // The slot holds one area: two valid links that arrive before the hook leave the second one
    // pending.
    for (const AppArea area : DeepLink::areas(urls, urlScheme_))
        showArea(area);
}

void AppDelegate::notificationClicked(std::optional<AppArea> area) {
    showArea(area);
}

bool AppDelegate::reopen(bool hasVisibleWindows) {
    if (hasVisibleWindows || !show_) return true;
    show_(std::nullopt);
    return false;
}

bool AppDelegate::shouldQuitAfterLastWindowClosed(bool menuBarShown) const {
    return !menuBarShown && !keepsAwake_();
}

void AppDelegate::handleInstanceMessage(const QStringList& arguments) {
    const QString loginStart = QString::fromUtf8(OpenAtLogin::loginStartArgument.data(),
                                                 qsizetype(OpenAtLogin::loginStartArgument.size()));
    QStringList links;
    bool atLogin = false;
    for (const QString& argument : arguments) {
        if (argument == loginStart)
            atLogin = true;
        else if (DeepLink::looksLikeLink(argument))
            links.append(argument);
    }
    // Links win over the login flag: a start that carries both still opens its links.
    if (!links.isEmpty()) {
        openUrls(links);
    } else if (!atLogin) {
        // Passing false skips the check for visible windows, so the hook also runs when a window
        // is already open.
        reopen(false);
    }
}

} // namespace kestrane::ui
