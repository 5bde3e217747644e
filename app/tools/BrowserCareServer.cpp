/*
 * Lets browser extensions connect over loopback at two doors and sends them usage readings of
 * their browser. A connection passes check(), which finds the peer on a worker, then admit() and
 * readRequest(), which judges the opening HTTP request, and reaches handshaken() as a WebSocket.
 * From there receive() handles its messages and drop() its end. pending_ carries the peer across
 * the WebSocket handshake, and clients_ holds the connections after it. A valid hello in receive()
 * starts the sampling, which tick() turns into frames until drop() finds no client left.
 */
#include "app/tools/BrowserCareServer.h"

#include "app/tools/BrowserCareListener.h"
#include "app/tools/OpeningRequest.h"
#include "engine/uninstaller/LaunchServices.h"
#include "kestrane/BuildSettings.h"
#include "platform/LoopbackSockets.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <cmath>
#include <nlohmann/json.hpp>

namespace kestrane::ui {

namespace {

// Taken from the steady clock, so a change of the system time can't distort the span between two
// samples.
std::uint64_t uptimeNanos() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

} // namespace

BrowserCareServer::BrowserCareServer(Setup setup, QObject* parent)
    : QObject(parent), setup_(std::move(setup)) {
    for (Door door : {Door::popup, Door::registration}) {
        // These servers never listen themselves: readRequest() hands them sockets that have passed
        // the checks, and they do the WebSocket handshake alone.
        auto* handshake = new QWebSocketServer(QString(), QWebSocketServer::NonSecureMode, this);
        handshake->setHandshakeTimeout(static_cast<int>(setup_.requestTimeout.count()));
        connect(handshake, &QWebSocketServer::newConnection, this, [this, handshake, door] {
            while (QWebSocket* socket = handshake->nextPendingConnection())
                handshaken(socket, door);
        });
        handshakes_[door] = handshake;
    }
}

BrowserCareServer::~BrowserCareServer() {
    // Waits for the peer checks. Answers they have already queued run after the server is gone,
    // find the QPointer null and refuse their sockets.
    checks_.wait();
}

BrowserCareServer::Setup BrowserCareServer::liveSetup() {
    Setup setup;
    setup.peer = [peer = LoopbackPeer::live()](std::uint16_t remotePort, Door door) {
        return peer.peer(remotePort, door);
    };
    setup.findApp = [](Browser browser) {
        return LaunchServices::live().bundle(BrowserCare::bundleID(browser));
    };
    setup.appVersion = std::string(BuildSettings::version);
    return setup;
}

BrowserCareServer& BrowserCareServer::shared() {
    // Lives until the app quits; never stopped.
    static auto* server = new BrowserCareServer(liveSetup());
    return *server;
}

bool BrowserCareServer::isOfferedInChrome() {
    return LoopbackPeer::isOfferedInChrome(std::string(BuildSettings::bundleIdentifier));
}

void BrowserCareServer::start() {
    for (Door door : {Door::popup, Door::registration}) {
        // Skips open doors, so start() can be called again to reopen those that are closed without
        // disturbing the others.
        if (!isListening(door)) listen(door);
    }
}

bool BrowserCareServer::isListening(Door door) const {
    const auto found = listeners_.find(door);
    return found != listeners_.end() && found->second && found->second->isListening();
}

bool BrowserCareServer::isTicking() const {
    return timer_ != nullptr;
}

void BrowserCareServer::listen(Door door) {
    if (auto old = listeners_[door]) old->deleteLater();
    listeners_.erase(door);
    auto* listener = new BrowserCareListener(this);
    // The loopback address only; a door that cannot open stays closed until the next start().
    if (!listener->listen(QHostAddress::LocalHost, setup_.ports.at(door))) {
        delete listener;
        return;
    }
    connect(listener, &BrowserCareListener::accepted, this,
            [this, door](int socket) { check(socket, door); });
    connect(listener, &QTcpServer::acceptError, this, [this, door, listener](QAbstractSocket::SocketError) {
        // A late error of a listener that has since been replaced must not close its successor.
        if (listeners_[door] != listener) return;
        listener->close();
        // Deleted later because this runs inside the listener's own signal. Without its entry the
        // door counts as closed, and the next start() opens it anew.
        listener->deleteLater();
        listeners_.erase(door);
    });
    listeners_[door] = listener;
}

void BrowserCareServer::check(int socket, Door door) {
    const auto ends = LoopbackSockets::endpoints(socket);
    // The slot is taken last: a connection that fails the address tests never uses one up. Each
    // slot taken here is given back when the check's answer arrives.
    if (!ends || !LoopbackSockets::isLoopback(ends->remoteAddress) || !slots_.take()) {
        LoopbackSockets::refuse(socket);
        return;
    }
    const std::uint16_t remotePort = ends->remotePort;
    QPointer<BrowserCareServer> self(this);
    // The worker gets a copy of the peer function and uses nothing of the server itself. Until
    // admit() the socket is a bare descriptor, so every way out has to refuse it or pass it on.
    checks_.start([self, peer = setup_.peer, remotePort, door, socket] {
        const std::optional<Peer> found = peer ? peer(remotePort, door) : std::nullopt;
        // Posted to the application object, not to the server, so that the answer still runs, and
        // the descriptor is still dealt with, when the server has been destroyed.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, found, door, socket] {
                if (!self) {
                    LoopbackSockets::refuse(socket);
                    return;
                }
                // Given back before the verdict, so a refused connection frees its slot too.
                self->slots_.release();
                // Both sides must agree: a Safari extension at the registration door gives true ==
                // true and fits, a browser at the popup door false == false and fits, a browser at
                // the registration door false == true and is refused. An unknown peer never fits.
                const bool fits =
                    found && (found->kind == Peer::Kind::safariExtension) == (door == Door::registration);
                if (!fits) {
                    LoopbackSockets::refuse(socket);
                    return;
                }
                self->admit(socket, door, *found);
            },
            Qt::QueuedConnection);
    });
}

void BrowserCareServer::admit(int socket, Door door, Peer peer) {
    auto* connection = new QTcpSocket(this);
    // On success the QTcpSocket owns the descriptor. On failure it doesn't, and the descriptor has
    // to be refused by hand.
    if (!connection->setSocketDescriptor(socket)) {
        delete connection;
        LoopbackSockets::refuse(socket);
        return;
    }
    readRequest(connection, door, peer);
}

void BrowserCareServer::readRequest(QTcpSocket* socket, Door door, Peer peer) {
    // A child of the socket, so it goes away with it. It limits how long a peer may take to send a
    // complete request head.
    auto* timeout = new QTimer(socket);
    timeout->setSingleShot(true);
    timeout->start(setup_.requestTimeout);
    connect(timeout, &QTimer::timeout, socket, [socket] { socket->abort(); });
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    auto decide = [this, socket, door, peer, timeout] {
        // Only peeks: the bytes must stay in the socket, because the WebSocket server reads the
        // same request again for its handshake.
        const OpeningRequest request = OpeningRequest::of(socket->peek(OpeningRequest::largestHead));
        // Waits for the next readyRead, with the timeout still running.
        if (request.state == OpeningRequest::State::incomplete) return;
        timeout->stop();
        // The decision falls once; bytes arriving later belong to the handshake and must not start
        // it again.
        disconnect(socket, &QIODevice::readyRead, this, nullptr);
        // The registration door takes requests without an Origin header alone. The popup door has
        // the origin judged together with the Safari origins registered so far.
        const bool admitted =
            request.state == OpeningRequest::State::complete &&
            (door == Door::registration
                 ? !request.origin.has_value()
                 : BrowserCare::admits(request.origin,
                                       std::set<std::string>(safariOrigins_.begin(), safariOrigins_.end())));
        if (!admitted) {
            socket->write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        // The WebSocket made from this socket carries no peer, so handshaken() finds it again by
        // door and remote port. The entry must be there before the handover.
        pending_[{door, socket->peerPort()}] = peer;
        // The socket now passes to the WebSocket server, so it may no longer delete itself on
        // disconnecting.
        disconnect(socket, &QAbstractSocket::disconnected, socket, nullptr);
        handshakes_.at(door)->handleConnection(socket);
    };
    connect(socket, &QIODevice::readyRead, this, decide);
    // Data that came before readyRead was connected gives no further signal by itself, so it's
    // looked at right away.
    if (socket->bytesAvailable() > 0) decide();
}

void BrowserCareServer::handshaken(QWebSocket* socket, Door door) {
    const auto found = pending_.find({door, socket->peerPort()});
    if (found == pending_.end()) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    const Peer peer = found->second;
    // An entry serves one handshake; a WebSocket that finds none has no known peer and is aborted.
    pending_.erase(found);
    // Qt makes the socket a child of the handshake server; from here on this server owns it and
    // drop() deletes it.
    socket->setParent(this);
    clients_[socket] = Client{socket, peer, false};
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { drop(socket); });
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString& message) { receive(socket, message.toUtf8()); });
    connect(socket, &QWebSocket::binaryMessageReceived, this,
            [this, socket](const QByteArray& message) { receive(socket, message); });
}

void BrowserCareServer::receive(QWebSocket* socket, const QByteArray& message) {
    const auto found = clients_.find(socket);
    if (found == clients_.end() || message.isEmpty()) return;
    Client& client = found->second;
    // A Safari extension's connection ends here for every message, so it's never greeted and gets
    // neither status nor usage frames.
    if (client.peer.kind == Peer::Kind::safariExtension) {
        const std::string text = message.toStdString();
        if (const auto origin = BrowserCare::registeredOrigin(text)) {
            registerOrigin(*origin);
            send(socket, {{"type", "registered"}, {"v", BrowserCare::protocolVersion}});
        } else if (BrowserCare::isChromeRegistration(text)) {
            // Nothing to register and no answer: the relay tells the extension it was not taken.
            chromeRegistered_ = true;
        }
        return;
    }
    // The first valid hello counts. Repeated ones and other messages are passed over without an
    // answer, and the connection stays open.
    if (client.greeted || !isHello(message)) return;
    client.greeted = true;
    lastConnected_[client.peer.browser] = std::chrono::system_clock::now();
    sendStatus(client);
    ensureTimer(client.peer.browser);
    emit greeted();
}

void BrowserCareServer::drop(QWebSocket* socket) {
    const auto found = clients_.find(socket);
    if (found == clients_.end()) return;
    // Erased before abort(), so that a further disconnected signal finds no entry and returns at
    // the top.
    clients_.erase(found);
    socket->abort();
    socket->deleteLater();
    // Browsers that still have a connection, greeted or not. If the last Safari one closes while
    // another browser's stays, Safari's sampler and its waiting first reading go, and a later
    // hello starts from a new baseline.
    std::set<Browser> active;
    for (const auto& [key, client] : clients_) {
        if (client.peer.kind == Peer::Kind::browser) active.insert(client.peer.browser);
    }
    for (auto it = samplers_.begin(); it != samplers_.end();) {
        it = active.contains(it->first) ? std::next(it) : samplers_.erase(it);
    }
    for (auto it = firstReadings_.begin(); it != firstReadings_.end();) {
        if (active.contains(it->first)) {
            ++it;
            continue;
        }
        delete it->second;
        it = firstReadings_.erase(it);
    }
    if (clients_.empty() && timer_ != nullptr) {
        delete timer_;
        timer_ = nullptr;
    }
}

nlohmann::json BrowserCareServer::statusFrame(const std::string& version) {
    return {{"access", "granted"}, {"app", version}, {"type", "status"}, {"v", BrowserCare::protocolVersion}};
}

void BrowserCareServer::sendStatus(const Client& client) {
    send(client.socket, statusFrame(setup_.appVersion));
}

void BrowserCareServer::ensureTimer(Browser browser) {
    if (!samplers_.contains(browser)) {
        // Without an installed app there's no sampler and so no usage frames for this browser; the
        // next client's hello looks for it again.
        const auto app = setup_.findApp ? setup_.findApp(browser) : std::nullopt;
        if (app) {
            auto sampler = std::make_unique<BrowserUsageSampler>(browser == Browser::safari
                                                                     ? BrowserUsageSampler::safari(*app)
                                                                     : BrowserUsageSampler::chrome(*app));
            // The first reading only sets the baseline.
            sampler->sample(uptimeNanos());
            samplers_[browser] = std::move(sampler);
            auto* first = new QTimer(this);
            first->setSingleShot(true);
            connect(first, &QTimer::timeout, this, [this, browser, first] {
                // With its entry gone the browser joins the shared ticks. The tick below then
                // brings its first frame without waiting for the usage interval.
                firstReadings_.erase(browser);
                first->deleteLater();
                tick(browser);
            });
            first->start(setup_.firstReading);
            firstReadings_[browser] = first;
        }
    }
    if (timer_ == nullptr) {
        timer_ = new QTimer(this);
        connect(timer_, &QTimer::timeout, this, [this] { tick(std::nullopt); });
        timer_->start(setup_.usageInterval);
    }
}

void BrowserCareServer::registerOrigin(const std::string& origin) {
    // Removed and appended again, a known origin becomes the newest instead of standing twice: a,
    // b, c with b registered anew gives a, c, b. With a limit of 3, a new d would then push out a.
    std::erase(safariOrigins_, origin);
    safariOrigins_.push_back(origin);
    while (safariOrigins_.size() > BrowserCare::maxSafariOrigins)
        safariOrigins_.erase(safariOrigins_.begin());
}

void BrowserCareServer::tick(std::optional<Browser> only) {
    std::map<Browser, BrowserUsageReading> readings;
    for (auto& [browser, sampler] : samplers_) {
        // A tick for one browser samples that one alone. The shared tick leaves out browsers whose
        // first reading is still due, since sampling them early would move the baseline that
        // reading measures from.
        if (only ? browser != *only : firstReadings_.contains(browser)) continue;
        if (const auto usage = sampler->sample(uptimeNanos())) readings[browser] = *usage;
    }
    // Each browser was sampled once above and all its greeted clients get that same reading;
    // sampling per client would shorten the span measured.
    for (const auto& [socket, client] : clients_) {
        if (!client.greeted || client.peer.kind != Peer::Kind::browser) continue;
        const auto reading = readings.find(client.peer.browser);
        if (reading != readings.end()) send(socket, usageFrame(reading->second));
    }
}

bool BrowserCareServer::isHello(const QByteArray& message) {
    // Parsed without exceptions: broken JSON gives a value that isn't an object. The types are
    // tested before the values are read, as get() throws on a wrong type.
    const auto object = nlohmann::json::parse(message.begin(), message.end(), nullptr, false);
    if (!object.is_object()) return false;
    const auto version = object.find("v");
    const auto type = object.find("type");
    return version != object.end() && version->is_number() && *version == BrowserCare::protocolVersion &&
           type != object.end() && type->is_string() && type->get<std::string>() == "hello";
}

// A cpuPercent of 12.34 becomes 123.4, is rounded to 123 and sent as 12.3.
nlohmann::json BrowserCareServer::usageFrame(const BrowserUsageReading& usage) {
    // One decimal place, halves away from zero.
    const double cpu = std::round(usage.cpuPercent * 10.0) / 10.0;
    return {{"cores", usage.cores},
            {"cpuPercent", cpu},
            {"memoryBytes", usage.memoryBytes},
            {"physicalMemoryBytes", usage.physicalMemoryBytes},
            {"type", "usage"},
            {"v", BrowserCare::protocolVersion}};
}

void BrowserCareServer::send(QWebSocket* socket, const nlohmann::json& frame) {
    std::string text;
    try {
        // Throws if a string in the frame isn't valid UTF-8.
        text = frame.dump();
    } catch (const nlohmann::json::exception&) {
        return; // not writable as JSON: that message is skipped
    }
    socket->sendTextMessage(QString::fromStdString(text));
}

} // namespace kestrane::ui
