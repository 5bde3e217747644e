/*
 * Connects each source to its live reading. The constructor only stores the functions; a reading
 * happens when a provider calls one, so a long-lived instance still delivers current values.
 */
#include "widgets/providers/WidgetServices.h"

#include "shared/widgets/WidgetSummary.h"

namespace kestrane::widgets {

WidgetServices::WidgetServices()
    : folder([] { return WidgetSummary::liveFolder(); }), startupVolume([] { return Mounts::space("/"); }),
      bootTime([] { return SystemReadings().bootTime(); }),
      memoryPressure([] { return SystemReadings().memoryPressure(); }),
      swap([] { return SystemReadings().swap(); }), battery([] { return SystemReadings().battery(); }),
      holderRuns([](const KeepAwakeSnapshot::Holder& holder) { return holder.isRunning(); }) {}

} // namespace kestrane::widgets
