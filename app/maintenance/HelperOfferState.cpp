/*
 * Decides whether the helper can be offered or is already in use, and sets the process-wide
 * privileged service accordingly. Each read() asks the injected operations again and stores the
 * outcome in `offer_`; the constructor does not read, so the offer stays "none" until the first
 * call or the next activation of the app.
 */
#include "app/maintenance/HelperOfferState.h"

#include "app/core/AdminHelper.h"
#include "app/core/HelperClient.h"
#include "app/core/HelperInstallation.h"
#include "engine/privileged/AdminGroup.h"
#include "engine/privileged/Privileged.h"

#include <QGuiApplication>
#include <unistd.h>

namespace kestrane::ui {

HelperOfferState::Services HelperOfferState::Services::live() {
    return {
        .isBundled = [] { return AdminHelper::isBundled(HelperInstallation::live()); },
        .userIsAdmin = [] { return AdminGroup::contains(::getuid()); },
        .status = [] { return AdminHelper::status(HelperInstallation::live()); },
        .service = []() -> std::shared_ptr<PrivilegedService> {
            return std::make_shared<HelperClient>(HelperInstallation::live());
        },
    };
}

HelperOfferState::HelperOfferState(QObject* parent) : HelperOfferState(Services::live(), parent) {}

HelperOfferState::HelperOfferState(Services operations, QObject* parent)
    : QObject(parent), operations_(std::move(operations)) {
    // Returning to the app re-reads the state: the helper may have been approved meanwhile.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) read();
        });
}

QString HelperOfferState::offer() const {
    switch (offer_) {
    case Offer::available:
        return QStringLiteral("available");
    case Offer::active:
        return QStringLiteral("active");
    case Offer::none:
        break;
    }
    return QStringLiteral("none");
}

// Not bundled or not an administrator ends in Offer::none without touching the service. Otherwise
// the service is set or cleared first, because the offer is derived from it.
void HelperOfferState::read() {
    Offer offer = Offer::none;
    if (operations_.isBundled() && operations_.userIsAdmin()) {
        if (operations_.status() == HelperStatus::enabled && operations_.userIsAdmin())
            Privileged::setService(operations_.service());
        else
            Privileged::setService(nullptr);
        // Read back from Privileged instead of from the status: an enabled helper whose factory
        // returns no service counts as available, not active.
        offer = Privileged::service() ? Offer::active : Offer::available;
    }
    if (offer == offer_) return;
    offer_ = offer;
    emit offerChanged();
}

} // namespace kestrane::ui
