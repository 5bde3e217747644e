#pragma once

#include <QTcpServer>

namespace kestrane::ui {

// A door's listener that hands out the bare descriptor of each accepted connection: nothing is
// read from it, and nothing buffered, before the peer check has passed.
class BrowserCareListener : public QTcpServer {
    Q_OBJECT

public:
    using QTcpServer::QTcpServer;

signals:
    void accepted(int socket);

protected:
    void incomingConnection(qintptr socket) override { emit accepted(static_cast<int>(socket)); }
};

} // namespace kestrane::ui
