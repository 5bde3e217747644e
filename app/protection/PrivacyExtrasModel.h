#pragma once

#include "app/kit/ConfirmationPrompt.h"
#include "app/kit/ConfirmedAction.h"
#include "app/kit/ListSelection.h"
#include "app/kit/MailboxModel.h"
#include "app/platform/SystemSettings.h"
#include "engine/cleanup/HeldContext.h"
#include "engine/privileged/MaintenanceRunner.h"
#include "engine/protection/AppPermissions.h"
#include "engine/protection/WiFiNetworks.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace kestrane {}

namespace kestrane::ui {

class JobModel;

// Where the privacy extras meet the system; the defaults are the live ones.
struct PrivacyExtrasServices {
    // The bus NetworkManager is asked on; none: the system bus.
    std::optional<std::string> wifiBus;
    // The runner's steps the revoke commands go through.
    MaintenanceRunner::Steps revokeSteps;
    std::function<bool(SystemSettings::Pane)> openSettings = [](SystemSettings::Pane pane) {
        return SystemSettings::open(pane);
    };

    // Every member at its live default.
    static PrivacyExtrasServices live() { return {}; }
};

// The state behind the privacy screen's extra sections: the remembered Wi-Fi networks and the
// apps' privacy permissions, which of them the user ticked, the revoke with its confirmation and
// the outcome of the last revoke. Loaded inside every privacy scan; shares the privacy clean-up's
// job, so a revoke never runs beside that scan or clean-up. GUI thread only; the reads and the
// revokes run on workers.
class PrivacyExtrasModel : public kestrane::ui::MailboxModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The workspace builds the privacy extras.")
    // Networks as maps: "id", "name" (the shown name), "date" (empty without one).
    Q_PROPERTY(int networkCount READ networkCount NOTIFY networksChanged)
    Q_PROPERTY(QVariantList secureNetworks READ secureNetworkRows NOTIFY networksChanged)
    Q_PROPERTY(QVariantList openNetworks READ openNetworkRows NOTIFY networksChanged)
    // Groups as maps: "service" (raw value), "title", "ids", and "permissions", each a
    // map of "id", "appName", "bundleID", "icon" (empty for the generic symbol).
    Q_PROPERTY(QVariantList permissionGroups READ permissionGroupRows NOTIFY permissionsChanged)
    Q_PROPERTY(int permissionCount READ permissionCount NOTIFY permissionsChanged)
    Q_PROPERTY(bool needsFullDiskAccess READ needsFullDiskAccess NOTIFY permissionsChanged)
    Q_PROPERTY(bool userDatabaseMissing READ userDatabaseMissing NOTIFY permissionsChanged)
    Q_PROPERTY(bool isComplete READ isComplete NOTIFY permissionsChanged)
    Q_PROPERTY(QStringList failures READ failureTexts NOTIFY permissionsChanged)
    Q_PROPERTY(QStringList selected READ selectedIds NOTIFY selectionChanged)
    // "none", "some" or "all".
    Q_PROPERTY(QString selectionState READ selectionStateText NOTIFY selectionChanged)
    Q_PROPERTY(bool canSelectAll READ canSelectAll NOTIFY permissionsChanged)
    // Empty while absent.
    Q_PROPERTY(QString revokeSummary READ revokeSummaryText NOTIFY revokeChanged)
    Q_PROPERTY(QString remainedNotice READ remainedNoticeText NOTIFY revokeChanged)
    // One line per revoke whose command failed, in run order.
    Q_PROPERTY(QStringList failedRevokes READ failedRevokes NOTIFY revokeChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY busyChanged)

public:
    using Group = std::pair<PermissionService, std::vector<AppPermission>>;
    using Ids = std::set<std::string>;

    using Services = PrivacyExtrasServices;

    // `host` is the privacy clean-up model, whose job this model shares; it outlives this model.
    PrivacyExtrasModel(HeldContext context, JobModel& host, std::optional<std::string> ownBundleID,
                       Services sources = Services::live(), QObject* parent = nullptr);
    ~PrivacyExtrasModel() override;

    // Reads networks, then permissions, and stores them with an empty selection and no revoke
    // outcome, unless `stop` was requested by then. `done` is called on the GUI thread either way.
    void load(std::stop_token stop, std::function<void()> done);

    const std::vector<WiFiNetwork>& networks() const { return networks_; }
    const PermissionsScan& permissions() const { return permissions_; }
    const Ids& selected() const { return selected_; }
    const AppPermissions::RevokeResults& lastRevoke() const { return lastRevoke_; }
    const std::optional<std::vector<AppPermission>>& remained() const { return remained_; }
    const std::optional<std::string>& ownBundleID() const { return ownBundleID_; }

    std::vector<WiFiNetwork> secureNetworks() const;
    std::vector<WiFiNetwork> openNetworks() const;
    // One group per service that holds permissions, in the services' order.
    std::vector<Group> groups() const;
    // The ticked permissions, in list order.
    std::vector<AppPermission> chosen() const;
    // Select-all leaves the services kept from it and the app's own permissions alone.
    ListSelection<std::string> listSelection() const;
    void setSelected(Ids selected);
    // The confirmation of revoking what is chosen now, and the revoke it guards.
    ConfirmedAction confirmedRevoke();
    // Revokes, re-reads the permissions and stores the outcome; `done` on the GUI thread.
    void revokeConfirmed(std::vector<AppPermission> permissions, std::function<void()> done);
    std::optional<QString> revokeSummary() const;
    std::optional<QString> remainedNotice() const;

    // For the views.
    int networkCount() const { return static_cast<int>(networks_.size()); }
    QVariantList secureNetworkRows() const;
    QVariantList openNetworkRows() const;
    QVariantList permissionGroupRows() const;
    int permissionCount() const { return static_cast<int>(permissions_.permissions.size()); }
    bool needsFullDiskAccess() const { return permissions_.needsFullDiskAccess; }
    bool userDatabaseMissing() const { return permissions_.userDatabaseMissing; }
    bool isComplete() const { return permissions_.isComplete(); }
    QStringList failureTexts() const;
    QStringList selectedIds() const;
    QString selectionStateText() const;
    bool canSelectAll() const { return !listSelection().selectable.empty(); }
    QString revokeSummaryText() const { return revokeSummary().value_or(QString()); }
    QString remainedNoticeText() const { return remainedNotice().value_or(QString()); }
    QStringList failedRevokes() const;
    bool isBusy() const;

    Q_INVOKABLE void setPermissionSelected(const QString& id, bool on);
    // The group check box: ticks or unticks every permission of the service, kept ones too.
    Q_INVOKABLE void setGroupSelected(const QString& service, bool on);
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void deselectAll();
    // Opens the revoke confirmation on the screen's prompt, with the job as the busy test.
    Q_INVOKABLE void askToRevoke(kestrane::ui::ConfirmationPrompt* prompt);
    // Opens a pane of the system settings ("wifi", "privacy", "fullDiskAccess"); false where this
    // desktop has none, and the view shows settingsNotice() of it.
    Q_INVOKABLE bool openSettings(const QString& pane) const;
    Q_INVOKABLE QString settingsNotice(const QString& pane) const;

signals:
    void networksChanged();
    void permissionsChanged();
    void selectionChanged();
    void revokeChanged();
    void busyChanged();

private:
    struct Read {
        PermissionsScan scan;
        std::map<std::filesystem::path, QString> icons;
    };
    // The permissions with the icons of their apps; on a worker.
    static Read readPermissions(const ScanContext& context);

    HeldContext context_;
    JobModel& host_;
    std::optional<std::string> ownBundleID_;
    Services sources_;
    std::vector<WiFiNetwork> networks_;
    PermissionsScan permissions_;
    Ids selected_;
    AppPermissions::RevokeResults lastRevoke_;
    std::optional<std::vector<AppPermission>> remained_ = std::vector<AppPermission>{};
    // The icon of each listed app, by bundle path; read on the worker with the permissions.
    std::map<std::filesystem::path, QString> icons_;
};

} // namespace kestrane::ui
