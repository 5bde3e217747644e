/*
 * Keeps the running command ids in one set and signals idsChanged when it is altered.
 */
#include "app/kit/CommandRuns.h"

#include <utility>

namespace kestrane::ui {

void CommandRuns::setIds(std::set<QString> ids) {
    if (ids == ids_) return;
    ids_ = std::move(ids);
    emit idsChanged();
}

bool CommandRuns::begin(const QString& id) {
    // False means the id was already present, so the command is still running.
    const bool inserted = ids_.insert(id).second;
    emit idsChanged();
    return inserted;
}

void CommandRuns::end(const QString& id) {
    ids_.erase(id);
    emit idsChanged();
}

} // namespace kestrane::ui
