#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace kestrane::ui {

// A list whose rows are made from what the owning model holds only when a view asks for them: a
// view shows a screenful of a long list, so the rest never costs a thing. The owner says when its
// rows were replaced (`reset`) or when some changed in place (`changed`). Values of the costly
// roles are kept for the rows a view asked for until those rows change.
class OnDemandRowList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A model owns its row lists.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    // The value of role `role` (an index into the roles) of row `row`.
    using Value = std::function<QVariant(int row, int role)>;

    OnDemandRowList(QList<QByteArray> roles, Value value, QList<QByteArray> keptRoles = {},
                    QObject* parent = nullptr);

    // The owner now has `count` new rows.
    void reset(int count);
    // The rows [first, last] now have other values (same count, same rows).
    void changed(int first, int last);
    int count() const { return count_; }
    // Every row with every role but the kept ones, made now: for checks, not for views.
    QList<QVariantMap> rows() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    QList<QByteArray> roles_;
    Value value_;
    QList<int> kept_;
    int count_ = 0;
    // The kept roles' values by row and role, for the rows shown.
    mutable QHash<quint64, QVariant> keptValues_;
};

} // namespace kestrane::ui
