/*
 * Holds the known Wi-Fi networks and the apps' privacy permissions for the views, and revokes the
 * permissions the user has chosen. load and revokeConfirmed do their slow work through offThread
 * on copies of what they need, and their callbacks then replace the stored state in one go and
 * emit the signals. Views get rows built from that state, and their changes to the selection go
 * through setSelected. A revocation runs from askToRevoke through the confirmation and the host's
 * job to revokeConfirmed, which scans again so that the summary rests on what is still allowed,
 * not just on the commands' exit codes.
 */
#include "app/protection/PrivacyExtrasModel.h"

#include "app/kit/AppIcon.h"
#include "app/kit/ConfirmationPrompt.h"
#include "app/kit/EngineText.h"
#include "app/kit/IsolatedText.h"
#include "app/kit/JobModel.h"
#include "app/kit/LocaleDates.h"
#include "engine/cleanup/ScanContextPrivacy.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>
#include <QVariantMap>
#include <algorithm>
#include <iterator>

namespace kestrane::ui {

namespace {

// The engine's title serves as the source text for the translation. The std::string supplies the
// terminating zero that translate needs and lives until the call is over.
QString serviceTitle(PermissionService service) {
    return QCoreApplication::translate("PrivacyExtrasModel",
                                       std::string(PermissionServices::title(service)).c_str());
}

QVariantList networkRows(const std::vector<WiFiNetwork>& networks) {
    QVariantList rows;
    for (const WiFiNetwork& network : networks) {
        // Stays empty for a network without a known last connection, so a row always has a date
        // entry. Otherwise the time is read as seconds since 1970 and shown as a local day.
        QString date;
        if (network.lastConnected)
            date = LocaleDates::day(
                QDateTime::fromSecsSinceEpoch(network.lastConnected->time_since_epoch().count()).date());
        rows.append(QVariantMap{
            {QStringLiteral("id"), network.id},
            {QStringLiteral("name"),
             network.name ? text(*network.name) : PrivacyExtrasModel::tr("Unbekannt")},
            {QStringLiteral("date"), date},
        });
    }
    return rows;
}

// Called once with true and once with false, it puts each network in exactly one of the two lists
// and keeps their order.
std::vector<WiFiNetwork> networksWhere(const std::vector<WiFiNetwork>& networks, bool secure) {
    std::vector<WiFiNetwork> kept;
    std::copy_if(networks.begin(), networks.end(), std::back_inserter(kept),
                 [secure](const WiFiNetwork& network) { return network.isSecure == secure; });
    return kept;
}

} // namespace

PrivacyExtrasModel::PrivacyExtrasModel(HeldContext context, JobModel& host,
                                       std::optional<std::string> ownBundleID, Services sources,
                                       QObject* parent)
    : MailboxModel(parent), context_(std::move(context)), host_(host), ownBundleID_(std::move(ownBundleID)),
      sources_(std::move(sources)) {
    // isBusy only passes on the host's state, so the host's signal has to be passed on as well for
    // the views to notice. The host is held by reference and must outlive this model.
    connect(&host_, &JobModel::busyChanged, this, &PrivacyExtrasModel::busyChanged);
}

PrivacyExtrasModel::~PrivacyExtrasModel() = default;

// Used for the first load and for the scan after a revocation, so both fill permissions and icons
// together. It is called inside the work given to offThread and touches no member of a model.
PrivacyExtrasModel::Read PrivacyExtrasModel::readPermissions(const ScanContext& context) {
    Read read{ScanContextPrivacy::appPermissions(context), {}};
    // An app usually appears once per service it may use; its icon is fetched only for the first
    // of these and then shared through appURL.
    for (const AppPermission& permission : read.scan.permissions)
        if (!read.icons.contains(permission.appURL))
            read.icons.emplace(permission.appURL, AppIcon::of(permission.appURL));
    return read;
}

// Load.

void PrivacyExtrasModel::load(std::stop_token stop, std::function<void()> done) {
    struct Loaded {
        std::vector<WiFiNetwork> networks;
        Read permissions;
    };
    // One after the other, never together.
    auto work = [context = context_, bus = sources_.wifiBus] {
        Loaded loaded;
        loaded.networks = ScanContextPrivacy::wifiNetworks(*context, bus);
        loaded.permissions = readPermissions(*context);
        return loaded;
    };
    offThread(std::move(work), [this, stop, done = std::move(done)](std::optional<Loaded> loaded) {
        // After a stop, or without a result, the old state stays and no signal is sent. done is
        // still called, so the caller learns that the load has ended.
        if (loaded && !stop.stop_requested()) {
            networks_ = std::move(loaded->networks);
            permissions_ = std::move(loaded->permissions.scan);
            icons_ = std::move(loaded->permissions.icons);
            // A fresh load starts over: the selection and the report of the last revocation belong
            // to the list being replaced.
            selected_.clear();
            lastRevoke_.clear();
            // An empty list means nothing stayed allowed. An absent one is different: it tells
            // revokeSummary that the check afterwards was not possible.
            remained_ = std::vector<AppPermission>{};
            // The signals come after all fields are set, so a slot that reads several of them
            // finds them matching.
            emit networksChanged();
            emit permissionsChanged();
            emit selectionChanged();
            emit revokeChanged();
        }
        if (done) done();
    });
}

// Networks and groups.

std::vector<WiFiNetwork> PrivacyExtrasModel::secureNetworks() const {
    return networksWhere(networks_, true);
}

std::vector<WiFiNetwork> PrivacyExtrasModel::openNetworks() const {
    return networksWhere(networks_, false);
}

// The groups follow the order of PermissionServices::all, not that of the scan, and services
// without a permission are left out. Within a group the scan's order is kept.
std::vector<PrivacyExtrasModel::Group> PrivacyExtrasModel::groups() const {
    std::vector<Group> groups;
    for (const PermissionService service : PermissionServices::all()) {
        std::vector<AppPermission> members;
        std::copy_if(permissions_.permissions.begin(), permissions_.permissions.end(),
                     std::back_inserter(members),
                     [service](const AppPermission& permission) { return permission.service == service; });
        if (!members.empty()) groups.emplace_back(service, std::move(members));
    }
    return groups;
}

// Selection.

std::vector<AppPermission> PrivacyExtrasModel::chosen() const {
    std::vector<AppPermission> chosen;
    std::copy_if(permissions_.permissions.begin(), permissions_.permissions.end(), std::back_inserter(chosen),
                 [this](const AppPermission& permission) { return selected_.contains(permission.id()); });
    return chosen;
}

// listed holds every permission, selectable only what selectAll may take. Services kept from it
// and the suite's own app are left out there but can still be chosen one by one. Without an own
// bundle identifier no app is excluded.
ListSelection<std::string> PrivacyExtrasModel::listSelection() const {
    ListSelection<std::string> selection;
    for (const AppPermission& permission : permissions_.permissions) {
        selection.listed.insert(permission.id());
        const bool own = ownBundleID_ && permission.bundleID == *ownBundleID_;
        if (!PermissionServices::isKeptFromSelectAll(permission.service) && !own)
            selection.selectable.insert(permission.id());
    }
    return selection;
}

// The one way the user's changes reach selected_. An unchanged set emits nothing, so a view that
// writes back what it has just read causes no further round.
void PrivacyExtrasModel::setSelected(Ids selected) {
    if (selected == selected_) return;
    selected_ = std::move(selected);
    emit selectionChanged();
}

void PrivacyExtrasModel::setPermissionSelected(const QString& id, bool on) {
    const std::string key = id.toStdString();
    // An id that is not in the current list, for instance from a row shown before a reload, is
    // ignored.
    if (!listSelection().listed.contains(key)) return;
    Ids next = selected_;
    if (on)
        next.insert(key);
    else
        next.erase(key);
    setSelected(std::move(next));
}

// Takes the whole group, including permissions that selectAll passes over, because here the user
// has named the service. An unknown service name changes nothing.
void PrivacyExtrasModel::setGroupSelected(const QString& service, bool on) {
    const auto wanted = PermissionServices::fromRawValue(service.toStdString());
    if (!wanted) return;
    Ids next = selected_;
    for (const AppPermission& permission : permissions_.permissions)
        if (permission.service == *wanted) {
            if (on)
                next.insert(permission.id());
            else
                next.erase(permission.id());
        }
    setSelected(std::move(next));
}

// Adds to the selection instead of replacing it, so a permission chosen by hand that is not
// selectable here stays chosen.
void PrivacyExtrasModel::selectAll() {
    Ids next = selected_;
    const auto selectable = listSelection().selectable;
    next.insert(selectable.begin(), selectable.end());
    setSelected(std::move(next));
}

void PrivacyExtrasModel::deselectAll() {
    Ids next;
    const auto listed = listSelection().listed;
    // Removes just the listed ids: with a, b and x selected and a, b and c listed, x remains.
    // set_difference needs both ranges sorted in the same order.
    std::set_difference(selected_.begin(), selected_.end(), listed.begin(), listed.end(),
                        std::inserter(next, next.end()));
    setSelected(std::move(next));
}

// Revoke.

ConfirmedAction PrivacyExtrasModel::confirmedRevoke() {
    const std::vector<AppPermission> permissions = chosen();
    const auto count = static_cast<qlonglong>(permissions.size());
    QStringList lines;
    // The user sees one line per permission with the command that belongs to it.
    for (const AppPermission& permission : permissions)
        lines.append(text(AppPermissions::revokeCommand(permission)));
    Confirmation confirmation(
        count == 1 ? tr("1 Berechtigung entziehen?") : tr("%1 Berechtigungen entziehen?").arg(count),
        count == 1
            ? tr("macOS vergisst die Berechtigung und fragt dich erneut, wenn das Programm das nächste "
                 "Mal zugreifen will. Ein laufendes Programm am besten vorher beenden.")
            : tr("macOS vergisst die Berechtigungen und fragt dich erneut, wenn ein Programm das nächste "
                 "Mal zugreifen will. Laufende Programme am besten vorher beenden."),
        lines.join(QLatin1Char('\n')), tr("Entziehen"), false);
    // The action can outlive the model, for instance while the question is still open, so it holds
    // a guarded pointer that becomes null when the model is destroyed.
    QPointer<PrivacyExtrasModel> self(this);
    return ConfirmedAction{std::move(confirmation), [self, permissions] {
                               if (!self) return;
                               self->host_.job().act(
                                   [self, permissions](ScanJob::Done done) {
                                       // Checked again because the model may have gone between the
                                       // confirmation and the start of this step. done is called
                                       // here too, so the job's step ends on either path.
                                       if (!self) {
                                           done();
                                           return;
                                       }
                                       self->revokeConfirmed(permissions, std::move(done));
                                   },
                                   std::nullopt);
                           }};
}

// Revokes and scans again within the same piece of work, so the new list reflects the state after
// the commands.
void PrivacyExtrasModel::revokeConfirmed(std::vector<AppPermission> permissions, std::function<void()> done) {
    struct Outcome {
        AppPermissions::RevokeResults results;
        Read fresh;
    };
    auto work = [context = context_, steps = sources_.revokeSteps, permissions = std::move(permissions)] {
        Outcome outcome;
        outcome.results = ScanContextPrivacy::revokePermissions(*context, permissions, steps);
        outcome.fresh = readPermissions(*context);
        return outcome;
    };
    // A started run always stores its outcome.
    offThread(std::move(work), [this, done = std::move(done)](std::optional<Outcome> outcome) {
        if (outcome) {
            lastRevoke_ = std::move(outcome->results);
            // Has to come before the next line, which moves the fresh scan away. The comparison
            // gives the permissions that were to be revoked but are still there.
            remained_ = AppPermissions::stillAllowed(lastRevoke_, outcome->fresh.scan);
            permissions_ = std::move(outcome->fresh.scan);
            icons_ = std::move(outcome->fresh.icons);
            Ids kept;
            // Uses the new list, as permissions_ has been replaced above; ids that have vanished
            // from it drop out of the selection.
            const auto listed = listSelection().listed;
            for (const std::string& id : selected_)
                if (listed.contains(id)) kept.insert(id);
            // Everything that was attempted is deselected, even where it failed. With a, b and c
            // selected, a and b attempted and b still allowed, only c stays selected, provided it
            // is still listed.
            for (const auto& [permission, result] : lastRevoke_)
                kept.erase(permission.id());
            selected_ = std::move(kept);
            emit revokeChanged();
            emit permissionsChanged();
            emit selectionChanged();
        }
        // Also runs when no outcome arrived; the lists and the selection are then left as they
        // were.
        if (done) done();
    });
}

// None until a revocation has run since the last load. The numbers come from the scan afterwards:
// with 3 attempted and 1 remaining it says 2 of 3.
std::optional<QString> PrivacyExtrasModel::revokeSummary() const {
    if (lastRevoke_.empty()) return std::nullopt;
    // Without a readable scan afterwards there is no count to give, so the text says that instead
    // of claiming success.
    if (!remained_)
        return tr("Ob die Berechtigungen entzogen sind, ließ sich nicht prüfen: Die Datenbanken waren danach "
                  "nicht lesbar.");
    const auto total = static_cast<qlonglong>(lastRevoke_.size());
    const auto revoked = total - static_cast<qlonglong>(remained_->size());
    if (total == 1)
        return revoked == 1 ? tr("Die Berechtigung ist entzogen.")
                            : tr("Die Berechtigung ist nicht entzogen.");
    return tr("%1 von %2 Berechtigungen entzogen.").arg(revoked).arg(total);
}

// Names what is still allowed and what the user can do about it. None when nothing remained or
// when that could not be checked.
std::optional<QString> PrivacyExtrasModel::remainedNotice() const {
    if (!remained_ || remained_->empty()) return std::nullopt;
    // If every command was only simulated, the permissions are bound to remain, and advice to try
    // again would mislead. One real result is enough to show the notice.
    const bool anyReal = std::any_of(lastRevoke_.begin(), lastRevoke_.end(),
                                     [](const auto& pair) { return !pair.second.isSimulated; });
    if (!anyReal) return std::nullopt;
    QStringList names;
    for (const AppPermission& permission : *remained_)
        names.append(IsolatedText::name(text(permission.appName)) + QStringLiteral(" (") +
                     serviceTitle(permission.service) + QLatin1Char(')'));
    const QString joined = names.join(QStringLiteral(", "));
    return remained_->size() == 1 ? tr("Geblieben: %1. Beende das Programm und versuche es erneut, oder "
                                       "entziehe die Berechtigung in "
                                       "den Systemeinstellungen.")
                                        .arg(joined)
                                  : tr("Geblieben: %1. Beende die Programme und versuche es erneut, oder "
                                       "entziehe die Berechtigungen "
                                       "in den Systemeinstellungen.")
                                        .arg(joined);
}

void PrivacyExtrasModel::askToRevoke(ConfirmationPrompt* prompt) {
    // Nothing is asked without a selection or while the host is working, which also covers jobs
    // other than a revocation.
    if (prompt == nullptr || selected_.empty() || isBusy()) return;
    QPointer<PrivacyExtrasModel> self(this);
    // The condition is evaluated when the prompt calls it, not now, so it sees a job started while
    // the question was open. It is also true once the model is gone.
    prompt->ask(confirmedRevoke(), [self] { return !self || self->isBusy(); });
}

// For the views.

bool PrivacyExtrasModel::isBusy() const {
    return host_.isBusy();
}

QVariantList PrivacyExtrasModel::secureNetworkRows() const {
    return networkRows(secureNetworks());
}

QVariantList PrivacyExtrasModel::openNetworkRows() const {
    return networkRows(openNetworks());
}

// Each row carries its members' ids a second time as a plain list, in the same order, so a view
// can compare the group with selectedIds without opening the nested rows.
QVariantList PrivacyExtrasModel::permissionGroupRows() const {
    QVariantList rows;
    for (const auto& [service, members] : groups()) {
        QVariantList permissions;
        QStringList ids;
        for (const AppPermission& permission : members) {
            ids.append(text(permission.id()));
            // An app without an entry gets an empty icon text, so the key is present in every row.
            const auto icon = icons_.find(permission.appURL);
            permissions.append(QVariantMap{
                {QStringLiteral("id"), text(permission.id())},
                {QStringLiteral("appName"), text(permission.appName)},
                {QStringLiteral("bundleID"), text(permission.bundleID)},
                {QStringLiteral("icon"), icon == icons_.end() ? QString() : icon->second},
            });
        }
        rows.append(QVariantMap{
            {QStringLiteral("service"), text(std::string(PermissionServices::rawValue(service)))},
            {QStringLiteral("title"), serviceTitle(service)},
            {QStringLiteral("ids"), ids},
            {QStringLiteral("permissions"), permissions},
        });
    }
    return rows;
}

QStringList PrivacyExtrasModel::failureTexts() const {
    QStringList texts;
    for (const std::string& failure : permissions_.failures)
        texts.append(text(failure));
    return texts;
}

// Gives the selection as stored, in the set's order; unlike chosen it does not filter by the
// current list.
QStringList PrivacyExtrasModel::selectedIds() const {
    QStringList ids;
    for (const std::string& id : selected_)
        ids.append(text(id));
    return ids;
}

// The state compares the selection with what is listed and selectable now, so it can change with
// the list as well as with a click. The length is passed along because a string_view need not end
// in a zero.
QString PrivacyExtrasModel::selectionStateText() const {
    const std::string_view state = toString(listSelection().state(selected_));
    return QString::fromUtf8(state.data(), static_cast<qsizetype>(state.size()));
}

// Goes by each command's exit code, where 0 counts as success, and not by the scan afterwards,
// which remainedNotice reports. A simulated run shows its output, a real one the summary of its
// result.
QStringList PrivacyExtrasModel::failedRevokes() const {
    QStringList lines;
    for (const auto& [permission, result] : lastRevoke_) {
        if (result.exitCode == 0) continue;
        const std::string detail = result.isSimulated ? result.output : result.summary("");
        lines.append(text(permission.appName) + QStringLiteral(" (") + serviceTitle(permission.service) +
                     QStringLiteral("): ") + text(detail));
    }
    return lines;
}

// False for an unknown pane name, when no opener was supplied, or when the opener itself returns
// false; the order of the tests keeps an empty function from being called.
bool PrivacyExtrasModel::openSettings(const QString& pane) const {
    const auto wanted = SystemSettings::fromName(pane);
    return wanted && sources_.openSettings && sources_.openSettings(*wanted);
}

// An unknown pane name gives an empty text, so a view can bind to it without a check of its own.
QString PrivacyExtrasModel::settingsNotice(const QString& pane) const {
    const auto wanted = SystemSettings::fromName(pane);
    return wanted ? SystemSettings::notice(*wanted) : QString();
}

} // namespace kestrane::ui
