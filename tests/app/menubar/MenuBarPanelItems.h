#pragma once

#include <QQuickItem>
#include <QString>
#include <vector>

namespace kestrane::ui::menubartest {

// The item named `name` below `root`, a visible one first: the storage cards exist twice, one per
// column, and only one of them shows.
inline QQuickItem* panelItem(QQuickItem* root, const QString& name) {
    QQuickItem* first = nullptr;
    std::vector<QQuickItem*> open{root};
    while (!open.empty()) {
        QQuickItem* at = open.back();
        open.pop_back();
        if (at == nullptr) continue;
        if (at->objectName() == name) {
            if (at->isVisible()) return at;
            if (first == nullptr) first = at;
        }
        for (QQuickItem* child : at->childItems())
            open.push_back(child);
    }
    return first;
}

} // namespace kestrane::ui::menubartest
