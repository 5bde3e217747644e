#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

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
    // A role the rows leave out, made from a row when a view first asks for it: for a value that
    // costs more to make for every row than for the few rows a view shows.
    struct MadeRole {
        QByteArray name;
        std::function<QVariant(const QVariantMap& row)> make;
    };

    RowList(QList<QByteArray> roles, QObject* parent = nullptr, QByteArray key = {},
            std::optional<MadeRole> made = std::nullopt);

    // Replaces the rows; nothing is told when they are equal to the shown ones.
    void reset(QList<QVariantMap> rows);
    const QList<QVariantMap>& rows() const { return rows_; }
    int count() const { return static_cast<int>(rows_.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    // Qt's role numbers for role names in this order, as every row list of the screens numbers them.
    static QHash<int, QByteArray> numbered(const QList<QByteArray>& roles);

signals:
    void countChanged();

private:
    QList<QByteArray> roles_;
    QString key_;
    QList<QVariantMap> rows_;
    std::optional<MadeRole> made_;
    // The made role's values by row, for the rows shown now.
    mutable QHash<int, QVariant> madeValues_;
};

} // namespace kestrane::ui
