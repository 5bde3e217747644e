/*
 * Serves list rows by calling the owner's value function when a view asks, and caches the results
 * for selected roles. The cache is filled in data() and emptied by reset() and changed(), so the
 * owner must call one of these whenever its data changes or views keep seeing old values.
 */
#include "app/storage/OnDemandRowList.h"

#include "app/storage/RowList.h"

namespace kestrane::ui {

namespace {

// Packs the row into the upper 32 bits and the role into the lower: row 2, role 1 gives
// 0x200000001. Going through quint32 keeps a sign from spreading into the other half.
quint64 keyOf(int row, int role) {
    return (static_cast<quint64>(static_cast<quint32>(row)) << 32) | static_cast<quint32>(role);
}

} // namespace

OnDemandRowList::OnDemandRowList(QList<QByteArray> roles, Value value, QList<QByteArray> keptRoles,
                                 QObject* parent)
    : QAbstractListModel(parent), roles_(std::move(roles)), value_(std::move(value)) {
    // Kept names that are not among the roles are skipped.
    for (const QByteArray& name : keptRoles)
        if (const auto at = roles_.indexOf(name); at >= 0) kept_.append(static_cast<int>(at));
}

void OnDemandRowList::reset(int count) {
    const bool counted = count != count_;
    beginResetModel();
    count_ = count;
    // Must happen before endResetModel(), after which views read the new rows.
    keptValues_.clear();
    endResetModel();
    if (counted) emit countChanged();
}

void OnDemandRowList::changed(int first, int last) {
    // An empty or out-of-range span is ignored whole, not clipped: with 5 rows, 3 to 5 does
    // nothing.
    if (first > last || first < 0 || last >= count_) return;
    if (!keptValues_.isEmpty()) {
        if (last - first + 1 == count_)
            keptValues_.clear();
        else
            keptValues_.removeIf([&](const auto& each) {
                // Undoes keyOf(): the upper half is the row.
                const int row = static_cast<int>(each.key() >> 32);
                return row >= first && row <= last;
            });
    }
    emit dataChanged(index(first), index(last));
}

QList<QVariantMap> OnDemandRowList::rows() const {
    QList<QVariantMap> out;
    out.reserve(count_);
    for (int row = 0; row < count_; ++row) {
        QVariantMap values;
        for (int role = 0; role < roles_.size(); ++role)
            if (!kept_.contains(role)) values.insert(QString::fromLatin1(roles_[role]), value_(row, role));
        out.append(std::move(values));
    }
    return out;
}

int OnDemandRowList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count_;
}

QVariant OnDemandRowList::data(const QModelIndex& index, int role) const {
    const int at = role - Qt::UserRole - 1;
    // The first role is Qt::UserRole + 1, so it maps to index 0; built-in roles come out negative
    // and give an empty value.
    if (!index.isValid() || index.row() >= count_ || at < 0 || at >= roles_.size()) return {};
    if (!kept_.contains(at)) return value_(index.row(), at);
    const quint64 key = keyOf(index.row(), at);
    auto value = keptValues_.constFind(key);
    if (value == keptValues_.constEnd()) value = keptValues_.insert(key, value_(index.row(), at));
    return *value;
}

QHash<int, QByteArray> OnDemandRowList::roleNames() const {
    return RowList::numbered(roles_);
}

} // namespace kestrane::ui
