/*
 * Tests for NaN before clamping, which would let it through; 200 offered at 1.7 gives 200.
 */
#include "app/kit/ProportionFill.h"

#include <algorithm>
#include <cmath>

namespace kestrane::ui {

double ProportionFill::width(double offered, double fraction, double minimumWidth) {
    const double share = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    return std::max(offered * share, minimumWidth);
}

} // namespace kestrane::ui
