#pragma once

#include "app/core/IgnoreArea.h"
#include "app/core/IgnoredItem.h"
#include "app/core/settings/PreferenceStore.h"
#include "platform/ObserverList.h"

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// The files, folders and apps the user told the app to leave alone, per area. Stored in the
// user defaults as a data blob of UTF-8 JSON: one array of {"area","key","name","detail"}
// objects. Stored elements this build cannot decode (an area a newer build added, say) are kept
// and written back behind the items, so nothing is lost when this build saves.
// One list per workspace; main thread only. The in-memory items are the truth after loading.
class IgnoreList {
public:
    static constexpr std::string_view storeKey = "IgnoreList";

    // Reads the stored list; anything unreadable gives an empty list. Writes nothing.
    explicit IgnoreList(PreferenceStore& store);
    IgnoreList(const IgnoreList&) = delete;
    IgnoreList& operator=(const IgnoreList&) = delete;

    PreferenceStore& store() const { return store_; }

    const std::vector<IgnoredItem>& items() const { return items_; }
    // Replaces the whole list; tells observers only when it differs. Does not save.
    void setItems(std::vector<IgnoredItem> items);
    std::vector<IgnoredItem> items(IgnoreArea area) const;

    // Appends the item unless one with the same id is present (then nothing changes and nothing
    // is written); saves after adding.
    void add(const IgnoredItem& item);
    // Removes every item whose id is in the set; always saves.
    void putBack(const std::set<std::string>& ids);
    // Removes the items of one area, or every item when no area is given; always saves.
    void reset(std::optional<IgnoreArea> area = std::nullopt);

    // The file is an ignored item of the area or lies inside an ignored folder of it. The path is
    // standardized first ("." and ".." and empty components removed); texts compare exactly,
    // under Unicode canonical equivalence.
    bool ignores(const std::filesystem::path& file, IgnoreArea area) const;
    // An item of the area has exactly this key (case-sensitive, no prefix matching).
    bool ignoresBundleID(std::string_view bundleID, IgnoreArea area) const;

    // Observers of `items`; called after every change of the list.
    std::function<void()> itemsChanged;
    // Further observers beside `itemsChanged` (views that come and go); called after it.
    int observe(std::function<void()> observer);
    void stopObserving(int token);

private:
    void load();
    void save();
    void notify();

    PreferenceStore& store_;
    std::vector<IgnoredItem> items_;
    // Stored elements that do not decode, in their order, written back unchanged.
    std::vector<nlohmann::json> unread_;
    ObserverList<> observers_;
};

} // namespace kestrane
