/*
 * Wraps each headline colour in a QVariant, keeping gradient order, for the list property.
 */
#include "app/kit/Palette.h"

namespace kestrane::ui {

QVariantList Palette::headlineStops() const {
    QVariantList stops;
    for (const QColor& colour : headlineColors())
        stops.append(QVariant::fromValue(colour));
    return stops;
}

} // namespace kestrane::ui
