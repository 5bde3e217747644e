/*
 * Presents the current workspace's ignore list to QML and passes edits back to it. setAppModel()
 * connects to the app model, and follow() moves the list observation whenever the workspace
 * changes, so at most one list is observed. Nothing from the list is cached: each getter reads it
 * afresh, and the single changed signal makes bindings ask again. The model itself owns only the
 * selected area, the ticked ids and the pending confirmations.
 */
#include "app/shell/IgnoreListSettingsModel.h"

#include "app/core/IgnoreList.h"
#include "app/shell/AppModel.h"
#include "app/shell/Workspace.h"

namespace kestrane::ui {

namespace {

// Passes the size along because a string view need not end in a null character.
QString text(std::string_view value) {
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

} // namespace

IgnoreListSettingsModel::IgnoreListSettingsModel(QObject* parent) : QObject(parent) {}

IgnoreListSettingsModel::~IgnoreListSettingsModel() {
    // The observer captures this, so it has to be removed before the model goes away while the
    // list lives on.
    follow(nullptr);
}

void IgnoreListSettingsModel::setAppModel(AppModel* model) {
    if (model == appModel_) return;
    if (appModel_ != nullptr) disconnect(appModel_, nullptr, this, nullptr);
    appModel_ = model;
    if (model != nullptr) {
        // The workspace is fetched when the signal arrives, so the lambda never holds on to an old
        // one.
        connect(model, &AppModel::workspaceChanged, this, [this] { follow(appModel_->workspace()); });
        connect(model, &AppModel::generationChanged, this, &IgnoreListSettingsModel::generationChanged);
    }
    follow(model != nullptr ? model->workspace() : nullptr);
    emit appModelChanged();
}

void IgnoreListSettingsModel::follow(Workspace* workspace) {
    // A workspace that is already gone took its list and our observation with it.
    if (observed_ != nullptr) observed_->ignoreList().stopObserving(token_);
    observed_ = workspace;
    // The token belongs to the list of observed_, so the two must change together, and only after
    // the old observation has been stopped.
    if (workspace != nullptr) token_ = workspace->ignoreList().observe([this] { emit changed(); });
    emit changed();
}

void IgnoreListSettingsModel::generationChanged() {
    // Drops what refers to the previous contents: both open confirmations and the ticks. The
    // selected area stays.
    confirmingReset_.reset();
    confirmingResetAll_.reset();
    chosen_.clear();
    emit changed();
}

bool IgnoreListSettingsModel::available() const {
    return appModel_ != nullptr && appModel_->workspace() != nullptr;
}

QVariantList IgnoreListSettingsModel::areas() const {
    QVariantList list;
    const Workspace* workspace = available() ? appModel_->workspace() : nullptr;
    for (const IgnoreArea area : IgnoreAreas::available()) {
        // Without a workspace the areas are still listed, each with a count of 0.
        const auto count = workspace != nullptr ? workspace->ignoreList().items(area).size() : 0;
        list.append(QVariantMap{{QStringLiteral("area"), text(toString(area))},
                                {QStringLiteral("title"), text(title(area))},
                                {QStringLiteral("count"), static_cast<int>(count)}});
    }
    return list;
}

QString IgnoreListSettingsModel::areaName() const {
    return text(toString(area_));
}

void IgnoreListSettingsModel::setAreaName(const QString& name) {
    const auto parsed = ignoreAreaFromString(name.toStdString());
    // Selecting the current area again returns here and so keeps the ticks.
    if (!parsed || *parsed == area_) return;
    area_ = *parsed;
    chosen_.clear();
    emit changed();
}

QVariantList IgnoreListSettingsModel::items() const {
    QVariantList list;
    if (!available()) return list;
    for (const IgnoredItem& item : appModel_->workspace()->ignoreList().items(area_)) {
        const std::string id = item.id();
        list.append(QVariantMap{{QStringLiteral("id"), QString::fromStdString(id)},
                                {QStringLiteral("name"), QString::fromStdString(item.name)},
                                {QStringLiteral("detail"), QString::fromStdString(item.detail)},
                                {QStringLiteral("key"), QString::fromStdString(item.key)},
                                {QStringLiteral("chosen"), chosen_.contains(id)}});
    }
    return list;
}

bool IgnoreListSettingsModel::canResetArea() const {
    return available() && !appModel_->workspace()->ignoreList().items(area_).empty();
}

bool IgnoreListSettingsModel::canResetAll() const {
    return available() && !appModel_->workspace()->ignoreList().items().empty();
}

void IgnoreListSettingsModel::setChosen(const QString& id, bool chosen) {
    const std::string key = id.toStdString();
    // insert and erase report whether the set really changed, so ticking an already ticked entry
    // emits nothing.
    const bool changedNow = chosen ? chosen_.insert(key).second : chosen_.erase(key) > 0;
    if (changedNow) emit changed();
}

void IgnoreListSettingsModel::putBack() {
    if (chosen_.empty() || !available()) return;
    // The ticks are taken out before the list is edited, so a notification from the list already
    // finds them empty. The clear() is needed because a moved-from set has no guaranteed contents.
    const auto ids = std::move(chosen_);
    chosen_.clear();
    appModel_->workspace()->ignoreList().putBack(ids);
    emit changed();
}

void IgnoreListSettingsModel::askReset() {
    if (!canResetArea()) return;
    // Remembers the list's address and the area at the time of asking, so selecting another area
    // while the alert is open does not redirect the reset.
    confirmingReset_ = IgnoreListReset{&appModel_->workspace()->ignoreList(), area_};
    emit changed();
}

void IgnoreListSettingsModel::askResetAll() {
    if (!canResetAll()) return;
    // No area stands for the whole list.
    confirmingResetAll_ = IgnoreListReset{&appModel_->workspace()->ignoreList(), std::nullopt};
    emit changed();
}

void IgnoreListSettingsModel::resetConfirmed(std::optional<IgnoreListReset>& pending) {
    if (!pending) return;
    // Copied first because pending refers to the member being cleared; a notification during the
    // reset then sees the confirmation as closed.
    const IgnoreListReset reset = *pending;
    pending.reset();
    // The very list the confirmation was opened for: a list of a newer workspace is not touched.
    if (available() && &appModel_->workspace()->ignoreList() == reset.list)
        appModel_->workspace()->ignoreList().reset(reset.area);
    // The ticks go even when the list was no longer the same and nothing was reset.
    chosen_.clear();
    emit changed();
}

void IgnoreListSettingsModel::confirmReset() {
    resetConfirmed(confirmingReset_);
}

void IgnoreListSettingsModel::confirmResetAll() {
    resetConfirmed(confirmingResetAll_);
}

void IgnoreListSettingsModel::dismissReset() {
    // After a confirmation nothing is pending any more, so a dismissal that follows it emits
    // nothing.
    if (!confirmingReset_ && !confirmingResetAll_) return;
    confirmingReset_.reset();
    confirmingResetAll_.reset();
    emit changed();
}

} // namespace kestrane::ui
