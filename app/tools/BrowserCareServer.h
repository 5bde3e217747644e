#pragma once

#include "app/tools/LoopbackPeer.h"
#include "app/tools/PeerCheckSlots.h"
#include "engine/browsercare/BrowserCare.h"
#include "engine/browsercare/BrowserUsageSampler.h"
#include "platform/WorkerPool.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QTcpSocket;
class QTimer;
class QWebSocket;
class QWebSocketServer;

namespace kestrane::ui {

class BrowserCareListener;

// The app's end of the browser-care protocol: two doors on 127.0.0.1, the popup door for the
// extension's popup page in Chrome or Safari and the registration door for the Safari relay. A
// connection is neither read nor answered before the process behind it passed the peer check (on
// one worker thread, at most four in flight) and its opening request passed the Origin rule; a
// greeted popup gets the app's status once and its browser's load every three seconds. All state
// lives on the GUI thread.
class BrowserCareServer : public QObject {
    Q_OBJECT

public:
    using Door = BrowserCareDoor;
    using Peer = BrowserCarePeer;
    using Browser = BrowserCare::Browser;
    using PeerCheck = std::function<std::optional<Peer>(std::uint16_t remotePort, Door door)>;
    using AppLocator = std::function<std::optional<std::filesystem::path>(Browser)>;

    // The seams, each with its live default.
    struct Setup {
        std::map<Door, std::uint16_t> ports{{Door::popup, BrowserCare::port},
                                            {Door::registration, BrowserCare::registrationPort}};
        // Called on the worker thread; uses no server state.
        PeerCheck peer;
        // Where a browser's application lies; no sampling without one.
        AppLocator findApp;
        // The app's short version text, sent in "status".
        std::string appVersion;
        std::chrono::milliseconds usageInterval{3000};
        std::chrono::milliseconds firstReading{500};
        // Longest wait for a connection's opening request after its check.
        std::chrono::milliseconds requestTimeout{10000};
    };

    explicit BrowserCareServer(Setup setup, QObject* parent = nullptr);
    ~BrowserCareServer() override;

    // The app's one server over the live peer check; created on first use.
    static BrowserCareServer& shared();
    static Setup liveSetup();
    // Whether the Chrome side is offered in this build.
    static bool isOfferedInChrome();

    // Opens every door that is not listening; doors that listen are left alone.
    void start();

    // The browsers whose popup greeted the server in this run, with the time of the latest first
    // "hello".
    const std::map<Browser, std::chrono::system_clock::time_point>& lastConnected() const {
        return lastConnected_;
    }
    const std::vector<std::string>& safariOrigins() const { return safariOrigins_; }
    // Whether the relay brought a registration of the suite's Chrome extension in this run: the
    // extension runs in Chrome or Chromium, whether or not its popup is served.
    bool chromeRegistered() const { return chromeRegistered_; }
    bool isListening(Door door) const;
    std::size_t clientCount() const { return clients_.size(); }
    std::size_t samplerCount() const { return samplers_.size(); }
    bool isTicking() const;

    static bool isHello(const QByteArray& message);
    static nlohmann::json usageFrame(const BrowserUsageReading& usage);
    static nlohmann::json statusFrame(const std::string& version);

signals:
    // Told after a browser's popup first greeted the server.
    void greeted();

private:
    struct Client {
        QWebSocket* socket = nullptr;
        Peer peer;
        bool greeted = false;
    };
    struct Pending {
        Peer peer;
        QTcpSocket* socket = nullptr;
    };

    void listen(Door door);
    void check(int socket, Door door);
    void admit(int socket, Door door, Peer peer);
    void readRequest(QTcpSocket* socket, Door door, Peer peer);
    void handshaken(QWebSocket* socket, Door door);
    void receive(QWebSocket* socket, const QByteArray& message);
    void drop(QWebSocket* socket);
    void sendStatus(const Client& client);
    void ensureTimer(Browser browser);
    void registerOrigin(const std::string& origin);
    void tick(std::optional<Browser> only);
    static void send(QWebSocket* socket, const nlohmann::json& frame);

    Setup setup_;
    std::map<Browser, std::chrono::system_clock::time_point> lastConnected_;
    std::vector<std::string> safariOrigins_;
    bool chromeRegistered_ = false;
    std::map<Door, QPointer<BrowserCareListener>> listeners_;
    std::map<Door, QWebSocketServer*> handshakes_;
    // Checked connections waiting for their WebSocket handshake, by door and remote port.
    std::map<std::pair<Door, std::uint16_t>, Peer> pending_;
    std::map<QWebSocket*, Client> clients_;
    QTimer* timer_ = nullptr;
    std::map<Browser, std::unique_ptr<BrowserUsageSampler>> samplers_;
    std::map<Browser, QTimer*> firstReadings_;
    PeerCheckSlots slots_;
    TaskGroup checks_; // the peers' checks, on the worker pool
};

} // namespace kestrane::ui
