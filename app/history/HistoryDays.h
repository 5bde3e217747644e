#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <vector>

namespace kestrane::ui {

// The history page's days, one row per run of entries of the same calendar day: its title and the
// entries shown under it (HistoryModel::entryRow). GUI thread only.
class HistoryDays : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The history model builds its days.")

public:
    struct Day {
        QString title;
        QVariantList entries;
        bool operator==(const Day&) const = default;
    };
    enum Role { titleRole = Qt::UserRole + 1, entriesRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<Day>& days() const { return days_; }
    // Resets the list only when the days differ from those shown.
    void setDays(std::vector<Day> days);

private:
    std::vector<Day> days_;
};

} // namespace kestrane::ui
