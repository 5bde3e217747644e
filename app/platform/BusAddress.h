#pragma once

#include <QDBusConnection>
#include <QString>

namespace kestrane::ui {

// The bus at the address, or the system or session bus when the address is empty.
QDBusConnection busAt(const QString& address, QDBusConnection::BusType standard);

} // namespace kestrane::ui
