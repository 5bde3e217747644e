#pragma once

#include "app/core/settings/ReminderInterval.h"

#include <chrono>
#include <string>

namespace kestrane {

// The date one interval after `after`, counted in calendar days or months of the Gregorian
// calendar in `timeZone` (an IANA name; empty means the system's zone), so a reminder keeps its
// time of day across daylight-saving changes and a month after 31 January is the last of February.
// When the calendar cannot work it out, seven days of seconds later.
std::chrono::system_clock::time_point nextReminder(ReminderInterval interval,
                                                   std::chrono::system_clock::time_point after,
                                                   const std::string& timeZone = {});

} // namespace kestrane
