#pragma once

#include "app/core/HelperStatus.h"
#include "app/kit/MailboxModel.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane::ui {

// What the General tab of the settings window reads from the system rather than from the app's
// settings: whether the app opens at login (its autostart entry) and the privileged helper's
// registration. Every action is followed by a fresh reading, so the tab shows what the system
// holds, not what was asked. Main thread only; the helper's removal and approval, which wait for
// an administrator prompt, run on a worker.
class GeneralSettingsModel : public kestrane::ui::MailboxModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool opensAtLogin READ opensAtLogin NOTIFY loginChanged)
    // Empty while there is none.
    Q_PROPERTY(QString loginProblem READ loginProblem NOTIFY loginChanged)
    // The raw status value (0 notRegistered, 1 enabled, 2 requiresApproval, 3 notFound).
    Q_PROPERTY(int helperStatus READ helperStatusValue NOTIFY helperChanged)
    Q_PROPERTY(QString helperProblem READ helperProblem NOTIFY helperChanged)
    Q_PROPERTY(bool helperBundled READ helperBundled NOTIFY helperChanged)
    Q_PROPERTY(bool userIsAdmin READ userIsAdmin NOTIFY helperChanged)
    // While a removal or approval waits for the system.
    Q_PROPERTY(bool helperBusy READ helperBusy NOTIFY helperChanged)

public:
    struct Services {
        // Whether the app's autostart entry exists.
        std::function<bool()> opensAtLogin = &GeneralSettingsModel::liveOpensAtLogin;
        // Writes or removes the entry; throws with a message the user may read.
        std::function<void(bool)> setOpensAtLogin = &GeneralSettingsModel::liveSetOpensAtLogin;
        std::function<HelperStatus()> helperStatus = &GeneralSettingsModel::liveHelperStatus;
        std::function<bool()> helperBundled = &GeneralSettingsModel::liveHelperBundled;
        std::function<bool()> userIsAdmin = &GeneralSettingsModel::liveUserIsAdmin;
        // Unregisters the helper; throws with a message the user may read. Called on a worker.
        std::function<void()> unregisterHelper = &GeneralSettingsModel::liveUnregisterHelper;
        // Leads to the approval the helper waits for. Called on a worker.
        std::function<void()> approveHelper = &GeneralSettingsModel::liveApproveHelper;
        // Installs the helper client as the privileged service, or clears it.
        std::function<void(HelperStatus, bool)> applyService = &GeneralSettingsModel::liveApplyService;
        // Why no administrator can be asked here, as a clause without its full stop; nothing when
        // one can. Asked on the worker before the removal or the approval.
        std::function<std::optional<std::string>()> adminMissing = &GeneralSettingsModel::liveAdminMissing;
        // Every member at its live default.
        static Services live() { return {}; }
    };

    explicit GeneralSettingsModel(QObject* parent = nullptr);
    explicit GeneralSettingsModel(Services operations, QObject* parent = nullptr);
    ~GeneralSettingsModel() override;

    bool opensAtLogin() const { return opensAtLogin_; }
    QString loginProblem() const { return loginProblem_; }
    HelperStatus helperStatus() const { return helperStatus_; }
    int helperStatusValue() const { return static_cast<int>(helperStatus_); }
    QString helperProblem() const { return helperProblem_; }
    bool helperBundled() const { return helperBundled_; }
    bool userIsAdmin() const { return userIsAdmin_; }
    bool helperBusy() const { return helperBusy_; }

    // The login switch: writes or removes the entry, then reads it again.
    Q_INVOKABLE void setLogin(bool opens);
    // "Entfernen": clears the last problem and unregisters the helper; the status is read again
    // afterwards, also after a failure.
    Q_INVOKABLE void removeHelper();
    // "Freigeben" of a helper waiting for approval.
    Q_INVOKABLE void approveHelper();
    // The set-up sheet closed: the privileged service follows the status, which is read again.
    Q_INVOKABLE void helperSheetClosed();
    // The 2-second refresh: the login entry, and the helper's status (the privileged service
    // follows only a change of it).
    Q_INVOKABLE void refresh();

    static bool liveOpensAtLogin();
    static void liveSetOpensAtLogin(bool opens);
    static HelperStatus liveHelperStatus();
    static bool liveHelperBundled();
    static bool liveUserIsAdmin();
    static void liveUnregisterHelper();
    static void liveApproveHelper();
    static void liveApplyService(HelperStatus status, bool userIsAdmin);
    static std::optional<std::string> liveAdminMissing();

signals:
    void loginChanged();
    void helperChanged();

private:
    void applyService();
    // Runs `work` on a worker after the check that an administrator can be asked; its failure
    // message, if any, becomes the helper problem (`failurePrefix` and the reason where nobody can
    // be asked).
    void runHelperStep(std::function<void()> work, std::string_view failurePrefix);

    Services operations_;
    bool opensAtLogin_ = false;
    QString loginProblem_;
    HelperStatus helperStatus_ = HelperStatus::notFound;
    QString helperProblem_;
    bool helperBundled_ = false;
    bool userIsAdmin_ = false;
    bool helperBusy_ = false;
};

} // namespace kestrane::ui
