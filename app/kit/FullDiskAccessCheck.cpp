#include "app/kit/FullDiskAccessCheck.h"

#include "app/kit/FullDiskAccessProbe.h"
#include "engine/foundation/UserHome.h"

#include <QDesktopServices>
#include <QUrl>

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

void FullDiskAccessCheck::openSettings() const {
    operations_.openSettings();
}

bool FullDiskAccessCheck::liveCheck() {
    return FullDiskAccessProbe::isGranted(UserHome::url());
}

void FullDiskAccessCheck::liveOpenSettings() {
    QDesktopServices::openUrl(
        QUrl(QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles")));
}

} // namespace kestrane::ui
