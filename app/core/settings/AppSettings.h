#pragma once

#include "app/core/settings/MotionSetting.h"
#include "app/core/settings/PreferenceStore.h"
#include "app/core/settings/ReminderInterval.h"
#include "engine/foundation/AppArea.h"
#include "platform/ObserverList.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrane {

// The user's preferences of the main app. Read once from the store at construction; every
// assignment is written through to the store at once, even when the value did not change.
// Main thread only.
class AppSettings {
public:
    enum class Property {
        motion,
        disabledVezodEdavAreas,
        disabledJunkCategories,
        warnsLowSpace,
        lowSpaceThreshold,
        warnsFullTrash,
        trashThreshold,
        warnsHeavyChrome,
        warnsFastShrink,
        remindsVezodEdav,
        reminderInterval,
        hidesAppleApps,
        searchesHomeFolders,
        notchIsland,
        notchIslandIntroShown,
    };

    // A junk category the user can switch off: a clean-up rule or a special finder.
    struct JunkCategory {
        std::string id;
        std::string title;
        bool operator==(const JunkCategory&) const = default;
    };

    using Clock = std::chrono::system_clock;
    using CapacityReader = std::function<std::optional<std::int64_t>()>;
    using CategoryList = std::function<std::vector<JunkCategory>()>;
    using Observer = std::function<void(Property)>;

    // `diskCapacity` is asked only when no usable low-space threshold is stored; `categories`
    // lists the junk categories (normally junkCategories()); `now` dates the start of a reminder period.
    AppSettings(PreferenceStore& store, CapacityReader diskCapacity, CategoryList categories,
                std::function<Clock::time_point()> now = Clock::now);

    PreferenceStore& store() const { return store_; }

    MotionSetting motion() const { return motion_; }
    const std::set<AppArea>& disabledVezodEdavAreas() const { return disabledVezodEdavAreas_; }
    const std::set<std::string>& disabledJunkCategories() const { return disabledJunkCategories_; }
    bool warnsLowSpace() const { return warnsLowSpace_; }
    std::int64_t lowSpaceThreshold() const { return lowSpaceThreshold_; }
    bool warnsFullTrash() const { return warnsFullTrash_; }
    std::int64_t trashThreshold() const { return trashThreshold_; }
    bool warnsHeavyChrome() const { return warnsHeavyChrome_; }
    bool warnsFastShrink() const { return warnsFastShrink_; }
    bool remindsVezodEdav() const { return remindsVezodEdav_; }
    ReminderInterval reminderInterval() const { return reminderInterval_; }
    bool hidesAppleApps() const { return hidesAppleApps_; }
    bool searchesHomeFolders() const { return searchesHomeFolders_; }
    std::optional<bool> notchIsland() const { return notchIsland_; }
    bool notchIslandIntroShown() const { return notchIslandIntroShown_; }

    void setMotion(MotionSetting value);
    void setDisabledVezodEdavAreas(std::set<AppArea> value);
    void setDisabledJunkCategories(std::set<std::string> value);
    void setWarnsLowSpace(bool value);
    void setLowSpaceThreshold(std::int64_t value);
    void setWarnsFullTrash(bool value);
    void setTrashThreshold(std::int64_t value);
    void setWarnsHeavyChrome(bool value);
    void setWarnsFastShrink(bool value);
    // Switching it on from off also starts a new reminder period ("VezodEdavRemindingSince").
    void setRemindsVezodEdav(bool value);
    void setReminderInterval(ReminderInterval value);
    void setHidesAppleApps(bool value);
    void setSearchesHomeFolders(bool value);
    // None removes the key: the notch island decides by itself.
    void setNotchIsland(std::optional<bool> value);
    void setNotchIslandIntroShown(bool value);

    // Told after a setting took a different value; an unchanged assignment tells no one.
    int observe(Observer observer);
    void stopObserving(int token);

    // The areas a Vezod Edav run covers now, in run order.
    std::vector<AppArea> vezodEdavAreas() const;
    // Whether at least one junk category is still switched on.
    bool scansAnyJunk() const;
    // The junk categories these settings judge by (the list given at construction), in its order.
    std::vector<JunkCategory> listedJunkCategories() const {
        return categories_ ? categories_() : std::vector<JunkCategory>();
    }

    // Clean-up rules in catalog order, then the special finders in registry order.
    static std::vector<JunkCategory> junkCategories();
    // Total capacity of the volume mounted at "/"; none when it cannot be read.
    static std::optional<std::int64_t> startupDiskCapacity();

    // A Boolean stored as a Boolean (or a number 0 or 1), or as a text "yes"/"true"/"1" or
    // "no"/"false"/"0" in any case.
    static std::optional<bool> choice(const std::optional<PreferenceValue>& stored);

private:
    void notify(Property property);

    PreferenceStore& store_;
    CategoryList categories_;
    std::function<Clock::time_point()> now_;
    ObserverList<Property> observers_;

    MotionSetting motion_ = MotionSetting::system;
    std::set<AppArea> disabledVezodEdavAreas_;
    std::set<std::string> disabledJunkCategories_;
    bool warnsLowSpace_ = true;
    std::int64_t lowSpaceThreshold_ = 0;
    bool warnsFullTrash_ = true;
    std::int64_t trashThreshold_ = 0;
    bool warnsHeavyChrome_ = true;
    bool warnsFastShrink_ = true;
    bool remindsVezodEdav_ = true;
    ReminderInterval reminderInterval_ = ReminderInterval::weekly;
    bool hidesAppleApps_ = false;
    bool searchesHomeFolders_ = false;
    std::optional<bool> notchIsland_;
    bool notchIslandIntroShown_ = false;
};

} // namespace kestrane
