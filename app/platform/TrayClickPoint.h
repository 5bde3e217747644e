#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <vector>

namespace kestrane::ui {

// Where the tray host says the icon was clicked. The host passes the click's place in the status
// notifier item's Activate(x, y), and Qt's own item drops it, so the panel opened at the pointer,
// which a host driven by keyboard or touch leaves elsewhere. This object takes the item's place on
// its connection, answers Activate itself with the point, and hands every other call (the other
// methods, the properties) to Qt's item and relays its signals, so the icon works as before.
// GUI thread.
class TrayClickPoint : public QDBusVirtualObject {
    Q_OBJECT

public:
    explicit TrayClickPoint(QObject* parent = nullptr);
    ~TrayClickPoint() override;

    // Takes the place of the process's newest status notifier item; false where there is none
    // (a tray of another kind, or none yet). Called again after the icon was shown anew: Qt then
    // registered its item again.
    bool install();

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

signals:
    // Activate(x, y); a host that knows no place passes (0, 0), which comes as a null point.
    void activated(QPoint at);

private:
    Q_SLOT void relay();
    void release();

    QString connectionName_;
    QPointer<QObject> item_;
    QPointer<QObject> adaptor_;
    std::vector<QMetaObject::Connection> relays_;
};

} // namespace kestrane::ui
