#pragma once

#include <QString>
#include <chrono>

namespace kestrane::ui::historydates {

using Date = std::chrono::system_clock::time_point;

// Dates of the history page, written by ICU in the process's locale and time zone. GUI thread only:
// the formatters are made once and reused.

// Makes the formatters and loads the locale's data they need, once; any thread. That takes tens
// of milliseconds, which a worker spares the GUI thread. Its first call must end before the GUI
// thread writes its first date (the page's dates follow a load, which calls it first).
void prepare();

// The long date without time ("17. Dezember 2026"): day titles and the "Seit" line.
QString longDate(Date date);
// The short time of day without date ("14:05"): an entry's time.
QString shortTime(Date date);
// The abbreviated date with the short time ("17.12.2026, 14:05"): when an item was put back.
QString mediumDateShortTime(Date date);
// The start of the date's day in the current calendar and time zone.
Date startOfDay(Date date);

} // namespace kestrane::ui::historydates
