#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace kestrane::ui {

// A list of small rows for a view, each a map from a role name to its value. The owning model
// builds the rows; the list only shows them. Used for the derived lists of the storage screens
// (changes, System Data parts, groups of copies). With a key role, new rows with the same keys in
// the same order only update the shown ones, so their views (and what those loaded) stay.
class RowList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A model owns its row lists.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    RowList(QList<QByteArray> roles, QObject* parent = nullptr, QByteArray key = {});

    // Replaces the rows; nothing is told when they are equal to the shown ones.
    void reset(QList<QVariantMap> rows);
    const QList<QVariantMap>& rows() const { return rows_; }
    int count() const { return static_cast<int>(rows_.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    QList<QByteArray> roles_;
    QString key_;
    QList<QVariantMap> rows_;
};

} // namespace kestrane::ui
