/*
 * Serves disk entries as rows to a QML view. A reset swaps the entries and the reference size
 * together, and data then answers each role from the stored entry, working out texts, URLs and
 * shares on demand. The role enum, the switch in data and the table in roleNames describe the same
 * roles, so a new role needs a place in all three.
 */
#include "app/storage/DiskEntryList.h"

#include "app/kit/FileIcons.h"
#include "engine/foundation/ByteCount.h"

#include <QString>
#include <QUrl>

namespace kestrane::ui {

void DiskEntryList::reset(std::vector<DiskEntry> entries, std::int64_t reference) {
    beginResetModel();
    entries_ = std::move(entries);
    // Keeps the divisor of FractionRole at 1 or more: a size of 0 or below becomes 1, so an empty
    // entry in an empty folder gives 0 / 1 = 0 instead of zero divided by zero.
    reference_ = reference >= 2 ? reference : 1;
    endResetModel();
}

int DiskEntryList::rowCount(const QModelIndex& parent) const {
    // The list is flat, so a valid parent, which is a row, has no children of its own.
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant DiskEntryList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const DiskEntry& entry = entries_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case UrlRole:
        return QUrl::fromLocalFile(QString::fromStdString(entry.url.string()));
    case NameRole:
        return QString::fromStdString(entry.url.filename().string());
    case SizeRole:
        return QVariant::fromValue<qint64>(entry.size);
    case SizeTextRole:
        return QString::fromStdString(formattedBytes(entry.size));
    case IsDirectoryRole:
        return entry.isDirectory;
    case IsCloneRole:
        return entry.isClone;
    case IsHardLinkRole:
        return entry.isHardLink;
    case IsLeftOutRole:
        return entry.isLeftOut;
    case IsLowerBoundRole:
        return entry.isLowerBound;
    case IsOtherVolumeRole:
        return entry.isOtherVolume;
    case IsUnreadableRole:
        return entry.isUnreadable;
    case CanOpenRole:
        return entry.canOpen();
    case FractionRole:
        // Both sides become double first, as integer division would drop the fraction: 300 of 1200
        // gives 0.25, not 0.
        return static_cast<double>(entry.size) / static_cast<double>(reference_);
    case IconRole:
        // A left-out folder is never asked about: it gets the generic folder icon.
        return FileIcons::source(entry.url, entry.isDirectory, entry.isLeftOut);
    default:
        return {};
    }
}

QHash<int, QByteArray> DiskEntryList::roleNames() const {
    return {{UrlRole, "url"},
            {NameRole, "name"},
            {SizeRole, "size"},
            {SizeTextRole, "sizeText"},
            {IsDirectoryRole, "isDirectory"},
            {IsCloneRole, "isClone"},
            {IsHardLinkRole, "isHardLink"},
            {IsLeftOutRole, "isLeftOut"},
            {IsLowerBoundRole, "isLowerBound"},
            {IsOtherVolumeRole, "isOtherVolume"},
            {IsUnreadableRole, "isUnreadable"},
            {CanOpenRole, "canOpen"},
            {FractionRole, "fraction"},
            {IconRole, "icon"}};
}

} // namespace kestrane::ui
