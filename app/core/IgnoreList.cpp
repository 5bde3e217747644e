/*
 * Keeps the user's ignored items in memory, mirrors them to the preference store as JSON and
 * answers whether a path or bundle identifier is ignored. Construction loads the stored array and
 * sorts its elements into decoded items and raw leftovers; saving joins the two again. The editing
 * methods change the items, notify observers when something changed, then write the whole list,
 * while setItems() leaves the writing out. Path checks normalise both sides before comparing.
 */
#include "app/core/IgnoreList.h"

#include "engine/foundation/UnicodeText.h"

#include <algorithm>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace kestrane {

namespace {

std::optional<IgnoredItem> decodeItem(const nlohmann::json& element) {
    if (!element.is_object()) return std::nullopt;
    // The pointers refer into the element and stay valid while it lives; the strings are copied
    // when the item is built. A missing field and one that is not a string both give null.
    const auto text = [&](const char* name) -> const std::string* {
        const auto found = element.find(name);
        if (found == element.end() || !found->is_string()) return nullptr;
        return found->get_ptr<const std::string*>();
    };
    const std::string* area = text("area");
    const std::string* key = text("key");
    const std::string* name = text("name");
    const std::string* detail = text("detail");
    if (!area || !key || !name || !detail) return std::nullopt;
    // An unknown area rejects the element as a whole, which sends it to the leftovers in load()
    // instead of losing it.
    const std::optional<IgnoreArea> parsed = ignoreAreaFromString(*area);
    if (!parsed) return std::nullopt;
    return IgnoredItem{*parsed, *key, *name, *detail};
}

// Canonically equivalent texts compare equal in NFC. Bytes that are not UTF-8 stay as they are
// and then only match exactly.
std::string nfc(const std::string& text) {
    if (!UnicodeText::isValidUtf8(text)) return text;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || normalizer == nullptr) return text;
    const icu::UnicodeString normal = normalizer->normalize(icu::UnicodeString::fromUTF8(text), status);
    if (U_FAILURE(status)) return text;
    std::string out;
    normal.toUTF8String(out);
    return out;
}

// The area needs no check, since its raw value comes from the ASCII names in the area table.
bool encodable(const IgnoredItem& item) {
    return UnicodeText::isValidUtf8(item.key) && UnicodeText::isValidUtf8(item.name) &&
           UnicodeText::isValidUtf8(item.detail);
}

} // namespace

IgnoreList::IgnoreList(PreferenceStore& store) : store_(store) {
    load();
}

void IgnoreList::load() {
    const std::optional<PreferenceValue> stored = store_.object(storeKey);
    if (!stored) return;
    const PreferenceValue::Data* data = stored->data();
    if (!data) return;
    // With exceptions switched off, malformed text yields a discarded value, which the next line
    // turns into an empty list.
    const nlohmann::json document = nlohmann::json::parse(data->begin(), data->end(), nullptr, false);
    if (document.is_discarded() || !document.is_array()) return;
    for (const nlohmann::json& element : document) {
        if (std::optional<IgnoredItem> item = decodeItem(element))
            items_.push_back(std::move(*item));
        else
            unread_.push_back(element);
    }
}

void IgnoreList::save() {
    nlohmann::json array = nlohmann::json::array();
    for (const IgnoredItem& item : items_) {
        // A text that is not UTF-8 cannot stand in JSON; only that item stays out of this write.
        if (!encodable(item)) continue;
        // The nested pairs, each starting with a string, make the JSON library build an object
        // rather than an array of arrays.
        array.push_back(
            {{"area", toString(item.area)}, {"key", item.key}, {"name", item.name}, {"detail", item.detail}});
    }
    // Leftovers go last, so a stored order of item, leftover, item becomes item, item, leftover
    // after a save.
    for (const nlohmann::json& element : unread_)
        array.push_back(element);
    std::string text;
    try {
        text = array.dump();
    } catch (const nlohmann::json::exception&) {
        // Leave the stored value as it is rather than replace it with less.
        return;
    }
    store_.set(PreferenceValue(PreferenceValue::Data(text.begin(), text.end())), storeKey);
}

void IgnoreList::notify() {
    if (itemsChanged) itemsChanged();
    observers_.notify();
}

int IgnoreList::observe(std::function<void()> observer) {
    return observers_.add(std::move(observer));
}

void IgnoreList::stopObserving(int token) {
    observers_.remove(token);
}

void IgnoreList::setItems(std::vector<IgnoredItem> items) {
    // Equality covers the order and all four fields, so a mere reordering counts as a change.
    if (items == items_) return;
    items_ = std::move(items);
    notify();
}

std::vector<IgnoredItem> IgnoreList::items(IgnoreArea area) const {
    std::vector<IgnoredItem> out;
    std::copy_if(items_.begin(), items_.end(), std::back_inserter(out),
                 [area](const IgnoredItem& item) { return item.area == area; });
    return out;
}

// Identity is area plus key: adding a present key with a new name or detail keeps the old entry.
// Observers run before the write, so during their call the store still holds the previous list.
void IgnoreList::add(const IgnoredItem& item) {
    const std::string id = item.id();
    if (std::any_of(items_.begin(), items_.end(),
                    [&](const IgnoredItem& present) { return present.id() == id; }))
        return;
    items_.push_back(item);
    notify();
    save();
}

void IgnoreList::putBack(const std::set<std::string>& ids) {
    if (std::erase_if(items_, [&](const IgnoredItem& item) { return ids.contains(item.id()); }) > 0) notify();
    // Written even when nothing matched, so the stored value is always this list's.
    save();
}

void IgnoreList::reset(std::optional<IgnoreArea> area) {
    // Without an area the first half of the condition is true for each item, which empties the
    // list; the undecoded leftovers stay and are written back.
    if (std::erase_if(items_, [&](const IgnoredItem& item) { return !area || item.area == *area; }) > 0)
        notify();
    save();
}

bool IgnoreList::ignores(const std::filesystem::path& file, IgnoreArea area) const {
    const std::string path = nfc(IgnoredItem::fileKey(file));
    if (path.empty()) return false;
    for (const IgnoredItem& item : items_) {
        if (item.area != area) continue;
        // An empty key names no folder; as a prefix it would hide every path.
        if (item.key.empty()) continue;
        // The stored key keeps its own bytes and is normalised just for this comparison, so
        // composed and decomposed spellings of an umlaut match.
        const std::string key = nfc(item.key);
        if (path == key) return true;
        // The separator check stops sibling names from matching: key "/a/b" covers "/a/b/c", where
        // path[4] is '/', but not "/a/bc".
        if (path.size() > key.size() && path.compare(0, key.size(), key) == 0 && path[key.size()] == '/')
            return true;
    }
    return false;
}

bool IgnoreList::ignoresBundleID(std::string_view bundleID, IgnoreArea area) const {
    // Compared byte for byte, without the normalisation used for paths.
    return std::any_of(items_.begin(), items_.end(),
                       [&](const IgnoredItem& item) { return item.area == area && item.key == bundleID; });
}

} // namespace kestrane
