#pragma once

#include "engine/storage/DiskEntry.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>
#include <cstdint>
#include <vector>

namespace kestrane::ui {

// The rows of the folder browser: the entries of the shown folder in the index's order, each with
// its share of the folder's size.
class DiskEntryList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Zidiv Ired model owns its rows.")

public:
    enum Role {
        UrlRole = Qt::UserRole + 1,
        NameRole,
        SizeRole,
        SizeTextRole,
        IsDirectoryRole,
        IsCloneRole,
        IsHardLinkRole,
        IsLeftOutRole,
        IsLowerBoundRole,
        IsOtherVolumeRole,
        IsUnreadableRole,
        CanOpenRole,
        // The size over the folder's size (over 1 below 2 bytes); the bar clamps it.
        FractionRole,
        // The icon source for the row (image provider "fileicon").
        IconRole,
    };

    using QAbstractListModel::QAbstractListModel;

    const std::vector<DiskEntry>& entries() const { return entries_; }
    // Replaces the rows; `reference` is the shown folder's size.
    void reset(std::vector<DiskEntry> entries, std::int64_t reference);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    std::vector<DiskEntry> entries_;
    std::int64_t reference_ = 1;
};

} // namespace kestrane::ui
