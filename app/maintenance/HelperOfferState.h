#pragma once

#include "app/core/HelperStatus.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>

namespace kestrane {
class PrivilegedService;
}

namespace kestrane::ui {

// What the maintenance page says and offers about the privileged helper, read again when the
// page shows, when the app becomes active and when the helper sheet closes. Reading keeps the
// process-wide privileged service in step: set while the helper is enabled for an administrator,
// cleared while it is bundled but not enabled, untouched when it cannot be offered at all.
class HelperOfferState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // "none", "available" or "active".
    Q_PROPERTY(QString offer READ offer NOTIFY offerChanged)

public:
    enum class Offer { none, available, active };

    struct Services {
        std::function<bool()> isBundled;
        // Whether the process's real user is an administrator; asked twice per read.
        std::function<bool()> userIsAdmin;
        std::function<HelperStatus()> status;
        // The helper client for the app's identifier.
        std::function<std::shared_ptr<PrivilegedService>()> service;

        static Services live();
    };

    explicit HelperOfferState(QObject* parent = nullptr);
    explicit HelperOfferState(Services operations, QObject* parent = nullptr);

    Offer value() const { return offer_; }
    QString offer() const;

    Q_INVOKABLE void read();

signals:
    void offerChanged();

private:
    Services operations_;
    Offer offer_ = Offer::none;
};

} // namespace kestrane::ui
