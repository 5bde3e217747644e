/*
 * Keeps the main app's settings in memory as a typed copy of what the preference store holds. The
 * constructor fills the fields, with a default wherever a value is missing or unusable, and writes
 * nothing back. After that each setter compares, updates its field, writes the key and, when the
 * value differs, tells the observers. The areas of a run are worked out on each call from the
 * disabled areas, the disabled categories and the category list given at construction.
 */
#include "app/core/settings/AppSettings.h"

#include "app/core/settings/AlertThresholds.h"
#include "app/core/settings/StoredBoolean.h"
#include "engine/foundation/UnicodeText.h"
#include "platform/Mounts.h"

#include <algorithm>
#include <cmath>

namespace kestrane {
namespace {

constexpr const char* motionKey = "ReduceMotion";
constexpr const char* disabledAreasKey = "VezodEdavDisabledAreas";
constexpr const char* disabledCategoriesKey = "JunkDisabledCategories";
constexpr const char* warnsLowSpaceKey = "LowSpaceAlertEnabled";
constexpr const char* lowSpaceThresholdKey = "LowSpaceThreshold";
constexpr const char* warnsFullTrashKey = "TrashSizeAlertEnabled";
constexpr const char* trashThresholdKey = "TrashSizeThreshold";
constexpr const char* warnsHeavyChromeKey = "HeavyChromeAlertEnabled";
constexpr const char* warnsFastShrinkKey = "FastShrinkAlertEnabled";
constexpr const char* remindsKey = "VezodEdavReminderEnabled";
constexpr const char* reminderIntervalKey = "VezodEdavReminderInterval";
constexpr const char* remindingSinceKey = "VezodEdavRemindingSince";
constexpr const char* hidesAppleAppsKey = "IgnoresSystemApplications";
constexpr const char* searchesHomeFoldersKey = "UninstallerSearchesHomeFolders";
constexpr const char* notchIslandKey = "NotchIsland";
constexpr const char* notchIslandIntroShownKey = "NotchIslandIntroShown";

// A number, its fraction dropped; texts of digits and numbers beyond 64 bits are no number.
std::optional<std::int64_t> storedInteger(const PreferenceStore& store, const char* key) {
    const auto value = store.object(key);
    if (!value) return std::nullopt;
    if (const auto integer = value->integer()) return integer;
    if (const auto real = value->real()) {
        const double whole = std::trunc(*real);
        // The lower bound, -2^63, fits a 64-bit integer and passes; the upper, 2^63, does not and
        // is refused, as casting it would be undefined. A stored 2.9 gives 2 and -2.9 gives -2.
        if (!std::isfinite(whole) || whole < -9.2233720368547758e18 || whole >= 9.2233720368547758e18)
            return std::nullopt;
        return static_cast<std::int64_t>(whole);
    }
    return std::nullopt;
}

// Only an array made entirely of texts counts.
std::optional<std::vector<std::string>> storedTexts(const PreferenceStore& store, const char* key) {
    const auto value = store.object(key);
    if (!value || value->array() == nullptr) return std::nullopt;
    std::vector<std::string> texts;
    for (const auto& element : *value->array()) {
        // One element of another kind makes the whole list count as missing, so none of its texts
        // are used.
        if (element.text() == nullptr) return std::nullopt;
        texts.push_back(*element.text());
    }
    return texts;
}

PreferenceValue sortedArray(std::vector<std::string> texts) {
    // Sorting by text makes the stored order independent of the order in which a set of areas is
    // walked.
    std::sort(texts.begin(), texts.end());
    PreferenceValue::Array array;
    for (auto& text : texts)
        array.emplace_back(std::move(text));
    return PreferenceValue(std::move(array));
}

} // namespace

AppSettings::AppSettings(PreferenceStore& store, CapacityReader diskCapacity, CategoryList categories,
                         std::function<Clock::time_point()> now)
    : store_(store), categories_(std::move(categories)), now_(std::move(now)) {
    // A stored text that names no motion setting gives `system`; without a stored text the field
    // keeps its initial value, which is the same.
    if (const auto raw = store.string(motionKey))
        motion_ = motionSettingFromString(*raw).value_or(MotionSetting::system);
    // Names that match no area are skipped in memory only; they stay in the store until
    // setDisabledVezodEdavAreas() writes the array anew.
    if (const auto names = storedTexts(store, disabledAreasKey))
        for (const auto& name : *names)
            if (const auto area = appAreaFromString(name)) disabledVezodEdavAreas_.insert(*area);
    // Ids are taken without a check against the category list; one that matches no listed category
    // has no effect in scansAnyJunk().
    if (const auto ids = storedTexts(store, disabledCategoriesKey))
        disabledJunkCategories_.insert(ids->begin(), ids->end());
    warnsLowSpace_ = storedBoolean(store, warnsLowSpaceKey).value_or(true);
    // The default depends on the disk and is not written back, so without a usable stored number
    // it is worked out again at each construction. A null reader counts as an unknown capacity.
    if (const auto threshold = storedInteger(store, lowSpaceThresholdKey))
        lowSpaceThreshold_ = *threshold;
    else
        lowSpaceThreshold_ = AlertThresholds::freeSpaceDefault(diskCapacity ? diskCapacity() : std::nullopt);
    warnsFullTrash_ = storedBoolean(store, warnsFullTrashKey).value_or(true);
    trashThreshold_ = storedInteger(store, trashThresholdKey).value_or(AlertThresholds::trashSizeDefault);
    warnsHeavyChrome_ = storedBoolean(store, warnsHeavyChromeKey).value_or(true);
    warnsFastShrink_ = storedBoolean(store, warnsFastShrinkKey).value_or(true);
    remindsVezodEdav_ = storedBoolean(store, remindsKey).value_or(true);
    if (const auto raw = storedInteger(store, reminderIntervalKey))
        reminderInterval_ = reminderIntervalFromRawValue(*raw).value_or(ReminderInterval::weekly);
    hidesAppleApps_ = storedBoolean(store, hidesAppleAppsKey).value_or(false);
    searchesHomeFolders_ = storedBoolean(store, searchesHomeFoldersKey).value_or(false);
    // Kept optional, so that a missing or unreadable choice stays distinct from a stored no.
    notchIsland_ = choice(store.object(notchIslandKey));
    notchIslandIntroShown_ = choice(store.object(notchIslandIntroShownKey)).value_or(false);
}

std::optional<bool> AppSettings::choice(const std::optional<PreferenceValue>& stored) {
    if (!stored) return std::nullopt;
    if (const auto boolean = stored->boolean()) return boolean;
    if (const auto number = stored->number()) {
        // Other numbers end here without an answer: 1.0 is true, 0 is false, and 2 is no choice at
        // all.
        if (*number == 0) return false;
        if (*number == 1) return true;
        return std::nullopt;
    }
    if (const auto* text = stored->text()) {
        const std::string lowered = UnicodeText::lower(*text);
        if (lowered == "yes" || lowered == "true" || lowered == "1") return true;
        if (lowered == "no" || lowered == "false" || lowered == "0") return false;
    }
    return std::nullopt;
}

void AppSettings::notify(Property property) {
    observers_.notify(property);
}

int AppSettings::observe(Observer observer) {
    return observers_.add(std::move(observer));
}

void AppSettings::stopObserving(int token) {
    observers_.remove(token);
}

// Each setter stores first and tells observers after, so an observer reading the store sees the new value.
void AppSettings::setMotion(MotionSetting value) {
    const bool changed = motion_ != value;
    motion_ = value;
    store_.set(PreferenceValue(std::string(toString(value))), motionKey);
    if (changed) notify(Property::motion);
}

void AppSettings::setDisabledVezodEdavAreas(std::set<AppArea> value) {
    std::vector<std::string> names;
    // The names are collected first because `value` is moved into the field below.
    for (const auto area : value)
        names.emplace_back(toString(area));
    const bool changed = disabledVezodEdavAreas_ != value;
    disabledVezodEdavAreas_ = std::move(value);
    store_.set(sortedArray(std::move(names)), disabledAreasKey);
    if (changed) notify(Property::disabledVezodEdavAreas);
}

void AppSettings::setDisabledJunkCategories(std::set<std::string> value) {
    std::vector<std::string> ids(value.begin(), value.end());
    const bool changed = disabledJunkCategories_ != value;
    disabledJunkCategories_ = std::move(value);
    store_.set(sortedArray(std::move(ids)), disabledCategoriesKey);
    if (changed) notify(Property::disabledJunkCategories);
}

namespace {
// `value` is a copy, so callers can still write their own to the store afterwards. Both arguments
// must have the same type; for an optional, none and false count as different.
template <class T> bool replace(T& field, T value) {
    const bool changed = !(field == value);
    field = std::move(value);
    return changed;
}
} // namespace

// `field` must be a bool member, since replace() deduces one type from both arguments, and
// `property` must be an enumerator of Property.
#define KESTRANE_BOOLEAN_SETTER(name, field, key, property)                                                  \
    void AppSettings::name(bool value) {                                                                     \
        const bool changed = replace(field, value);                                                          \
        store_.set(PreferenceValue(value), key);                                                             \
        if (changed) notify(Property::property);                                                             \
    }

KESTRANE_BOOLEAN_SETTER(setWarnsLowSpace, warnsLowSpace_, warnsLowSpaceKey, warnsLowSpace)
KESTRANE_BOOLEAN_SETTER(setWarnsFullTrash, warnsFullTrash_, warnsFullTrashKey, warnsFullTrash)
KESTRANE_BOOLEAN_SETTER(setWarnsHeavyChrome, warnsHeavyChrome_, warnsHeavyChromeKey, warnsHeavyChrome)
KESTRANE_BOOLEAN_SETTER(setWarnsFastShrink, warnsFastShrink_, warnsFastShrinkKey, warnsFastShrink)
KESTRANE_BOOLEAN_SETTER(setHidesAppleApps, hidesAppleApps_, hidesAppleAppsKey, hidesAppleApps)
KESTRANE_BOOLEAN_SETTER(setSearchesHomeFolders, searchesHomeFolders_, searchesHomeFoldersKey,
                        searchesHomeFolders)
KESTRANE_BOOLEAN_SETTER(setNotchIslandIntroShown, notchIslandIntroShown_, notchIslandIntroShownKey,
                        notchIslandIntroShown)
#undef KESTRANE_BOOLEAN_SETTER

void AppSettings::setLowSpaceThreshold(std::int64_t value) {
    // The value is kept and stored as given, so it need not be one of the AlertThresholds options.
    const bool changed = replace(lowSpaceThreshold_, value);
    store_.set(PreferenceValue(value), lowSpaceThresholdKey);
    if (changed) notify(Property::lowSpaceThreshold);
}

void AppSettings::setTrashThreshold(std::int64_t value) {
    const bool changed = replace(trashThreshold_, value);
    store_.set(PreferenceValue(value), trashThresholdKey);
    if (changed) notify(Property::trashThreshold);
}

void AppSettings::setRemindsVezodEdav(bool value) {
    // Read before replace() overwrites the field, since the start date is written only on the step
    // from off to on; switching on what is already on leaves the running period alone.
    const bool wasOn = remindsVezodEdav_;
    const bool changed = replace(remindsVezodEdav_, value);
    store_.set(PreferenceValue(value), remindsKey);
    // A reminder switched on starts counting from now, not from an old run.
    if (value && !wasOn) store_.set(PreferenceValue(now_()), remindingSinceKey);
    // Observers hear of it after both keys are stored, so one that reads the start date finds the
    // new one.
    if (changed) notify(Property::remindsVezodEdav);
}

void AppSettings::setReminderInterval(ReminderInterval value) {
    const bool changed = replace(reminderInterval_, value);
    store_.set(PreferenceValue(rawValue(value)), reminderIntervalKey);
    if (changed) notify(Property::reminderInterval);
}

void AppSettings::setNotchIsland(std::optional<bool> value) {
    const bool changed = replace(notchIsland_, value);
    store_.set(value ? std::optional<PreferenceValue>(PreferenceValue(*value)) : std::nullopt,
               notchIslandKey);
    if (changed) notify(Property::notchIsland);
}

bool AppSettings::scansAnyJunk() const {
    // Without a category list there is nothing to scan, so the answer is no, as it is for an empty
    // list; vezodEdavAreas() then leaves out system junk.
    if (!categories_) return false;
    const auto categories = categories_();
    return std::any_of(categories.begin(), categories.end(), [&](const JunkCategory& category) {
        return !disabledJunkCategories_.contains(category.id);
    });
}

std::vector<AppArea> AppSettings::vezodEdavAreas() const {
    std::vector<AppArea> areas;
    // This literal order is the run order, and an area that is not listed here is never part of
    // the result.
    for (const auto area : {AppArea::systemJunk, AppArea::protection, AppArea::updates}) {
        if (!isAvailable(area) || disabledVezodEdavAreas_.contains(area)) continue;
        // System junk can be switched on as an area while all its categories are off; it is left
        // out then too.
        if (area == AppArea::systemJunk && !scansAnyJunk()) continue;
        areas.push_back(area);
    }
    return areas;
}

std::optional<std::int64_t> AppSettings::startupDiskCapacity() {
    const auto volume = Mounts::space("/");
    if (!volume) return std::nullopt;
    const std::uint64_t blockSize = volume->blockSize;
    const std::uint64_t blocks = volume->blocks;
    // Dividing the limit avoids a product that would not fit: with blocks of 4096 bytes, more than
    // 2251799813685247 blocks give none. The zero test guards the division; a block size of zero
    // goes on to a capacity of 0.
    if (blockSize != 0 && blocks > static_cast<std::uint64_t>(INT64_MAX) / blockSize) return std::nullopt;
    return static_cast<std::int64_t>(blocks * blockSize);
}

} // namespace kestrane
