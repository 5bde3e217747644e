/*
 * Presents the owning model's categories as flat list rows without keeping a copy: each read goes
 * through model_ to the current category vector and selection set. Replacing that vector therefore
 * has to happen between beginReset and endReset. A changed selection leaves the rows alone and
 * needs only selectionChanged, which announces the roles computed from it.
 */
#include "app/cleanup/CategoryListModel.h"

#include "app/cleanup/CleanupModel.h"
#include "engine/foundation/ByteCount.h"

namespace kestrane::ui {

// The owning model is also the QObject parent, so Qt deletes this list together with it.
CategoryListModel::CategoryListModel(CleanupModel* model) : QAbstractListModel(model), model_(model) {}

int CategoryListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is itself a row, and rows of a flat list have no children.
    if (parent.isValid()) return 0;
    return static_cast<int>(model_->categories().size());
}

QVariant CategoryListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const ScanCategory& category = model_->categories()[static_cast<std::size_t>(index.row())];
    // Counted afresh on each read, because the selection is one set of paths shared by the whole
    // model, not a flag on the items.
    const auto selectedCount = [&] {
        int count = 0;
        for (const auto& item : category.items)
            if (model_->selected().count(item.url())) ++count;
        return count;
    };
    switch (role) {
    case CategoryIdRole:
        return QString::fromStdString(category.id());
    case TitleRole:
        return QString::fromStdString(category.title());
    case DetailRole:
        return QString::fromStdString(category.detail());
    case ItemCountRole:
        return static_cast<int>(category.items.size());
    case TotalSizeRole:
        return QVariant::fromValue<qint64>(category.totalSize());
    case TotalSizeTextRole:
        return QString::fromStdString(formattedBytes(category.totalSize()));
    case RequiresAdminRole:
        return category.requiresAdmin();
    case IsBlockedRole:
        return category.blockedReason().has_value();
    case BlockedReasonRole:
        return QString::fromStdString(category.blockedReason().value_or(std::string()));
    case WarningRole:
        return QString::fromStdString(category.warning().value_or(std::string()));
    case SelectedCountRole:
        return selectedCount();
    case IsOnRole:
        // Without the empty check, a blocked category that has no items would compare 0 with 0 and
        // show as on.
        return !category.items.empty() && selectedCount() == static_cast<int>(category.items.size());
    case HiddenTextRole:
        return model_->hiddenText(category).value_or(QString());
    default:
        return {};
    }
}

QHash<int, QByteArray> CategoryListModel::roleNames() const {
    return {
        {CategoryIdRole, "categoryId"},
        {TitleRole, "title"},
        {DetailRole, "detail"},
        {ItemCountRole, "itemCount"},
        {TotalSizeRole, "totalSize"},
        {TotalSizeTextRole, "totalSizeText"},
        {RequiresAdminRole, "requiresAdmin"},
        {IsBlockedRole, "isBlocked"},
        {BlockedReasonRole, "blockedReason"},
        {WarningRole, "warning"},
        {SelectedCountRole, "selectedCount"},
        {IsOnRole, "isOn"},
        {HiddenTextRole, "hiddenText"},
    };
}

void CategoryListModel::selectionChanged() {
    // With no rows, index(rowCount() - 1) would be index(-1), an invalid end for the range.
    if (rowCount() == 0) return;
    // The hidden line belongs here because it also tells how many of the hidden items are
    // selected.
    emit dataChanged(index(0), index(rowCount() - 1), {SelectedCountRole, IsOnRole, HiddenTextRole});
}

} // namespace kestrane::ui
