#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace kestrane::ui {

// The Full Disk Access answer of one banner or sheet: read once when made, then again at each
// recheck(). Opening the setting changes nothing here; where the desktop has no such setting,
// opening answers false and the view says so.
class FullDiskAccessCheck : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool granted READ granted NOTIFY grantedChanged)
    // What the views say where opening the setting answered false.
    Q_PROPERTY(QString noSettingsNotice READ noSettingsNotice CONSTANT)

public:
    struct Services {
        std::function<bool()> check = &FullDiskAccessCheck::liveCheck;
        std::function<bool()> openSettings = &FullDiskAccessCheck::liveOpenSettings;
        // Every member at its live default.
        static Services live() { return {}; }
    };

    explicit FullDiskAccessCheck(QObject* parent = nullptr);
    explicit FullDiskAccessCheck(Services operations, QObject* parent = nullptr);

    bool granted() const { return granted_; }
    static QString noSettingsNotice();
    Q_INVOKABLE void recheck();
    // Whether the desktop has the setting and was asked to show it.
    Q_INVOKABLE bool openSettings() const;

    // The probe over the user's home.
    static bool liveCheck();
    // Through the system settings, which have no such pane on this system: the answer is false.
    static bool liveOpenSettings();

signals:
    void grantedChanged();

private:
    Services operations_;
    bool granted_ = true;
};

} // namespace kestrane::ui
