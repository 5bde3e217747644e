#include "app/platform/DisplayInhibitor.h"

#include "app/platform/BusAddress.h"
#include "app/platform/DesktopInput.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>
#include <limits>

namespace kestrane::ui {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString screenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString screenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
// The portal's inhibition flag for "the session going idle", which blanks the display.
constexpr uint portalIdleFlag = 8;
// A service that answers late is still heard: its grant is then given back.
constexpr int neverGiveUp = std::numeric_limits<int>::max();

} // namespace

// One question to one service. It outlives the inhibitor that asked, so that a grant coming after
// the inhibitor gave up on it, or was released, is still given back.
struct DisplayInhibitor::Attempt {
    Way way;
    QString busAddress;
    QPointer<DisplayInhibitor> owner;
    bool current = true;
};

namespace {

// Gives a hold back to the connection that granted it, without waiting for its answer.
void giveBack(const QString& busAddress, bool portal, const QString& grantor, const QString& handle,
              unsigned cookie) {
    QDBusConnection bus = busAt(busAddress, QDBusConnection::SessionBus);
    if (portal) {
        bus.send(QDBusMessage::createMethodCall(
            grantor, handle, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Close")));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(grantor, screenSaverPath, screenSaverService,
                                                       QStringLiteral("UnInhibit"));
    call << cookie;
    bus.send(call);
}

} // namespace

DisplayInhibitor::DisplayInhibitor(QString why, QString busAddress, std::chrono::milliseconds patience)
    : why_(std::move(why)), busAddress_(std::move(busAddress)), patience_(patience) {
    ask(Way::portal);
}

DisplayInhibitor::~DisplayInhibitor() {
    letGo();
}

void DisplayInhibitor::ask(Way way) {
    state_ = State::asking;
    if (attempt_) attempt_->current = false;
    auto attempt = std::make_shared<Attempt>(Attempt{way, busAddress_, this});
    attempt_ = attempt;
    QDBusConnection bus = busAt(busAddress_, QDBusConnection::SessionBus);
    if (!bus.isConnected()) {
        // Not from inside the caller: the end is told from the event loop.
        QTimer::singleShot(0, this, [this, attempt] {
            if (attempt->current) gaveUp(attempt);
        });
        return;
    }
    QDBusMessage call;
    if (way == Way::portal) {
        call = QDBusMessage::createMethodCall(
            portalService, QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
        // No parent window: the hold is the app's, not one window's.
        call << QString() << portalIdleFlag << QVariantMap{{QStringLiteral("reason"), why_}};
    } else {
        call = QDBusMessage::createMethodCall(screenSaverService, screenSaverPath, screenSaverService,
                                              QStringLiteral("Inhibit"));
        call << QStringLiteral("Kestrane") << why_;
    }
    // Parentless: the answer is awaited even after the inhibitor is gone.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, neverGiveUp));
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, [attempt](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            bool granted = false;
            QString handle;
            unsigned cookie = 0;
            if (attempt->way == Way::portal) {
                const QDBusPendingReply<QDBusObjectPath> reply = *finished;
                handle = reply.isValid() ? reply.value().path() : QString();
                granted = !handle.isEmpty();
            } else {
                const QDBusPendingReply<uint> reply = *finished;
                granted = reply.isValid();
                if (granted) cookie = reply.value();
            }
            // The reply comes from the unique name of the connection that owned the name then.
            const QString grantor = finished->reply().service();
            if (attempt->current && attempt->owner) {
                attempt->owner->answered(attempt, granted, grantor, handle, cookie);
                return;
            }
            if (granted && !grantor.isEmpty())
                giveBack(attempt->busAddress, attempt->way == Way::portal, grantor, handle, cookie);
        });
    QTimer::singleShot(patience_, this, [this, attempt] {
        if (attempt->current) gaveUp(attempt);
    });
}

void DisplayInhibitor::answered(const std::shared_ptr<Attempt>& attempt, bool granted, const QString& grantor,
                                const QString& handle, unsigned cookie) {
    attempt->current = false;
    if (granted && !grantor.isEmpty())
        held(attempt->way, grantor, handle, cookie);
    else
        next(attempt->way);
}

void DisplayInhibitor::gaveUp(const std::shared_ptr<Attempt>& attempt) {
    attempt->current = false;
    next(attempt->way);
}

void DisplayInhibitor::next(Way after) {
    if (after == Way::portal) {
        ask(Way::screenSaver);
        return;
    }
    suspended_ = DesktopInput::connect();
    if (suspended_ && suspended_->suspendScreenSaver(true)) {
        state_ = State::holding;
        wasHolding_ = true;
        return;
    }
    suspended_.reset();
    state_ = State::ended;
    emit ended();
}

void DisplayInhibitor::held(Way way, const QString& grantor, const QString& handle, unsigned cookie) {
    state_ = State::holding;
    wasHolding_ = true;
    way_ = way;
    grantor_ = grantor;
    handle_ = handle;
    cookie_ = cookie;
    QDBusConnection bus = busAt(busAddress_, QDBusConnection::SessionBus);
    auto* watch = new QDBusServiceWatcher(grantor, bus, QDBusServiceWatcher::WatchForUnregistration, this);
    connect(watch, &QDBusServiceWatcher::serviceUnregistered, this, &DisplayInhibitor::lost);
    grantorWatch_ = watch;
    // The grantor may have left between its answer and the watch.
    QDBusMessage present = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    present << grantor;
    auto* check = new QDBusPendingCallWatcher(bus.asyncCall(present), watch);
    connect(check, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<bool> reply = *call;
        if (reply.isValid() && !reply.value()) lost();
    });
}

void DisplayInhibitor::lost() {
    if (state_ != State::holding || grantor_.isEmpty()) return;
    grantor_.clear();
    // Inside the watch's own signal: it goes once control is back in the event loop.
    if (grantorWatch_ != nullptr) grantorWatch_->deleteLater();
    grantorWatch_ = nullptr;
    // Asked anew from the start: a successor on the portal's name, or the next way.
    ask(Way::portal);
}

void DisplayInhibitor::letGo() {
    if (attempt_) attempt_->current = false;
    if (state_ == State::holding && !grantor_.isEmpty())
        giveBack(busAddress_, way_ == Way::portal, grantor_, handle_, cookie_);
    grantor_.clear();
    if (suspended_) suspended_->suspendScreenSaver(false);
    suspended_.reset();
    state_ = State::ended;
}

} // namespace kestrane::ui
