#pragma once

#include "engine/storage/CloudFile.h"

#include <QAbstractTableModel>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <vector>

namespace kestrane::ui {

// The rows of the iCloud release table: one per visible file, six columns (check box, name,
// folder, kind, last opened, size). The owning model hands in the rows and tells which are ticked.
class CloudFileTable : public QAbstractTableModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The iCloud release model owns its table.")

public:
    enum Role {
        PathRole = Qt::UserRole + 1,
        UrlRole,
        NameRole,
        FolderRole,
        FolderTipRole,
        SelectedRole,
    };

    // What a row shows that the table cannot know itself.
    struct Texts {
        std::function<QString(const std::filesystem::path& folder)> folder;
        std::function<QString(const std::filesystem::path& folder)> folderTip;
        std::function<bool(const std::filesystem::path& file)> isSelected;
    };

    explicit CloudFileTable(Texts texts, QObject* parent = nullptr);

    void setFiles(std::vector<CloudFile> files);
    const std::vector<CloudFile>& files() const { return files_; }
    // The ticks changed; the rows stay.
    void selectionChanged();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // "16. Dez. 2026"; "-" without a date.
    static QString dateText(const std::optional<ScanItem::Date>& date);

private:
    Texts texts_;
    std::vector<CloudFile> files_;
};

} // namespace kestrane::ui
