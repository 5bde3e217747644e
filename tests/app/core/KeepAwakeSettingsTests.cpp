// The keep-awake settings write every assignment through to the store, unclamped, and tell
// observers only of changes.
#include "app/core/settings/KeepAwakeSettings.h"

#include <gtest/gtest.h>
#include <map>

namespace kestrane {
namespace {

// Remembers every write in order.
class RecordingStore final : public PreferenceStore {
public:
    std::map<std::string, PreferenceValue, std::less<>> values;
    // Holds the keys alone, with repeats, so a test can check both how often and in which order a
    // setting was written.
    std::vector<std::string> writes;

    std::optional<std::string> string(std::string_view key) const override {
        const auto found = values.find(key);
        if (found == values.end()) return std::nullopt;
        const std::string* text = found->second.text();
        if (text == nullptr) return std::nullopt;
        return *text;
    }
    std::optional<PreferenceValue> object(std::string_view key) const override {
        const auto found = values.find(key);
        if (found == values.end()) return std::nullopt;
        return found->second;
    }
    void set(std::optional<PreferenceValue> value, std::string_view key) override {
        // Recorded before the value is looked at, so a removal appears in the list like any other
        // write.
        writes.emplace_back(key);
        if (value)
            values.insert_or_assign(std::string(key), *value);
        else
            values.erase(std::string(key));
    }
    void removeObject(std::string_view key) override { set(std::nullopt, key); }
};

TEST(KeepAwakeSettingsTest, AssignmentsAreStoredUnclampedAndAnnouncedOnlyWhenTheyChange) {
    RecordingStore store;
    KeepAwakeSettings settings(store);
    std::vector<KeepAwakeSettings::Property> told;
    settings.observe([&](KeepAwakeSettings::Property property) { told.push_back(property); });

    settings.setDefaultDuration(90);
    // The repeated 90 is written again but not announced, which gives two store writes against one
    // notification.
    settings.setDefaultDuration(90);
    EXPECT_EQ(store.writes,
              (std::vector<std::string>{"KeepAwakeDefaultDuration", "KeepAwakeDefaultDuration"}));
    EXPECT_EQ(told, (std::vector{KeepAwakeSettings::Property::defaultDuration}));

    store.writes.clear();
    told.clear();
    // The battery limit is assigned as a whole: changing one field rewrites all four keys, in a
    // fixed order, yet observers hear of a single property.
    auto limit = settings.batteryLimit();
    limit.endsOnUnplug = true;
    settings.setBatteryLimit(limit);
    EXPECT_EQ(store.writes,
              (std::vector<std::string>{"KeepAwakeBatteryLimitOn", "KeepAwakeBatteryPercent",
                                        "KeepAwakeIgnoresChargeOnAdapter", "KeepAwakeEndsOnUnplug"}));
    EXPECT_EQ(told, (std::vector{KeepAwakeSettings::Property::batteryLimit}));

    store.writes.clear();
    // The first number goes to the interval and the second to the idle delay, each under its own
    // key.
    settings.setNudge({30, 120});
    EXPECT_EQ(store.writes, (std::vector<std::string>{"KeepAwakeNudgeInterval", "KeepAwakeNudgeIdleDelay"}));
    EXPECT_EQ(store.values.at("KeepAwakeNudgeInterval").number(), 30.0);

    // Stored as given; the next launch reads the default.
    settings.setDefaultDuration(5000);
    EXPECT_EQ(store.values.at("KeepAwakeDefaultDuration").number(), 5000.0);
    // A fresh object on the same store plays the next launch. The stored 5000 is not accepted when
    // read, so the result is the default of 120, not the 90 assigned earlier. The battery limit
    // and nudge read below are unaffected, since each key is judged by itself.
    EXPECT_EQ(KeepAwakeSettings(store).defaultDuration(), 120);
    EXPECT_TRUE(KeepAwakeSettings(store).batteryLimit().endsOnUnplug);
    EXPECT_EQ(KeepAwakeSettings(store).nudge(), (KeepAwake::PointerNudge{30, 120}));
}

} // namespace
} // namespace kestrane
