#pragma once

#include "app/kit/FileFilter.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kestrane::ui {

// A list owner's FileFilter as the filter bar edits it: every control writes straight through,
// and the owner recomputes its visible files on filterChanged.
class FileFilterModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qint64 minimumSize READ minimumSize WRITE setMinimumSize NOTIFY filterChanged)
    // The age case by name ("any", "lastWeek", …).
    Q_PROPERTY(QString age READ age WRITE setAge NOTIFY filterChanged)
    Q_PROPERTY(bool onlySelected READ onlySelected WRITE setOnlySelected NOTIFY filterChanged)
    // The kinds that pass, by name, in display order.
    Q_PROPERTY(QStringList kinds READ kinds NOTIFY filterChanged)
    // The byte sizes offered for the minimum, in display order (0: no minimum).
    Q_PROPERTY(QVariantList sizeOptions READ sizeOptions WRITE setSizeOptions NOTIFY sizeOptionsChanged)
    // {value, title} per age case and per kind, in display order.
    Q_PROPERTY(QVariantList ageOptions READ ageOptions CONSTANT)
    Q_PROPERTY(QVariantList kindOptions READ kindOptions CONSTANT)

public:
    explicit FileFilterModel(QObject* parent = nullptr);

    const FileFilter& filter() const { return filter_; }
    void setFilter(const FileFilter& filter);

    qint64 minimumSize() const { return filter_.minimumSize; }
    void setMinimumSize(qint64 size);
    QString age() const;
    // A name that is no case changes nothing.
    void setAge(const QString& age);
    bool onlySelected() const { return filter_.onlySelected; }
    void setOnlySelected(bool only);
    QStringList kinds() const;
    Q_INVOKABLE bool includesKind(const QString& kind) const;
    Q_INVOKABLE void setKind(const QString& kind, bool included);

    QVariantList sizeOptions() const { return sizeOptions_; }
    void setSizeOptions(const QVariantList& sizes);
    QVariantList ageOptions() const;
    QVariantList kindOptions() const;

    // "Beliebig" for 0, otherwise the size as the app writes byte counts.
    Q_INVOKABLE QString sizeTitle(qint64 size) const;

signals:
    void filterChanged();
    void sizeOptionsChanged();

private:
    FileFilter filter_;
    QVariantList sizeOptions_;
};

} // namespace kestrane::ui
