/*
 * Turns the history's JSON text into entries without building a tree. Parser events drive one
 * state machine, which knows its nesting level, fills the current item and entry, and judges them
 * when their object ends. The same machine serves two parsers: the fast reader, through an
 * adapter, and the JSON library, which takes over when the fast reader declines the text. One
 * malformed item spoils its entry and with it the whole list, whereas an unknown area or outcome
 * name is merely flagged. A caller may also receive the text piece by piece during the fast
 * reading, after which no second reading is possible.
 */
#include "engine/history/HistoryDecoder.h"

#include "engine/history/HistoryCodingError.h"
#include "engine/history/HistoryFastReader.h"
#include "engine/history/HistoryId.h"
#include "shared/suitefiles/JsonText.h"

#include <cmath>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

namespace kestrane {

namespace {

using json = nlohmann::json;

// The keys the format knows, per object; anything else is skipped whole.
enum class Key : std::uint8_t {
    // Also stands for "no key", as for the elements of an array.
    other,
    version,
    entries,
    id,
    date,
    area,
    subject,
    items,
    originalPath,
    size,
    outcome,
    trashPath,
    fileID,
    message,
    restoredAt,
    place,
    device,
    inode,
};

// One field of the object being read. A later duplicate key replaces the earlier value, as in
// a tree, so a field is only judged when its object ends.
enum class Slot : std::uint8_t { missing, set, bad };

// A scalar JSON value as the parser reports it.
struct Scalar {
    // Tells which of the fields below holds the value; null, boolean and floating carry none,
    // since no field of the format accepts a boolean or a fraction.
    enum class Kind { null, boolean, integer, unsignedInteger, floating, string } kind;
    std::int64_t integer = 0;
    std::uint64_t unsignedInteger = 0;
    // Points to the parser's own string and is not const, so that a text field can move the
    // characters out instead of copying them.
    std::string* string = nullptr;
};

// The JSON library reports non-negative integers as unsigned and negative ones as signed, so both
// kinds must be accepted. 9223372036854775807 passes, 9223372036854775808 does not fit and gives
// nothing, and 5.0 is refused because it arrives as floating.
std::optional<std::int64_t> int64Of(const Scalar& value) {
    if (value.kind == Scalar::Kind::integer) return value.integer;
    if (value.kind == Scalar::Kind::unsignedInteger &&
        value.unsignedInteger <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(value.unsignedInteger);
    return std::nullopt;
}

class Handler {
public:
    Handler() = default;
    // `keepsCanonicalTextsOnly`: an entry's text is kept only where encoding the entry gives it.
    explicit Handler(bool keepsCanonicalTextsOnly) : keepsCanonicalTextsOnly_(keepsCanonicalTextsOnly) {}

    // Judges the document once parsing is over. Without a valid version the result stays as
    // constructed; with a version but a missing or bad list it carries the version alone and is
    // not complete. The lists are moved out, so this is called once per handler.
    HistoryDecoder::Result finish(bool parsed) {
        HistoryDecoder::Result result;
        if (!parsed || !isObject_ || version_ != Slot::set) return result;
        result.version = versionValue_;
        result.complete = entries_ == Slot::set;
        result.namesUnknownValues = result.complete && entriesUnknown_;
        if (result.complete) {
            result.entries = std::move(list_);
            result.texts = std::move(texts_);
        }
        return result;
    }

    // --- nlohmann SAX interface ---

    bool null() { return scalar({Scalar::Kind::null}); }
    bool boolean(bool) { return scalar({Scalar::Kind::boolean}); }
    bool number_integer(std::int64_t value) { return scalar({Scalar::Kind::integer, value}); }
    bool number_unsigned(std::uint64_t value) { return scalar({Scalar::Kind::unsignedInteger, 0, value}); }
    bool number_float(double, const std::string&) { return scalar({Scalar::Kind::floating}); }
    bool string(std::string& value) { return scalar({Scalar::Kind::string, 0, 0, &value}); }
    bool binary(json::binary_t&) { return scalar({Scalar::Kind::floating}); } // never in JSON text

    // The name is looked up at the current level and waits in `pending_` until its value starts.
    // Names inside a skipped value are ignored, because they belong to an object whose level is
    // not tracked.
    bool key(std::string_view name) {
        if (skip_ == 0) pending_ = keyOf(name);
        return true;
    }
    bool key(std::string& name) { return key(std::string_view(name)); }

    // Whether the object about to start is an entry of the list, whose text is worth keeping.
    bool startsEntry() const { return skip_ == 0 && level_ == Level::entries && entries_ != Slot::bad; }
    // The text of the entry that starts next; kept with the entry when it decodes.
    void entryText(std::string_view text) { entryText_ = text; }
    // The text kept for the entry that ended last, if any.
    std::string_view lastText() const { return texts_.empty() ? std::string_view() : texts_.back(); }

    bool start_object(std::size_t) {
        // Inside a skipped value just the depth is counted, so that its matching end can be found.
        if (skip_ > 0) {
            ++skip_;
            return true;
        }
        // Taking the key out means that each key serves a single value; an array element that
        // follows cannot inherit it.
        const Key key = std::exchange(pending_, Key::other);
        switch (level_) {
        case Level::top:
            isObject_ = true;
            level_ = Level::document;
            return true;
        case Level::entries:
            // Once an element has spoiled the list, the rest need no decoding, though their
            // nesting must still be followed to the end of the array.
            if (entries_ == Slot::bad) return skipValue();
            entry_ = HistoryEntry{};
            // The slots are reset with the entry, otherwise a field missing here would still count
            // as set from the entry before.
            entryId_ = entryDate_ = entryArea_ = entrySubject_ = entryItems_ = Slot::missing;
            areaUnknown_ = itemsUnknown_ = false;
            level_ = Level::entry;
            return true;
        case Level::items:
            if (entryItems_ == Slot::bad) return skipValue();
            item_ = HistoryItem{};
            itemId_ = itemPath_ = itemSize_ = itemOutcome_ = Slot::missing;
            itemTrashPath_ = itemFileID_ = itemMessage_ = itemRestoredAt_ = itemPlace_ = Slot::missing;
            outcomeUnknown_ = false;
            level_ = Level::item;
            return true;
        case Level::item:
            if (key == Key::fileID) {
                // A repeated fileID object must bring both numbers itself; those of an earlier one
                // do not count.
                device_ = inode_ = Slot::missing;
                level_ = Level::fileID;
                return true;
            }
            break;
        case Level::document:
        case Level::entry:
        case Level::fileID:
            break;
        }
        // An object has turned up where none belongs. `"size": {}` makes the size bad, whereas an
        // object under an unknown key changes nothing and is passed over.
        markBad(key);
        return skipValue();
    }

    bool end_object() {
        if (skip_ > 0) {
            --skip_;
            return true;
        }
        switch (level_) {
        case Level::document:
            level_ = Level::top;
            break;
        case Level::entry:
            endEntry();
            level_ = Level::entries;
            break;
        case Level::item:
            endItem();
            level_ = Level::items;
            break;
        case Level::fileID:
            // Half an ID is worthless: with `device` but no `inode` the field is bad, not absent,
            // and the item is rejected when it ends.
            if (device_ == Slot::set && inode_ == Slot::set) {
                item_.fileID = fileID_;
                itemFileID_ = Slot::set;
            } else {
                item_.fileID.reset();
                itemFileID_ = Slot::bad;
            }
            level_ = Level::item;
            break;
        case Level::top:
        case Level::entries:
        case Level::items:
            break; // the parser never ends an object here
        }
        return true;
    }

    bool start_array(std::size_t) {
        if (skip_ > 0) {
            ++skip_;
            return true;
        }
        const Key key = std::exchange(pending_, Key::other);
        if (level_ == Level::document && key == Key::entries) {
            // A second `entries` key starts the list afresh, which also lifts a bad mark left by
            // the first one.
            list_.clear();
            texts_.clear();
            entries_ = Slot::set;
            entriesUnknown_ = false;
            level_ = Level::entries;
            return true;
        }
        if (level_ == Level::entry && key == Key::items) {
            // Repeated `items` start over in the same way, within the entry being read.
            items_.clear();
            entryItems_ = Slot::set;
            itemsUnknown_ = false;
            level_ = Level::items;
            return true;
        }
        markBad(key);
        return skipValue();
    }

    bool end_array() {
        if (skip_ > 0) {
            --skip_;
            return true;
        }
        // Closing the array leaves its slot alone, so a list marked bad by one of its elements
        // stays bad.
        if (level_ == Level::entries)
            level_ = Level::document;
        else if (level_ == Level::items) {
            // Copied once into a list of the exact size: growing each entry's own list would move
            // every item several times into ever new memory, and leave room unused.
            entry_.items = items_;
            items_.clear();
            level_ = Level::entry;
        }
        return true;
    }

    // Returning false makes the library stop; its parse then reports failure and `finish` yields
    // no entries.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    // The nesting runs document, entries, entry, items, item, fileID; each start goes one step
    // down and its end one step back up.
    enum class Level : std::uint8_t { top, document, entries, entry, items, item, fileID };

    // Called when the ignored object or array has just opened, hence depth 1. For `{"a": [1]}` as
    // the ignored value the depth goes 1, 2, 1, 0, and at 0 normal reading resumes at the
    // unchanged level.
    bool skipValue() {
        skip_ = 1;
        return true;
    }

    // Keys are valid for their own level alone: `size` is known in an item but gives `other` in an
    // entry, and `id` gives the same key in both and is told apart later by the level.
    Key keyOf(std::string_view name) const {
        static constexpr std::pair<std::string_view, Key> documentKeys[] = {{"version", Key::version},
                                                                            {"entries", Key::entries}};
        static constexpr std::pair<std::string_view, Key> entryKeys[] = {{"id", Key::id},
                                                                         {"date", Key::date},
                                                                         {"area", Key::area},
                                                                         {"items", Key::items},
                                                                         {"subject", Key::subject}};
        static constexpr std::pair<std::string_view, Key> itemKeys[] = {
            {"id", Key::id},           {"originalPath", Key::originalPath}, {"size", Key::size},
            {"outcome", Key::outcome}, {"trashPath", Key::trashPath},       {"fileID", Key::fileID},
            {"message", Key::message}, {"restoredAt", Key::restoredAt},     {"place", Key::place}};
        static constexpr std::pair<std::string_view, Key> fileIDKeys[] = {{"device", Key::device},
                                                                          {"inode", Key::inode}};
        const auto find = [name](const auto& keys) {
            for (const auto& [text, key] : keys)
                if (text == name) return key;
            return Key::other;
        };
        switch (level_) {
        case Level::document:
            return find(documentKeys);
        case Level::entry:
            return find(entryKeys);
        case Level::item:
            return find(itemKeys);
        case Level::fileID:
            return find(fileIDKeys);
        case Level::top:
        case Level::entries:
        case Level::items:
            break;
        }
        return Key::other;
    }

    // A known key whose value has the wrong shape (an object or array where a scalar belongs, or
    // the reverse). Unknown keys are never bad.
    void markBad(Key key) {
        switch (level_) {
        case Level::document:
            if (key == Key::version) version_ = Slot::bad;
            if (key == Key::entries) entries_ = Slot::bad;
            break;
        // Reached by an array directly inside the list. Elements have no key, so the list itself
        // is what turns bad.
        case Level::entries:
            entries_ = Slot::bad;
            break;
        case Level::entry:
            if (Slot* slot = entrySlot(key)) *slot = Slot::bad;
            break;
        case Level::items:
            entryItems_ = Slot::bad;
            break;
        case Level::item:
            if (Slot* slot = itemSlot(key)) *slot = Slot::bad;
            break;
        case Level::fileID:
            if (key == Key::device) device_ = Slot::bad;
            if (key == Key::inode) inode_ = Slot::bad;
            break;
        case Level::top:
            break; // a top level that is not an object
        }
    }

    // Gives the place where an entry's field keeps its state, or null for keys that an entry does
    // not have, which lets callers ignore them.
    Slot* entrySlot(Key key) {
        switch (key) {
        case Key::id:
            return &entryId_;
        case Key::date:
            return &entryDate_;
        case Key::area:
            return &entryArea_;
        case Key::subject:
            return &entrySubject_;
        case Key::items:
            return &entryItems_;
        default:
            return nullptr;
        }
    }

    Slot* itemSlot(Key key) {
        switch (key) {
        case Key::id:
            return &itemId_;
        case Key::originalPath:
            return &itemPath_;
        case Key::size:
            return &itemSize_;
        case Key::outcome:
            return &itemOutcome_;
        case Key::trashPath:
            return &itemTrashPath_;
        case Key::fileID:
            return &itemFileID_;
        case Key::message:
            return &itemMessage_;
        case Key::restoredAt:
            return &itemRestoredAt_;
        case Key::place:
            return &itemPlace_;
        default:
            return nullptr;
        }
    }

    // Stores the canonical form of the ID, not the text as written. On failure `out` keeps its old
    // content, which is harmless because a bad slot rejects the whole object.
    static Slot uuid(const Scalar& value, std::string& out) {
        if (value.kind != Scalar::Kind::string) return Slot::bad;
        auto id = HistoryId::canonical(*value.string);
        if (!id) return Slot::bad;
        out = std::move(*id);
        return Slot::set;
    }

    static Slot text(const Scalar& value, std::string& out) {
        if (value.kind != Scalar::Kind::string) return Slot::bad;
        out = std::move(*value.string);
        return Slot::set;
    }

    template <class T> static Slot date(const Scalar& value, T& out) {
        if (value.kind != Scalar::Kind::string) return Slot::bad;
        const auto parsed = JsonText::parseIsoDate(*value.string);
        if (!parsed) return Slot::bad;
        out = *parsed;
        return Slot::set;
    }

    // An optional field: null counts as absent and clears an earlier duplicate.
    template <class T, class Read>
    static Slot optional(const Scalar& value, std::optional<T>& out, Read read) {
        if (value.kind == Scalar::Kind::null) {
            out.reset();
            return Slot::missing;
        }
        // Decoding goes into a temporary, so a value that fails leaves the field empty instead of
        // half filled or with an earlier duplicate's content.
        T decoded{};
        const Slot slot = read(value, decoded);
        if (slot == Slot::set)
            out = std::move(decoded);
        else
            out.reset();
        return slot;
    }

    // Takes every value that is neither object nor array and routes it by level and pending key.
    // Like the other events it returns true even for bad data: a wrong value is noted in a slot,
    // and parsing goes on because a later duplicate may still replace it.
    bool scalar(const Scalar& value) {
        if (skip_ > 0) return true;
        const Key key = std::exchange(pending_, Key::other);
        switch (level_) {
        case Level::top:
            break; // a scalar document: not an object
        case Level::document:
            if (key == Key::version) {
                const auto version = int64Of(value);
                version_ = version ? Slot::set : Slot::bad;
                if (version) versionValue_ = *version;
            } else if (key == Key::entries) {
                entries_ = Slot::bad;
            }
            break;
        case Level::entries:
            // A number, string or null among the entries spoils the list, since its elements must
            // be objects.
            entries_ = Slot::bad;
            break;
        case Level::entry:
            entryScalar(key, value);
            break;
        case Level::items:
            entryItems_ = Slot::bad;
            break;
        case Level::item:
            itemScalar(key, value);
            break;
        case Level::fileID:
            if (key == Key::device) {
                const auto device = int64Of(value);
                device_ = device ? Slot::set : Slot::bad;
                if (device) fileID_.device = *device;
            } else if (key == Key::inode) {
                // Unlike `device`, the inode may use the full unsigned range: 18446744073709551615
                // is valid here but would be bad as a device. Negative numbers arrive as signed
                // and are refused.
                const bool valid = value.kind == Scalar::Kind::unsignedInteger;
                inode_ = valid ? Slot::set : Slot::bad;
                if (valid) fileID_.inode = value.unsignedInteger;
            }
            break;
        }
        return true;
    }

    void entryScalar(Key key, const Scalar& value) {
        switch (key) {
        case Key::id:
            entryId_ = uuid(value, entry_.id);
            break;
        case Key::date:
            entryDate_ = date(value, entry_.date);
            break;
        case Key::area:
            // Cleared first, so that an unknown name in an earlier duplicate of the key does not
            // outlive its replacement.
            areaUnknown_ = false;
            if (value.kind != Scalar::Kind::string) {
                entryArea_ = Slot::bad;
                break;
            }
            // A name that is not recognised is still well formed: the slot is set, the area stays
            // empty, and the flag carries the fact up to the result. The entry is kept.
            entryArea_ = Slot::set;
            entry_.area = appAreaFromString(*value.string);
            areaUnknown_ = !entry_.area;
            break;
        case Key::subject:
            entrySubject_ = optional(value, entry_.subject, text);
            break;
        case Key::items:
            // Even null is refused here, because the list of items is required.
            entryItems_ = Slot::bad;
            break;
        default:
            break;
        }
    }

    void itemScalar(Key key, const Scalar& value) {
        switch (key) {
        case Key::id:
            itemId_ = uuid(value, item_.id);
            break;
        case Key::originalPath:
            itemPath_ = text(value, item_.originalPath);
            break;
        case Key::size: {
            const auto size = int64Of(value);
            itemSize_ = size ? Slot::set : Slot::bad;
            if (size) item_.size = *size;
            break;
        }
        case Key::outcome:
            outcomeUnknown_ = false;
            if (value.kind != Scalar::Kind::string) {
                itemOutcome_ = Slot::bad;
                break;
            }
            // Handled like the area: an unknown outcome leaves the field empty and raises a flag,
            // and the item stays in the list.
            itemOutcome_ = Slot::set;
            item_.outcome = historyOutcomeFromString(*value.string);
            outcomeUnknown_ = !item_.outcome;
            break;
        case Key::trashPath:
            itemTrashPath_ = optional(value, item_.trashPath, text);
            break;
        case Key::fileID:
            // Null means that there is no ID, which is allowed; any other scalar is the wrong
            // shape, as the numbers belong in an object.
            if (value.kind == Scalar::Kind::null) {
                item_.fileID.reset();
                itemFileID_ = Slot::missing;
            } else {
                itemFileID_ = Slot::bad;
            }
            break;
        case Key::message:
            itemMessage_ = optional(value, item_.message, text);
            break;
        case Key::restoredAt:
            itemRestoredAt_ = optional(value, item_.restoredAt, date<HistoryItem::Date>);
            break;
        case Key::place:
            itemPlace_ = optional(value, item_.place, text);
            break;
        default:
            break;
        }
    }

    // Accepts the entry or marks the list bad. ID, date, area and items must be set, whereas the
    // subject may be missing but not bad. An entry with an empty `items` array passes.
    void endEntry() {
        const bool valid = entryId_ == Slot::set && entryDate_ == Slot::set && entryArea_ == Slot::set &&
                           entrySubject_ != Slot::bad && entryItems_ == Slot::set;
        if (!valid) {
            entries_ = Slot::bad;
            return;
        }
        if (entries_ != Slot::set) return;
        // The flags climb one level at a time, from item to entry to list, and only from objects
        // that were accepted.
        entriesUnknown_ = entriesUnknown_ || areaUnknown_ || itemsUnknown_;
        // Taken out, so that the text cannot be attached to a later entry for which the reader
        // delivers none.
        std::string_view text = std::exchange(entryText_, std::string_view());
        if (keepsCanonicalTextsOnly_ && !text.empty() && !encodesAs(entry_, text)) text = {};
        list_.push_back(std::move(entry_));
        // An empty text is added too; skipping it would shift the later texts against their
        // entries.
        texts_.push_back(text);
    }

    // ID, path, size and outcome are required; the other fields may be missing but not bad. A
    // failure here turns `items` bad, which makes the entry invalid, which in turn makes the
    // entire list bad.
    void endItem() {
        const bool valid = itemId_ == Slot::set && itemPath_ == Slot::set && itemSize_ == Slot::set &&
                           itemOutcome_ == Slot::set && itemTrashPath_ != Slot::bad &&
                           itemFileID_ != Slot::bad && itemMessage_ != Slot::bad &&
                           itemRestoredAt_ != Slot::bad && itemPlace_ != Slot::bad;
        if (!valid) {
            entryItems_ = Slot::bad;
            return;
        }
        if (entryItems_ != Slot::set) return;
        itemsUnknown_ = itemsUnknown_ || outcomeUnknown_;
        // Copied, not moved: `item_` is reset when the next item starts.
        items_.push_back(item_);
    }

    // Checked while the entry's text is still there: a file written by another program (other key
    // order, spaces, unknown keys, nulls, other escapes) is written anew in this version's form.
    bool encodesAs(const HistoryEntry& entry, std::string_view text) {
        // The buffer is a member so that its memory can be reused from one entry to the next.
        encoded_.clear();
        try {
            entry.appendJson(encoded_);
        } catch (const HistoryCodingError&) {
            // An entry with an unknown area or outcome cannot be encoded, so it has no canonical
            // text to compare with.
            return false;
        }
        return encoded_ == text;
    }

    bool keepsCanonicalTextsOnly_ = false;
    std::string encoded_;
    Level level_ = Level::top;
    int skip_ = 0; // depth inside a value that is ignored or already judged bad
    // The key whose value is expected next; `other` between values and for unknown names.
    Key pending_ = Key::other;
    bool isObject_ = false;

    Slot version_ = Slot::missing;
    std::int64_t versionValue_ = 0;
    Slot entries_ = Slot::missing;
    bool entriesUnknown_ = false;
    std::vector<HistoryEntry> list_;
    // Views into the decoded text, not copies, so they are usable only while that memory stays in
    // place.
    std::vector<std::string_view> texts_; // beside list_, one per entry
    std::string_view entryText_;

    HistoryEntry entry_;
    Slot entryId_{}, entryDate_{}, entryArea_{}, entrySubject_{}, entryItems_{};
    bool areaUnknown_ = false;
    bool itemsUnknown_ = false;

    HistoryItems items_; // the items of the list being read, reused for every entry
    HistoryItem item_;
    Slot itemId_{}, itemPath_{}, itemSize_{}, itemOutcome_{}, itemTrashPath_{}, itemFileID_{}, itemMessage_{},
        itemRestoredAt_{}, itemPlace_{};
    bool outcomeUnknown_ = false;

    HistoryItem::FileID fileID_;
    Slot device_{}, inode_{};
};

// Hands the fast reader's events to the handler as the JSON library's parser would.
class FastEvents final : public HistoryFastReader::Events {
public:
    // Without `passed` the adapter just forwards events, and `text` is not used. The handler's
    // return values can be ignored below, because its event methods return true except for
    // `parse_error`, which is not forwarded.
    explicit FastEvents(Handler& handler, std::string_view text = {},
                        const HistoryDecoder::Passed* passed = nullptr)
        : handler_(handler), text_(text), passed_(passed) {}

    void startObject() override { handler_.start_object(0); }
    void endObject() override { handler_.end_object(); }
    void startArray() override { handler_.start_array(0); }
    void endArray() override { handler_.end_array(); }
    void key(std::string_view name) override { handler_.key(name); }
    void null() override { handler_.null(); }
    void boolean(bool value) override { handler_.boolean(value); }
    void signedInteger(std::int64_t value) override { handler_.number_integer(value); }
    void unsignedInteger(std::uint64_t value) override { handler_.number_unsigned(value); }
    void floating(double value) override { handler_.number_float(value, {}); }
    void string(std::string_view value) override {
        // The handler may move the characters out of the string it gets, so it needs one of its
        // own instead of a view.
        std::string owned(value);
        handler_.string(owned);
    }
    bool wantsObjectText() override { return handler_.startsEntry(); }
    void objectText(std::string_view text) override { handler_.entryText(text); }
    void passed(std::size_t end) override {
        // Positions must grow: a report that does not go beyond the text already handed over is
        // dropped, so no stretch is given twice.
        if (passed_ == nullptr || end <= given_) return;
        const std::string_view stretch = text_.substr(given_, end - given_);
        std::string_view entry = handler_.lastText();
        // The entry's text is handed over only if it starts within this stretch and ends exactly
        // where the stretch ends. For a stretch [100, 180) an entry at [120, 180) qualifies, but
        // one at [40, 100), left from the stretch before, is replaced by an empty view.
        if (entry.data() < stretch.data() || entry.data() + entry.size() != stretch.data() + stretch.size())
            entry = {};
        (*passed_)(stretch, entry);
        given_ = end;
    }

    // Whether some of the text was passed on.
    bool gaveAny() const { return given_ > 0; }

private:
    Handler& handler_;
    std::string_view text_;
    const HistoryDecoder::Passed* passed_;
    // End of the text handed over so far, counted from its start; stretches therefore join without
    // gaps.
    std::size_t given_ = 0;
};

} // namespace

// `capacity` is the number of readable bytes from the start of `text`. The fast reader is tried
// only if its padding fits behind the text.
HistoryDecoder::Result HistoryDecoder::decode(std::string_view text, std::size_t capacity) {
    // Whatever the fast reader does not read as plain valid JSON is read again by the JSON
    // library, which has the last word.
    if (capacity >= text.size() + HistoryFastReader::padding()) {
        Handler handler;
        FastEvents events(handler);
        if (HistoryFastReader::read(text, capacity, events)) return handler.finish(true);
    }
    // A new handler is needed, because a fast reading that gave up may have left the first one in
    // the middle of an entry with part of the list filled.
    Handler handler;
    const bool parsed = json::sax_parse(text.data(), text.data() + text.size(), &handler);
    auto result = handler.finish(parsed);
    result.texts.clear(); // the library's parser marks no entry texts
    return result;
}

// Variant that hands the text over while it is being read and keeps an entry's text only if
// encoding the entry gives the same bytes.
std::optional<HistoryDecoder::Result> HistoryDecoder::decode(std::string_view text, std::size_t capacity,
                                                             const Passed& passed) {
    if (capacity >= text.size() + HistoryFastReader::padding()) {
        Handler handler(true);
        FastEvents events(handler, text, &passed);
        if (HistoryFastReader::read(text, capacity, events)) return handler.finish(true);
        // Stretches already handed over cannot be taken back, so the text is not read again and
        // the caller gets nothing. If the reader gave up before the first stretch, the library can
        // still decode the text, though `passed` is then not called.
        if (events.gaveAny()) return std::nullopt;
    }
    return decode(text);
}

HistoryDecoder::Result HistoryDecoder::decode(std::string_view text) {
    // Capacity 0 promises no bytes behind the text, which sends the reading to the JSON library
    // whenever the fast reader needs padding.
    return decode(text, 0);
}

// Callers that want the fast reader add this many readable bytes to the text's size when they
// allocate its buffer.
std::size_t HistoryDecoder::padding() {
    return HistoryFastReader::padding();
}

} // namespace kestrane
