#include "tests/support/gui/TrayHost.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace kestrane::testing {

TrayHost::TrayHost() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr) return;
    // Appended piece by piece: GCC 12 misreads a chain of `+` on a string as reading out of bounds.
    std::string command = "/usr/bin/python3 ";
    command.append(KESTRANE_SOURCE_DIR).append("/tests/fixtures/mock_tray_watcher.py '");
    command.append(address).append("' '").append((folder_ / "items").string()).append("'");
    FILE* output = ::popen(command.c_str(), "r");
    if (output == nullptr) return;
    char line[32] = {};
    const bool answered = std::fgets(line, sizeof line, output) != nullptr;
    // Without a printed line and an exit status of 0, `mock_` stays 0.
    if (::pclose(output) == 0 && answered) mock_ = static_cast<pid_t>(std::strtol(line, nullptr, 10));
}

TrayHost::~TrayHost() {
    // `kill` with an id of 0 would signal the test's own process group.
    if (mock_ > 0) ::kill(mock_, SIGTERM);
}

std::string TrayHost::item() const {
    std::ifstream in(folder_ / "items");
    std::string name;
    std::getline(in, name);
    return name;
}

void TrayHost::activate(int x, int y) const {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromStdString(item()), QStringLiteral("/StatusNotifierItem"),
        QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
    call << x << y;
    QDBusConnection::sessionBus().asyncCall(call);
}

} // namespace kestrane::testing
