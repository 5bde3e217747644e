/*
 * Connects the menu and settings controls to the stored preferences, the updater and the hooks the
 * app passes in. Setters write to the preference store and then signal; getters read the store
 * again each time, so no copy here can go stale. The Dock icon and login style are both read
 * through showsMenuBar(), which is why the toggles share one change signal.
 */
#include "app/shell/AppCommands.h"

#include "app/core/settings/PreferenceStore.h"
#include "app/kit/Theme.h"
#include "app/shell/AppUpdater.h"
#include "app/shell/DockIconController.h"
#include "app/shell/LoginStartSetting.h"
#include "app/shell/MenuBarSetting.h"
#include "engine/protection/Website.h"

namespace kestrane::ui {

AppCommands::AppCommands(PreferenceStore& defaults, AppUpdater& updater, Actions actions, QObject* parent)
    : QObject(parent), defaults_(defaults), updater_(updater), actions_(std::move(actions)) {
    connect(&updater_, &AppUpdater::canCheckChanged, this, &AppCommands::canCheckForUpdatesChanged);
}

bool AppCommands::showsMenuBar() const {
    return MenuBarSetting::isShown(defaults_);
}

void AppCommands::setShowsMenuBar(bool shows) {
    defaults_.set(PreferenceValue(shows), MenuBarSetting::key);
    // Sent even when the value is the same. It also refreshes hidesDockIcon, canToggleDockIcon and
    // loginStyle, whose readings depend on the monitor although their stored choices stay
    // untouched.
    emit menuBarSettingsChanged();
}

bool AppCommands::hidesDockIcon() const {
    return DockIconSetting::shownValue(DockIconSetting::stored(defaults_), showsMenuBar());
}

void AppCommands::setHidesDockIcon(bool hides) {
    defaults_.set(PreferenceValue(hides), DockIconSetting::hidesKey);
    emit menuBarSettingsChanged();
}

QString AppCommands::loginStyle() const {
    const auto shown = LoginStartSetting::shownValue(LoginStartSetting::style(defaults_), showsMenuBar());
    return QString::fromUtf8(toString(shown).data());
}

void AppCommands::setLoginStyle(const QString& style) {
    const auto parsed = loginStartStyleFromString(style.toStdString());
    // An unknown text returns before the store and the signal, so the old choice stays.
    if (!parsed) return;
    LoginStartSetting::store(defaults_, *parsed);
    emit menuBarSettingsChanged();
}

bool AppCommands::canCheckForUpdates() const {
    return updater_.canCheck();
}

QUrl AppCommands::privacyPage() {
    return QUrl(
        QString::fromStdString(Website::legalPage(Website::LegalPage::privacy, Theme::appLanguage())));
}

void AppCommands::checkForUpdates() {
    // Asked again here, since the updater may have become busy after the control was last drawn.
    if (updater_.canCheck()) updater_.checkForUpdates();
}

void AppCommands::openSettings() {
    if (actions_.openSettings) actions_.openSettings();
}

bool AppCommands::openPrivacyPage() {
    // Without a hook the answer is false as well, the same as when no browser took the address.
    return actions_.openUrl && actions_.openUrl(privacyPage());
}

QString AppCommands::privacyPageNotice() {
    return tr("Die Datenschutzerklärung lässt sich hier nicht öffnen: Auf diesem System ist kein "
              "Webbrowser eingerichtet. Du findest sie unter %1.")
        .arg(privacyPage().toString());
}

void AppCommands::quit() {
    if (actions_.quit) actions_.quit();
}

} // namespace kestrane::ui
