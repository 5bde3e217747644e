/*
 * Keeps the last answer of the access check and tells views only when a recheck() turns it around.
 * Both the check and the opening of the setting run through operations_, so other functions can
 * take the place of the live ones.
 */
#include "app/kit/FullDiskAccessCheck.h"

#include "app/kit/FullDiskAccessProbe.h"
#include "app/platform/SystemSettings.h"
#include "engine/foundation/UserHome.h"

namespace kestrane::ui {

FullDiskAccessCheck::FullDiskAccessCheck(QObject* parent) : FullDiskAccessCheck(Services::live(), parent) {}

// granted_ is read through operations_, which must therefore stay declared before it; check must
// not be empty.
FullDiskAccessCheck::FullDiskAccessCheck(Services operations, QObject* parent)
    : QObject(parent), operations_(std::move(operations)), granted_(operations_.check()) {}

void FullDiskAccessCheck::recheck() {
    const bool now = operations_.check();
    if (now == granted_) return;
    granted_ = now;
    emit grantedChanged();
}

bool FullDiskAccessCheck::openSettings() const {
    // An empty openSettings function counts as no setting and answers false.
    return operations_.openSettings && operations_.openSettings();
}

bool FullDiskAccessCheck::liveCheck() {
    return FullDiskAccessProbe::isGranted(UserHome::url());
}

QString FullDiskAccessCheck::noSettingsNotice() {
    return SystemSettings::notice(SystemSettings::Pane::fullDiskAccess);
}

bool FullDiskAccessCheck::liveOpenSettings() {
    return SystemSettings::open(SystemSettings::Pane::fullDiskAccess);
}

} // namespace kestrane::ui
