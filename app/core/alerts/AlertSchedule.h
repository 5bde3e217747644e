#pragma once

#include "app/core/alerts/AlertReadings.h"
#include "app/core/alerts/AlertSettings.h"
#include "app/core/alerts/DueAlert.h"
#include "app/core/settings/PreferenceStore.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

class AppSettings;

// Decides which alerts are due from one set of readings and the user's settings, and remembers
// what it already said: an alert fires once when its condition starts and again only after the
// condition has ended and come back. Used on one thread.
class AlertSchedule {
public:
    using Date = std::chrono::system_clock::time_point;
    using SettingsSource = std::function<AlertSettings()>;

    static constexpr std::string_view lowSpaceSentKey = "LowSpaceAlertSent";
    static constexpr std::string_view trashSentKey = "TrashSizeAlertSent";
    static constexpr std::string_view heavyChromeSentKey = "HeavyChromeAlertSent";
    static constexpr std::string_view fastShrinkSentKey = "FastShrinkAlertSent";
    static constexpr std::string_view remindingSinceKey = "VezodEdavRemindingSince";
    static constexpr std::string_view lastReminderKey = "VezodEdavLastReminder";
    static constexpr std::string_view lastRunKey = "VezodEdavLastRun";

    static constexpr std::int64_t fastShrinkClearsBelow = 10'000'000'000;
    static constexpr std::int64_t fastShrinkFiresFrom = 20'000'000'000;

    // `settings` is asked afresh at every evaluation, so a change while the permission question
    // is open counts; the flags and dates live in `store`. `timeZone` names the calendar's zone for
    // the reminder (empty: the system's).
    AlertSchedule(SettingsSource settings, PreferenceStore& store, std::string timeZone = {});
    // Over the app's settings and their store.
    explicit AlertSchedule(const AppSettings& settings, std::string timeZone = {});

    // The last Vezod Edav run, when one is recorded as a date.
    std::optional<Date> lastVezodEdav() const;

    // The alerts due now, in the order low space, Trash, Chrome, fast shrinking, reminder. Clears
    // the flags of conditions that ended and may start the reminder period; never sets a flag.
    std::vector<DueAlert> pending(const AlertReadings& readings);

    // Asks `mayPost` only when something is pending, then hands each alert that is due both before
    // and after that question to `post`, in order. An alert counts as sent only when `post`
    // answers that the notification server accepted it; one that was not accepted stays due for
    // the next evaluation. Returns the alerts that were sent.
    std::vector<DueAlert> due(const AlertReadings& readings, const std::function<bool()>& mayPost,
                              const std::function<bool(const DueAlert&)>& post);

private:
    bool flagSet(std::string_view key) const;
    std::optional<Date> storedDate(std::string_view key) const;
    void setFlag(std::string_view key, bool sent);
    void setDate(std::string_view key, Date date);
    void markSent(const DueAlert& alert, Date now);

    SettingsSource settings_;
    PreferenceStore& store_;
    std::string timeZone_;
};

} // namespace kestrane
