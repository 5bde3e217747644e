#include "app/platform/PortalFolderChooser.h"

#include "app/platform/BusAddress.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWindow>

namespace kestrane::ui {

namespace {

const QString chooserService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString chooserPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString chooserInterface = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString chooserRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
// The first version of the file chooser whose OpenFile takes a start folder: an older portal drops
// it before its chooser sees it (which then opens on its recent files), so there the caller's own
// chooser, which opens where it is asked, serves better. Folders can be chosen since version 3.
constexpr uint startFolderSince = 4;

void closeChooserRequest(const QString& busAddress, const QString& grantor, const QString& handle) {
    busAt(busAddress, QDBusConnection::SessionBus)
        .send(QDBusMessage::createMethodCall(grantor, handle, chooserRequestInterface,
                                             QStringLiteral("Close")));
}

} // namespace

// One question to the portal. It outlives the chooser that asked, so that a request the portal
// takes after the chooser gave up on it, or was closed or destroyed, is still closed.
struct PortalFolderChooser::Attempt {
    QString busAddress;
    QString title;
    QString startFolder;
    QString parentWindow;
    QString token;
    // The connection that took the request, and the request's handle; empty until it did.
    QString grantor;
    QString handle;
    // The Response came (also before the request's own reply, which the portal allows).
    bool answered = false;
};

PortalFolderChooser::PortalFolderChooser(QString busAddress, std::chrono::milliseconds patience,
                                         QObject* parent)
    : QObject(parent), busAddress_(std::move(busAddress)), patience_(patience) {}

PortalFolderChooser::~PortalFolderChooser() {
    close();
}

QString PortalFolderChooser::windowIdentifier(const QWindow* window) {
    if (window == nullptr || QGuiApplication::platformName() != QLatin1String("xcb")) return {};
    return QStringLiteral("x11:") + QString::number(window->winId(), 16);
}

void PortalFolderChooser::open(const QString& title, const QString& startFolder,
                               const QString& parentWindow) {
    close();
    auto attempt = std::make_shared<Attempt>();
    attempt->busAddress = busAddress_;
    attempt->title = title;
    attempt->startFolder = startFolder;
    attempt->parentWindow = parentWindow;
    // One token per request of the process: the handle is made of our connection's name and it.
    static unsigned requests = 0;
    attempt->token = QStringLiteral("kestrane%1").arg(++requests);
    attempt_ = attempt;
    QTimer::singleShot(patience_, this, [this, attempt] {
        if (attempt->handle.isEmpty()) fail(attempt);
    });
    if (!busAt(busAddress_, QDBusConnection::SessionBus).isConnected()) {
        // Not from inside the caller: the end is told from the event loop.
        QTimer::singleShot(0, this, [this, attempt] { fail(attempt); });
        return;
    }
    askVersion(attempt);
}

void PortalFolderChooser::askVersion(const std::shared_ptr<Attempt>& attempt) {
    QDBusMessage call = QDBusMessage::createMethodCall(chooserService, chooserPath,
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << chooserInterface << QStringLiteral("version");
    auto* watcher =
        new QDBusPendingCallWatcher(busAt(busAddress_, QDBusConnection::SessionBus).asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, attempt](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                if (attempt_ != attempt) return;
                const QDBusPendingReply<QDBusVariant> reply = *finished;
                if (reply.isValid() && reply.value().variant().toUInt() >= startFolderSince)
                    askFolder(attempt);
                else
                    fail(attempt);
            });
}

void PortalFolderChooser::askFolder(const std::shared_ptr<Attempt>& attempt) {
    QDBusConnection bus = busAt(busAddress_, QDBusConnection::SessionBus);
    // The portal may answer before its reply to the call is read: the handle it will hand out is
    // known from our connection's name and the token, so the answer is listened for first.
    listen(QStringLiteral("/org/freedesktop/portal/desktop/request/") +
           bus.baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_')) + QLatin1Char('/') +
           attempt->token);
    QDBusMessage call = QDBusMessage::createMethodCall(chooserService, chooserPath, chooserInterface,
                                                       QStringLiteral("OpenFile"));
    QVariantMap options{{QStringLiteral("handle_token"), attempt->token},
                        {QStringLiteral("modal"), true},
                        {QStringLiteral("multiple"), false},
                        {QStringLiteral("directory"), true}};
    // A path in the file system's own bytes, ending in a NUL, as the portal asks.
    if (!attempt->startFolder.isEmpty())
        options.insert(QStringLiteral("current_folder"),
                       QFile::encodeName(attempt->startFolder).append('\0'));
    call << attempt->parentWindow << attempt->title << options;
    QPointer<PortalFolderChooser> owner(this);
    // Parentless: a request taken late is closed even after the chooser is gone. The user may take
    // long to choose, but taking the request is quick: the patience covers only that.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                     [owner, attempt](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         const QDBusPendingReply<QDBusObjectPath> reply = *finished;
                         const QString handle = reply.isValid() ? reply.value().path() : QString();
                         // The reply comes from the unique name of the connection that owned the portal's
                         // name.
                         const QString grantor = finished->reply().service();
                         if (owner && owner->attempt_ == attempt) {
                             if (handle.isEmpty() || grantor.isEmpty())
                                 owner->fail(attempt);
                             else
                                 owner->taken(attempt, grantor, handle);
                             return;
                         }
                         if (!attempt->answered && !handle.isEmpty() && !grantor.isEmpty())
                             closeChooserRequest(attempt->busAddress, grantor, handle);
                     });
}

void PortalFolderChooser::taken(const std::shared_ptr<Attempt>& attempt, const QString& grantor,
                                const QString& handle) {
    attempt->grantor = grantor;
    attempt->handle = handle;
    // An older portal makes up a handle of its own.
    if (handle != listening_) listen(handle);
    auto* watch = new QDBusServiceWatcher(grantor, busAt(busAddress_, QDBusConnection::SessionBus),
                                          QDBusServiceWatcher::WatchForUnregistration, this);
    connect(watch, &QDBusServiceWatcher::serviceUnregistered, this, [this, attempt] { fail(attempt); });
    grantorWatch_ = watch;
}

void PortalFolderChooser::listen(const QString& handle) {
    QDBusConnection bus = busAt(busAddress_, QDBusConnection::SessionBus);
    if (!listening_.isEmpty())
        bus.disconnect(chooserService, listening_, chooserRequestInterface, QStringLiteral("Response"), this,
                       SLOT(responded(uint, QVariantMap)));
    listening_ = handle;
    bus.connect(chooserService, handle, chooserRequestInterface, QStringLiteral("Response"), this,
                SLOT(responded(uint, QVariantMap)));
}

void PortalFolderChooser::responded(uint code, const QVariantMap& results) {
    if (!attempt_) return;
    attempt_->answered = true;
    finish();
    // 0: chosen; 1: cancelled by the user; 2: ended another way (the chooser was closed).
    const QStringList uris = results.value(QStringLiteral("uris")).toStringList();
    const QUrl folder = uris.isEmpty() ? QUrl() : QUrl(uris.front());
    if (code == 0 && folder.isLocalFile())
        emit chosen(folder.toLocalFile());
    else
        emit cancelled();
}

void PortalFolderChooser::close() {
    if (attempt_ && !attempt_->handle.isEmpty())
        closeChooserRequest(busAddress_, attempt_->grantor, attempt_->handle);
    finish();
}

void PortalFolderChooser::finish() {
    if (!listening_.isEmpty())
        busAt(busAddress_, QDBusConnection::SessionBus)
            .disconnect(chooserService, listening_, chooserRequestInterface, QStringLiteral("Response"), this,
                        SLOT(responded(uint, QVariantMap)));
    listening_.clear();
    // Maybe inside the watch's own signal: it goes once control is back in the event loop.
    if (grantorWatch_ != nullptr) grantorWatch_->deleteLater();
    grantorWatch_ = nullptr;
    attempt_.reset();
}

void PortalFolderChooser::fail(const std::shared_ptr<Attempt>& attempt) {
    if (attempt_ != attempt) return;
    finish();
    emit unavailable();
}

} // namespace kestrane::ui
