#include "app/kit/AdminHelperOffer.h"

#include "app/core/AdminHelper.h"
#include "app/core/HelperInstallation.h"
#include "app/core/settings/UserDefaults.h"
#include "app/platform/AdminRights.h"
#include "engine/privileged/AdminGroup.h"

#include <exception>
#include <unistd.h>

namespace kestrane::ui {

AdminHelperOffer::AdminHelperOffer(QObject* parent) : AdminHelperOffer(Services::live(), parent) {}

AdminHelperOffer::AdminHelperOffer(Services operations, QObject* parent)
    : QObject(parent), operations_(std::move(operations)), status_(operations_.status()) {}

void AdminHelperOffer::markShown() {
    PreferenceStore& store = operations_.store ? *operations_.store : UserDefaults::standard();
    store.set(PreferenceValue(true), shownKey);
}

void AdminHelperOffer::read() {
    const HelperStatus now = operations_.status();
    if (now == status_) return;
    status_ = now;
    if (now == HelperStatus::enabled || now == HelperStatus::requiresApproval) setProblem({});
    emit statusChanged();
    // Asked afresh: the status may have moved on meanwhile.
    const HelperStatus current = operations_.status();
    operations_.applyService(current, operations_.userIsAdmin());
}

void AdminHelperOffer::setUp() {
    setProblem({});
    // Both ways below ask for an administrator: where nobody can be asked, say why in our words
    // rather than run the prompt into the tool's own error.
    if (const auto missing = operations_.adminMissing ? operations_.adminMissing() : std::nullopt) {
        setProblem(QString::fromUtf8(AdminHelper::registerFailed.data(),
                                     qsizetype(AdminHelper::registerFailed.size())) +
                   QString::fromStdString(*missing) + u'.');
        return;
    }
    if (operations_.status() != HelperStatus::requiresApproval) {
        try {
            operations_.registerHelper();
            read();
        } catch (const std::exception& error) {
            read();
            if (status_ != HelperStatus::requiresApproval && status_ != HelperStatus::enabled) {
                setProblem(QString::fromUtf8(error.what()));
                return;
            }
        }
    } else {
        read();
    }
    if (status_ == HelperStatus::requiresApproval) {
        operations_.openApproval();
    } else if (status_ != HelperStatus::enabled) {
        setProblem(tr("Der Helfer läuft noch nicht als Systemdienst. Versuche es später in den Einstellungen "
                      "erneut."));
    }
}

void AdminHelperOffer::setProblem(const QString& problem) {
    if (problem == problem_) return;
    problem_ = problem;
    emit problemChanged();
}

HelperStatus AdminHelperOffer::liveStatus() {
    return AdminHelper::status(HelperInstallation::live());
}

void AdminHelperOffer::liveRegister() {
    AdminHelper::registerHelper(HelperInstallation::live());
}

bool AdminHelperOffer::liveUserIsAdmin() {
    return AdminGroup::contains(::getuid());
}

void AdminHelperOffer::liveApplyService(HelperStatus status, bool userIsAdmin) {
    AdminHelper::refreshService(HelperInstallation::live(), status, userIsAdmin);
}

std::optional<std::string> AdminHelperOffer::liveAdminMissing() {
    return AdminRights::missingReason(HelperInstallation::live().pkexec);
}

void AdminHelperOffer::liveOpenApproval() {
    // Approval here means an administrator enabling the installed units, which registering does
    // with one administrator prompt; a refusal shows at the next read of the status.
    try {
        AdminHelper::registerHelper(HelperInstallation::live());
    } catch (const std::exception&) {
    }
}

} // namespace kestrane::ui
