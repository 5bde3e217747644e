/*
 * Shows rows that its owner has built in full, and chooses the gentlest update when they are
 * replaced: none, a data change or a full reset. One role may be computed from its row on first
 * request and cached until the rows change.
 */
#include "app/storage/RowList.h"

#include <algorithm>

namespace kestrane::ui {

RowList::RowList(QList<QByteArray> roles, QObject* parent, QByteArray key, std::optional<MadeRole> made)
    : QAbstractListModel(parent), roles_(std::move(roles)), key_(QString::fromLatin1(key)),
      made_(std::move(made)) {}

void RowList::reset(QList<QVariantMap> rows) {
    if (rows == rows_) return;
    // With a key role, old keys a, b and new keys a, b update in place; b, a or a, b, c cause a
    // reset. An empty new list never takes the in-place path, so index(0) below is valid.
    const bool sameKeys =
        !key_.isEmpty() && !rows.isEmpty() && rows.size() == rows_.size() &&
        std::equal(rows.begin(), rows.end(), rows_.begin(),
                   [this](const auto& a, const auto& b) { return a.value(key_) == b.value(key_); });
    // Cleared before either signal, since views may read again at once and would get values made
    // from the old rows.
    madeValues_.clear();
    if (sameKeys) {
        rows_ = std::move(rows);
        emit dataChanged(index(0), index(count() - 1));
        return;
    }
    // Taken before the move, while both sizes are still known.
    const bool counted = rows.size() != rows_.size();
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    if (counted) emit countChanged();
}

int RowList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant RowList::data(const QModelIndex& index, int role) const {
    const int at = role - Qt::UserRole - 1;
    if (!index.isValid() || index.row() >= count() || at < 0 || at >= roles_.size()) return {};
    // Checked before the row's map, so the made value wins over an entry of the same name.
    if (made_ && roles_[at] == made_->name) {
        auto value = madeValues_.constFind(index.row());
        if (value == madeValues_.constEnd())
            value = madeValues_.insert(index.row(), made_->make(rows_[index.row()]));
        return *value;
    }
    return rows_[index.row()].value(QString::fromLatin1(roles_[at]));
}

QHash<int, QByteArray> RowList::roleNames() const {
    return numbered(roles_);
}

QHash<int, QByteArray> RowList::numbered(const QList<QByteArray>& roles) {
    QHash<int, QByteArray> names;
    for (int at = 0; at < roles.size(); ++at)
        names.insert(Qt::UserRole + 1 + at, roles[at]);
    return names;
}

} // namespace kestrane::ui
