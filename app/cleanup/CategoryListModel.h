#pragma once

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

namespace kestrane::ui {

class CleanupModel;

// The categories of a clean-up model as rows for the screen's list, in the
// model's order. Rows are rebuilt after a scan or an ignore; a change of the
// selection only refreshes the figures.
class CategoryListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Each clean-up model owns its category list.")

public:
    enum Role {
        CategoryIdRole = Qt::UserRole + 1,
        TitleRole,
        DetailRole,
        ItemCountRole,
        TotalSizeRole,
        TotalSizeTextRole,
        RequiresAdminRole,
        IsBlockedRole,
        BlockedReasonRole,
        WarningRole,
        SelectedCountRole,
        // On when the category has items and all of them are selected.
        IsOnRole,
        // The line for the items the row does not show; empty when all are shown.
        HiddenTextRole,
    };

    explicit CategoryListModel(CleanupModel* model);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Called by the owning model around a change of its categories, and after a
    // change of its selection.
    void beginReset() { beginResetModel(); }
    void endReset() { endResetModel(); }
    void selectionChanged();

private:
    CleanupModel* model_;
};

} // namespace kestrane::ui
