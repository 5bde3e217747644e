#include "app/storage/RowList.h"

namespace kestrane::ui {

RowList::RowList(QList<QByteArray> roles, QObject* parent)
    : QAbstractListModel(parent), roles_(std::move(roles)) {}

void RowList::reset(QList<QVariantMap> rows) {
    if (rows == rows_) return;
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
    return rows_[index.row()].value(QString::fromLatin1(roles_[at]));
}

QHash<int, QByteArray> RowList::roleNames() const {
    QHash<int, QByteArray> names;
    for (int at = 0; at < roles_.size(); ++at)
        names.insert(Qt::UserRole + 1 + at, roles_[at]);
    return names;
}

} // namespace kestrane::ui
