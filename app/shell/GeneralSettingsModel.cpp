/*
 * Keeps a cached picture of the login entry and the helper's registration, and reads it again
 * through the replaceable functions in operations_ after each action. Login changes run
 * synchronously, while helper removal and approval share one worker path guarded by helperBusy_.
 * Whenever a helper step or the periodic refresh finds a changed status, the privileged service is
 * applied again before helperChanged goes out.
 */
#include "app/shell/GeneralSettingsModel.h"

#include "app/core/AdminHelper.h"
#include "app/core/HelperInstallation.h"
#include "app/core/settings/OpenAtLogin.h"
#include "app/kit/AdminHelperOffer.h"

#include <exception>

namespace kestrane::ui {

GeneralSettingsModel::GeneralSettingsModel(QObject* parent)
    : GeneralSettingsModel(Services::live(), parent) {}

GeneralSettingsModel::GeneralSettingsModel(Services operations, QObject* parent)
    : MailboxModel(parent), operations_(std::move(operations)) {
    // No signal and no applyService here: construction only reads. The bundled and admin answers
    // are taken just this once, as refresh() does not ask for them again.
    opensAtLogin_ = operations_.opensAtLogin();
    helperStatus_ = operations_.helperStatus();
    helperBundled_ = operations_.helperBundled();
    userIsAdmin_ = operations_.userIsAdmin();
}

GeneralSettingsModel::~GeneralSettingsModel() = default;

void GeneralSettingsModel::setLogin(bool opens) {
    QString problem;
    try {
        operations_.setOpensAtLogin(opens);
    } catch (const std::exception& error) {
        problem = tr("Der Eintrag für den Start bei der Anmeldung ließ sich nicht ändern: %1")
                      .arg(QString::fromUtf8(error.what()));
    }
    // Assigned on success too, so an earlier message disappears. The entry is read back even after
    // a failure, which returns the switch to the real state.
    loginProblem_ = problem;
    opensAtLogin_ = operations_.opensAtLogin();
    emit loginChanged();
}

void GeneralSettingsModel::applyService() {
    operations_.applyService(helperStatus_, userIsAdmin_);
}

void GeneralSettingsModel::runHelperStep(std::function<void()> work, std::string_view failurePrefix) {
    // A second step asked for while one is running is dropped, not queued.
    if (helperBusy_) return;
    helperBusy_ = true;
    helperProblem_.clear();
    emit helperChanged();
    // The worker gets copies and no access to the model, and the prefix becomes an owned string
    // because the view could not be relied on to outlive this call. An empty result means success.
    offThread(
        [work = std::move(work), missing = operations_.adminMissing,
         prefix = std::string(failurePrefix)]() -> std::string {
            try {
                // Where nobody can be asked, our own words say why, not the prompt's error.
                if (const auto reason = missing ? missing() : std::nullopt) return prefix + *reason + ".";
                work();
            } catch (const std::exception& error) {
                return error.what();
            }
            return {};
        },
        [this](std::optional<std::string> failure) {
            helperBusy_ = false;
            if (failure && !failure->empty()) helperProblem_ = QString::fromStdString(*failure);
            const HelperStatus before = helperStatus_;
            helperStatus_ = operations_.helperStatus();
            // The service is touched only when the step really changed the status; a refused
            // prompt that leaves it as it was changes just the problem text.
            if (helperStatus_ != before) applyService();
            emit helperChanged();
        });
}

void GeneralSettingsModel::removeHelper() {
    runHelperStep(operations_.unregisterHelper, AdminHelper::unregisterFailed);
}

void GeneralSettingsModel::approveHelper() {
    runHelperStep(operations_.approveHelper, AdminHelper::registerFailed);
}

void GeneralSettingsModel::helperSheetClosed() {
    helperStatus_ = operations_.helperStatus();
    // Applied even when the status is the same as before, unlike in refresh().
    applyService();
    emit helperChanged();
}

void GeneralSettingsModel::refresh() {
    const bool opens = operations_.opensAtLogin();
    if (opens != opensAtLogin_) {
        opensAtLogin_ = opens;
        emit loginChanged();
    }
    // The login entry is still refreshed during a helper step, but the status is left to that
    // step's completion.
    if (helperBusy_) return;
    const HelperStatus now = operations_.helperStatus();
    if (now == helperStatus_) return;
    helperStatus_ = now;
    applyService();
    emit helperChanged();
}

bool GeneralSettingsModel::liveOpensAtLogin() {
    return OpenAtLogin::isSet();
}

void GeneralSettingsModel::liveSetOpensAtLogin(bool opens) {
    OpenAtLogin::set(opens);
}

HelperStatus GeneralSettingsModel::liveHelperStatus() {
    return AdminHelperOffer::liveStatus();
}

bool GeneralSettingsModel::liveHelperBundled() {
    return AdminHelper::isBundled(HelperInstallation::live());
}

bool GeneralSettingsModel::liveUserIsAdmin() {
    return AdminHelperOffer::liveUserIsAdmin();
}

// Runs on the worker as the work of runHelperStep, so it must stay free of model state.
void GeneralSettingsModel::liveUnregisterHelper() {
    AdminHelper::unregisterHelper(HelperInstallation::live());
}

void GeneralSettingsModel::liveApproveHelper() {
    AdminHelperOffer::liveOpenApproval();
}

void GeneralSettingsModel::liveApplyService(HelperStatus status, bool userIsAdmin) {
    AdminHelperOffer::liveApplyService(status, userIsAdmin);
}

std::optional<std::string> GeneralSettingsModel::liveAdminMissing() {
    return AdminHelperOffer::liveAdminMissing();
}

} // namespace kestrane::ui
