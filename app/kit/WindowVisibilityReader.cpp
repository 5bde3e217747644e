/*
 * Passes the item's current window to the probe and the probe's reports on as its own signal.
 */
#include "app/kit/WindowVisibilityReader.h"

#include <QQuickWindow>

namespace kestrane::ui {

WindowVisibilityReader::WindowVisibilityReader(QQuickItem* parent) : QQuickItem(parent) {
    connect(&probe_, &WindowVisibilityProbe::changed, this, &WindowVisibilityReader::changed);
    // The base constructor cannot reach this class's itemChange(), so a window taken over from
    // `parent` is handed on here.
    probe_.setWindow(window());
}

void WindowVisibilityReader::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange) probe_.setWindow(value.window);
}

} // namespace kestrane::ui
