#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <set>

namespace kestrane::ui {

// The command actions of one screen model that are running right now, so that the same command
// is not started twice while it runs. An id is present exactly between its begin() and end().
// GUI thread only.
class CommandRuns : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A screen model owns its command runs.")
    // The running ids, sorted.
    Q_PROPERTY(QStringList ids READ idList NOTIFY idsChanged)

public:
    explicit CommandRuns(QObject* parent = nullptr) : QObject(parent) {}

    const std::set<QString>& ids() const { return ids_; }
    // Notifies only when the set differs.
    void setIds(std::set<QString> ids);

    // Adds `id`; true when it was not running yet. Notifies on every call.
    Q_INVOKABLE bool begin(const QString& id);
    // Removes `id` (nothing changes when it is absent). Notifies on every call.
    Q_INVOKABLE void end(const QString& id);
    Q_INVOKABLE bool isRunning(const QString& id) const { return ids_.contains(id); }

    QStringList idList() const { return QStringList(ids_.begin(), ids_.end()); }

signals:
    void idsChanged();

private:
    std::set<QString> ids_;
};

} // namespace kestrane::ui
