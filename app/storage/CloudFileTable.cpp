/*
 * Presents a list of cloud files to Qt views as a flat table, through named roles for QML
 * delegates and through display text per column. setFiles replaces the rows as a whole. Ticks and
 * folder texts live outside and are fetched through the callbacks in texts_ on each read, so after
 * a tick change selectionChanged only has to make the views read again.
 */
#include "app/storage/CloudFileTable.h"

#include "app/kit/LocaleDates.h"
#include "engine/foundation/ByteCount.h"

#include <QDateTime>
#include <QLocale>
#include <QUrl>

namespace kestrane::ui {

CloudFileTable::CloudFileTable(Texts texts, QObject* parent)
    : QAbstractTableModel(parent), texts_(std::move(texts)) {}

void CloudFileTable::setFiles(std::vector<CloudFile> files) {
    // The reset brackets the swap because row indexes taken before it may point past the new end.
    beginResetModel();
    files_ = std::move(files);
    endResetModel();
}

void CloudFileTable::selectionChanged() {
    // Without rows the last index would be row -1. With three rows the range runs from (0, 0) to
    // (2, 5).
    if (files_.empty()) return;
    emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {SelectedRole});
}

int CloudFileTable::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells of a table have no children.
    return parent.isValid() ? 0 : static_cast<int>(files_.size());
}

int CloudFileTable::columnCount(const QModelIndex& parent) const {
    // Column 0 is the check box and has no text; data and headerData number the other five from 1,
    // so all three change together.
    return parent.isValid() ? 0 : 6;
}

QString CloudFileTable::dateText(const std::optional<ScanItem::Date>& date) {
    if (!date) return QStringLiteral("-");
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(date->time_since_epoch()).count();
    // The date is taken in local time: 23:30 UTC on the 15th shows as the 16th in Germany.
    const QDate day = QDateTime::fromSecsSinceEpoch(seconds).date();
    return LocaleDates::day(day, QLocale(QLocale::German, QLocale::Germany));
}

QVariant CloudFileTable::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const CloudFile& file = files_[static_cast<std::size_t>(index.row())];
    const std::filesystem::path& url = file.item.url();
    // The custom roles ignore the column, so a delegate in any column can read them.
    switch (role) {
    case PathRole:
        return QString::fromStdString(url.string());
    case UrlRole:
        return QUrl::fromLocalFile(QString::fromStdString(url.string()));
    case NameRole:
        return QString::fromStdString(url.filename().string());
    case FolderRole:
        return texts_.folder(url.parent_path());
    case FolderTipRole:
        return texts_.folderTip(url.parent_path());
    case SelectedRole:
        return texts_.isSelected(url);
    case Qt::DisplayRole:
        switch (index.column()) {
        case 1:
            return QString::fromStdString(url.filename().string());
        case 2:
            return texts_.folder(url.parent_path());
        case 3:
            return tr(FileKinds::singularTitle(file.kind).c_str());
        case 4:
            return dateText(file.lastOpened);
        case 5:
            return QString::fromStdString(formattedBytes(file.item.size()));
        default:
            return QString();
        }
    default:
        return {};
    }
}

QVariant CloudFileTable::headerData(int section, Qt::Orientation orientation, int role) const {
    // Row headers stay blank, where Qt's default would number them.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case 1:
        return tr("Name");
    case 2:
        return tr("Ordner");
    case 3:
        return tr("Art");
    case 4:
        return tr("Zuletzt geöffnet");
    case 5:
        return tr("Größe");
    default:
        return QString();
    }
}

QHash<int, QByteArray> CloudFileTable::roleNames() const {
    // Starting from the base names keeps "display" available to delegates.
    QHash<int, QByteArray> names = QAbstractTableModel::roleNames();
    names.insert(PathRole, "path");
    names.insert(UrlRole, "url");
    names.insert(NameRole, "name");
    names.insert(FolderRole, "folder");
    names.insert(FolderTipRole, "folderTip");
    names.insert(SelectedRole, "selected");
    return names;
}

} // namespace kestrane::ui
