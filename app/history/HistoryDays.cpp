/*
 * Gives QML the history's days as a flat list: setDays() swaps the whole vector inside a model
 * reset, and data() answers with a row's title or entries by role.
 */
#include "app/history/HistoryDays.h"

namespace kestrane::ui {

int HistoryDays::rowCount(const QModelIndex& parent) const {
    // Rows have no children, so a valid parent has none to count.
    return parent.isValid() ? 0 : static_cast<int>(days_.size());
}

QVariant HistoryDays::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const Day& day = days_[static_cast<std::size_t>(index.row())];
    if (role == titleRole) return day.title;
    if (role == entriesRole) return day.entries;
    return {};
}

QHash<int, QByteArray> HistoryDays::roleNames() const {
    return {{titleRole, "title"}, {entriesRole, "entries"}};
}

void HistoryDays::setDays(std::vector<Day> days) {
    if (days == days_) return;
    beginResetModel();
    days_ = std::move(days);
    endResetModel();
}

} // namespace kestrane::ui
