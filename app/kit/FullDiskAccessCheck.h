#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace kestrane::ui {

// The Full Disk Access answer of one banner or sheet: read once when made, then again at each
// recheck(). Opening the setting changes nothing here.
class FullDiskAccessCheck : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool granted READ granted NOTIFY grantedChanged)

public:
    struct Operations {
        std::function<bool()> check = &FullDiskAccessCheck::liveCheck;
        std::function<void()> openSettings = &FullDiskAccessCheck::liveOpenSettings;
    };

    explicit FullDiskAccessCheck(QObject* parent = nullptr);
    explicit FullDiskAccessCheck(Operations operations, QObject* parent = nullptr);

    bool granted() const { return granted_; }
    Q_INVOKABLE void recheck();
    Q_INVOKABLE void openSettings() const;

    // The probe over the user's home.
    static bool liveCheck();
    // Asks the desktop to open the designed settings address; the outcome is not reported.
    static void liveOpenSettings();

signals:
    void grantedChanged();

private:
    Operations operations_;
    bool granted_ = true;
};

} // namespace kestrane::ui
