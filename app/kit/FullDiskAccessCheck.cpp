#include "app/kit/FullDiskAccessCheck.h"

#include "app/kit/FullDiskAccessProbe.h"
#include "engine/foundation/UserHome.h"

namespace kestrane::ui {

FullDiskAccessCheck::FullDiskAccessCheck(QObject* parent) : FullDiskAccessCheck(Operations{}, parent) {}

FullDiskAccessCheck::FullDiskAccessCheck(Operations operations, QObject* parent)
    : QObject(parent), operations_(std::move(operations)), granted_(operations_.check()) {}

void FullDiskAccessCheck::recheck() {
    const bool now = operations_.check();
    if (now == granted_) return;
    granted_ = now;
    emit grantedChanged();
}

bool FullDiskAccessCheck::openSettings() const {
    return operations_.openSettings && operations_.openSettings();
}

bool FullDiskAccessCheck::liveCheck() {
    return FullDiskAccessProbe::isGranted(UserHome::url());
}

QString FullDiskAccessCheck::noSettingsNotice() {
    return tr(
        "Diese Einstellung gibt es nur auf dem Mac: Dieses System hat keine Systemeinstellungen für den "
        "Festplattenvollzugriff. Kestrane liest hier, was dein Benutzerkonto lesen darf.");
}

bool FullDiskAccessCheck::liveOpenSettings() {
    return false;
}

} // namespace kestrane::ui
