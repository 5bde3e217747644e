#pragma once

#include "app/core/HelperStatus.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <string>

namespace kestrane {
class PreferenceStore;
}

namespace kestrane::ui {

// The state behind the helper offer sheet: the helper's status as last seen, and why a set-up did
// not work. It records that the offer was shown and keeps the app's privileged service in step
// with every status change it sees.
class AdminHelperOffer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The raw status value (0 notRegistered, 1 enabled, 2 requiresApproval, 3 notFound).
    Q_PROPERTY(int status READ statusValue NOTIFY statusChanged)
    Q_PROPERTY(bool enabled READ isEnabled NOTIFY statusChanged)
    Q_PROPERTY(QString problem READ problem NOTIFY problemChanged)

public:
    struct Services {
        std::function<HelperStatus()> status = &AdminHelperOffer::liveStatus;
        // Registers the helper; throws with a message the user may read.
        std::function<void()> registerHelper = &AdminHelperOffer::liveRegister;
        // Whether the process's real user is an administrator.
        std::function<bool()> userIsAdmin = &AdminHelperOffer::liveUserIsAdmin;
        // Installs the helper client as the privileged service, or clears it.
        std::function<void(HelperStatus, bool)> applyService = &AdminHelperOffer::liveApplyService;
        // Leads the user to the approval the registration waits for.
        std::function<void()> openApproval = &AdminHelperOffer::liveOpenApproval;
        // Where "AdminHelperOfferShown" goes; the standard user defaults when null.
        PreferenceStore* store = nullptr;
        // Why no administrator can be asked here (no pkexec, no polkit authority), as a clause
        // without its full stop; nothing when one can. Asked before every step that would ask.
        std::function<std::optional<std::string>()> adminMissing = &AdminHelperOffer::liveAdminMissing;
        // Every member at its live default.
        static Services live() { return {}; }
    };

    static constexpr const char* shownKey = "AdminHelperOfferShown";

    explicit AdminHelperOffer(QObject* parent = nullptr);
    explicit AdminHelperOffer(Services operations, QObject* parent = nullptr);

    HelperStatus status() const { return status_; }
    int statusValue() const { return static_cast<int>(status_); }
    bool isEnabled() const { return status_ == HelperStatus::enabled; }
    QString problem() const { return problem_; }

    // Each time the sheet appears.
    Q_INVOKABLE void markShown();
    // Re-reads the status; only a change touches the problem text and the privileged service.
    Q_INVOKABLE void read();
    // "Helfer einrichten".
    Q_INVOKABLE void setUp();

    static HelperStatus liveStatus();
    static void liveRegister();
    static bool liveUserIsAdmin();
    static void liveApplyService(HelperStatus status, bool userIsAdmin);
    static void liveOpenApproval();
    static std::optional<std::string> liveAdminMissing();

signals:
    void statusChanged();
    void problemChanged();

private:
    void setProblem(const QString& problem);

    Services operations_;
    HelperStatus status_;
    QString problem_;
};

} // namespace kestrane::ui
