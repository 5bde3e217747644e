// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls

// A menu as wide as its widest entry, so no entry is cut (the toolkit's menus stop at a fixed
// width). Its colours come from the app's control style. A submenu's title is shown as written.
Menu {
    id: menu

    width: {
        let widest = 160;
        for (let i = 0; i < menu.count; ++i) {
            const entry = menu.itemAt(i);
            if (entry && entry.visible)
                widest = Math.max(widest, entry.implicitWidth);
        }
        return widest + menu.leftPadding + menu.rightPadding + 12;
    }
    // The width of the check marks' column, 0 without a checkable entry: every entry's text then
    // starts after it.
    readonly property real markWidth: {
        let widest = 0;
        for (let i = 0; i < menu.count; ++i) {
            const entry = menu.itemAt(i);
            if (entry && entry.visible && entry.checkable && entry.indicator)
                widest = Math.max(widest, entry.indicator.width);
        }
        return widest;
    }

    padding: Metrics.space4
    delegate: PlainMenuItem {}

    background: Rectangle {
        implicitWidth: 160
        radius: Metrics.radius8
        color: menu.palette.window
        border.width: 1
        border.color: menu.palette.dark
    }
}
