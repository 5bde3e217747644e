/*
 * Builds the island's two colour lists, whose order is fixed because QML may pick a colour by its
 * index.
 */
#include "app/notch/IslandPalette.h"

#include "app/kit/Palette.h"

namespace kestrane::ui {

QVariantList IslandPalette::scan() {
    return {Palette::cyanColor(), Palette::violetColor(), Palette::magentaColor()};
}

QList<QColor> IslandPalette::sparks() {
    return {Palette::cyanColor(), Palette::softVioletColor(), Palette::magentaColor(), Palette::okColor(),
            QColor(Qt::white)};
}

} // namespace kestrane::ui
