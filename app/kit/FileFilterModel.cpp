/*
 * Exposes a FileFilter to the views as editable properties and option lists. Each setter changes a
 * copy of the filter and hands it to setFilter(), the one place that compares, stores and signals.
 * Ages and kinds cross to the views as names, which are parsed back on the way in.
 */
#include "app/kit/FileFilterModel.h"

#include "engine/foundation/ByteCount.h"

#include <QVariantMap>

namespace kestrane::ui {

FileFilterModel::FileFilterModel(QObject* parent) : QObject(parent) {
    // A fresh FileFilter has no kinds and would hide every file, so the model starts with all of
    // them.
    filter_.kinds.insert(FileKinds::allCases.begin(), FileKinds::allCases.end());
}

void FileFilterModel::setFilter(const FileFilter& filter) {
    // Stops an unchanged value from signalling, which spares the owner a recomputation and keeps a
    // two-way binding from going round in circles.
    if (filter == filter_) return;
    filter_ = filter;
    emit filterChanged();
}

void FileFilterModel::setMinimumSize(qint64 size) {
    // The edit needs a copy: changed in place, `filter_` would equal the argument in setFilter()
    // and no signal would go out.
    FileFilter changed = filter_;
    changed.minimumSize = size;
    setFilter(changed);
}

QString FileFilterModel::age() const {
    return QString::fromUtf8(FileFilter::toString(filter_.age));
}

void FileFilterModel::setAge(const QString& age) {
    const auto parsed = FileFilter::ageFromString(age.toStdString());
    if (!parsed) return;
    FileFilter changed = filter_;
    changed.age = *parsed;
    setFilter(changed);
}

void FileFilterModel::setOnlySelected(bool only) {
    FileFilter changed = filter_;
    changed.onlySelected = only;
    setFilter(changed);
}

QStringList FileFilterModel::kinds() const {
    QStringList names;
    // Walks `allCases` rather than the set, so the order follows that list and not the set's own
    // sorting.
    for (FileKind kind : FileKinds::allCases)
        if (filter_.kinds.contains(kind)) names.append(QString::fromUtf8(FileKinds::toString(kind)));
    return names;
}

bool FileFilterModel::includesKind(const QString& kind) const {
    const auto parsed = FileKinds::fromString(kind.toStdString());
    // An unknown name counts as not included.
    return parsed && filter_.kinds.contains(*parsed);
}

void FileFilterModel::setKind(const QString& kind, bool included) {
    const auto parsed = FileKinds::fromString(kind.toStdString());
    if (!parsed) return;
    FileFilter changed = filter_;
    // Inserting a kind already there or erasing an absent one leaves the copy equal, so
    // setFilter() stays silent.
    if (included)
        changed.kinds.insert(*parsed);
    else
        changed.kinds.erase(*parsed);
    setFilter(changed);
}

void FileFilterModel::setSizeOptions(const QVariantList& sizes) {
    if (sizes == sizeOptions_) return;
    sizeOptions_ = sizes;
    emit sizeOptionsChanged();
}

QVariantList FileFilterModel::ageOptions() const {
    QVariantList options;
    for (FileFilter::Age age : FileFilter::allAges)
        options.append(QVariantMap{{QStringLiteral("value"), QString::fromUtf8(FileFilter::toString(age))},
                                   {QStringLiteral("title"), tr(FileFilter::title(age).c_str())}});
    return options;
}

QVariantList FileFilterModel::kindOptions() const {
    QVariantList options;
    for (FileKind kind : FileKinds::allCases)
        options.append(QVariantMap{{QStringLiteral("value"), QString::fromUtf8(FileKinds::toString(kind))},
                                   {QStringLiteral("title"), tr(FileKinds::title(kind).c_str())}});
    return options;
}

QString FileFilterModel::sizeTitle(qint64 size) const {
    if (size == 0) return tr("Beliebig");
    return QString::fromStdString(formattedBytes(size));
}

} // namespace kestrane::ui
