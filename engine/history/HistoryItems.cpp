/*
 * Packs items into records of fixed size with one shared text buffer, and unpacks them on demand.
 * push_back() appends an item's variable parts to `texts_` in a set order: the id if it could not
 * be packed, original path, Trash path, message, place, file id. The flags tell which are there,
 * and fields() reads them back in the same order, so the two must change together. What fields()
 * returns borrows from `texts_` and from its caller's variables. Records and their texts lie in
 * the same order, which pop_back() and textSize() rely on.
 */
#include "engine/history/HistoryItems.h"

#include "engine/history/HistoryCodingError.h"

#include <cstring>
#include <stdexcept>

namespace kestrane {

// Named apart: the sources of a library are compiled together in batches.
namespace historyItemsPacking {
namespace {

using Outcome = HistoryItem::Outcome;

// The outcome in the low three bits (7: absent), then one bit for each present field.
constexpr std::uint16_t outcomeMask = 0x7;
// The outcomes run from 0 to 5, so 7 is free to mean absent; the enum has room for one more value
// before it would collide.
constexpr std::uint16_t noOutcome = 0x7;
constexpr std::uint16_t hasTrashPath = 1u << 3;
constexpr std::uint16_t hasFileID = 1u << 4;
constexpr std::uint16_t hasMessage = 1u << 5;
constexpr std::uint16_t hasRestoredAt = 1u << 6;
constexpr std::uint16_t hasPlace = 1u << 7;
// The id did not pack; its text is then the first one at the item's place in `texts_`.
constexpr std::uint16_t idIsText = 1u << 8;

constexpr char hexDigits[] = "0123456789ABCDEF";

// Lower-case digits are refused on purpose: unpackId() writes upper case, so a packed lower-case
// id would come back changed.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isDash(std::size_t at) {
    return at == 8 || at == 13 || at == 18 || at == 23;
}

// The 16 bytes of a canonical (upper-case) UUID text; false for any other text, which is then kept
// as it is so that the file's bytes come back unchanged.
bool packId(std::string_view text, std::array<std::uint8_t, 16>& bytes) {
    // The fixed length keeps `at + 1` below inside the text: the groups between dashes have even
    // lengths, so digits are taken in whole pairs.
    if (text.size() != 36) return false;
    std::size_t byte = 0;
    for (std::size_t at = 0; at < 36;) {
        if (isDash(at)) {
            if (text[at] != '-') return false;
            ++at;
            continue;
        }
        const int high = hexValue(text[at]);
        const int low = hexValue(text[at + 1]);
        if (high < 0 || low < 0) return false;
        // "3F" gives 3 << 4 | 15 = 63.
        bytes[byte++] = static_cast<std::uint8_t>(high << 4 | low);
        at += 2;
    }
    return true;
}

void unpackId(const std::array<std::uint8_t, 16>& bytes, std::array<char, 36>& text) {
    std::size_t byte = 0;
    for (std::size_t at = 0; at < 36;) {
        if (isDash(at)) {
            text[at++] = '-';
            continue;
        }
        text[at++] = hexDigits[bytes[byte] >> 4];
        text[at++] = hexDigits[bytes[byte] & 0xf];
        ++byte;
    }
}

// Seven bits a byte, lowest first, with the high bit set while more follow: 300 becomes 0xAC 0x02,
// and any length below 128 takes one byte.
void putLength(std::string& out, std::size_t length) {
    while (length >= 0x80) {
        out += static_cast<char>((length & 0x7f) | 0x80);
        length >>= 7;
    }
    out += static_cast<char>(length);
}

void putText(std::string& out, std::string_view text) {
    putLength(out, text.size());
    out.append(text);
}

// Reads texts and the file id back in the order `push_back` put them.
class TextReader {
public:
    // The reader knows no end: it has to start at a record's `text` and be asked for exactly the
    // parts its flags name.
    explicit TextReader(const char* at) : at_(at) {}
    std::string_view text() {
        std::size_t length = 0;
        for (int shift = 0;; shift += 7) {
            const auto byte = static_cast<std::uint8_t>(*at_++);
            length |= static_cast<std::size_t>(byte & 0x7f) << shift;
            if ((byte & 0x80) == 0) break;
        }
        // A view into the buffer, so it holds only until `texts_` changes.
        const std::string_view text(at_, length);
        at_ += length;
        return text;
    }
    // An absent text took no bytes, not even a length, so the position stays where it is.
    std::optional<std::string_view> textIf(bool present) {
        if (!present) return std::nullopt;
        return text();
    }
    HistoryItem::FileID fileID() {
        HistoryItem::FileID id;
        // Copied bytewise because the file id follows texts of any length and may lie unaligned.
        std::memcpy(&id.device, at_, sizeof id.device);
        std::memcpy(&id.inode, at_ + sizeof id.device, sizeof id.inode);
        at_ += sizeof id.device + sizeof id.inode;
        return id;
    }
    const char* at() const { return at_; }

private:
    const char* at_;
};

std::optional<std::string> owned(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    return std::string(*text);
}

} // namespace
} // namespace historyItemsPacking

using namespace historyItemsPacking;

HistoryItems::HistoryItems(std::initializer_list<HistoryItem> items) {
    reserve(items.size());
    for (const HistoryItem& item : items)
        push_back(item);
}

HistoryItems::HistoryItems(const std::vector<HistoryItem>& items) {
    reserve(items.size());
    for (const HistoryItem& item : items)
        push_back(item);
}

void HistoryItems::push_back(const HistoryItem& item) {
    Packed packed;
    packed.size = item.size;
    // Taken before anything is appended, so it marks where this item's parts begin.
    packed.text = texts_.size();
    packed.flags = item.outcome ? static_cast<std::uint16_t>(*item.outcome) : noOutcome;
    // A text refused midway may leave some bytes in `packed.id`; the flag tells readers to ignore
    // them.
    if (!packId(item.id, packed.id)) {
        packed.flags |= idIsText;
        putText(texts_, item.id);
    }
    putText(texts_, item.originalPath);
    if (item.trashPath) {
        packed.flags |= hasTrashPath;
        putText(texts_, *item.trashPath);
    }
    if (item.message) {
        packed.flags |= hasMessage;
        putText(texts_, *item.message);
    }
    if (item.place) {
        packed.flags |= hasPlace;
        putText(texts_, *item.place);
    }
    if (item.fileID) {
        packed.flags |= hasFileID;
        // Device and inode are copied one after the other, so no padding gets in and fileID()
        // finds them back to back.
        char bytes[sizeof item.fileID->device + sizeof item.fileID->inode];
        std::memcpy(bytes, &item.fileID->device, sizeof item.fileID->device);
        std::memcpy(bytes + sizeof item.fileID->device, &item.fileID->inode, sizeof item.fileID->inode);
        texts_.append(bytes, sizeof bytes);
    }
    if (item.restoredAt) {
        packed.flags |= hasRestoredAt;
        // Kept in the clock's own ticks, so the date comes back exactly.
        packed.restoredAt = item.restoredAt->time_since_epoch().count();
    }
    packed_.push_back(packed);
}

void HistoryItems::clear() {
    packed_.clear();
    texts_.clear();
}

std::optional<HistoryItem::Outcome> HistoryItems::outcome(std::size_t i) const {
    const std::uint16_t raw = packed_[i].flags & outcomeMask;
    if (raw == noOutcome) return std::nullopt;
    return static_cast<Outcome>(raw);
}

std::optional<HistoryItems::Date> HistoryItems::restoredAt(std::size_t i) const {
    if ((packed_[i].flags & hasRestoredAt) == 0) return std::nullopt;
    return Date(Date::duration(packed_[i].restoredAt));
}

// The date lies in the record and not in `texts_`, so setting or removing it moves no other item's
// data.
void HistoryItems::setRestoredAt(std::size_t i, std::optional<Date> date) {
    Packed& packed = packed_[i];
    if (date) {
        packed.flags |= hasRestoredAt;
        packed.restoredAt = date->time_since_epoch().count();
    } else {
        packed.flags &= static_cast<std::uint16_t>(~hasRestoredAt);
        packed.restoredAt = 0;
    }
}

HistoryItem::Fields HistoryItems::fields(std::size_t i, std::array<char, 36>& idText,
                                         std::optional<HistoryItem::FileID>& fileID,
                                         std::optional<HistoryItem::Outcome>& outcome) const {
    const Packed& packed = packed_[i];
    TextReader reader(texts_.data() + packed.text);
    HistoryItem::Fields out;
    if ((packed.flags & idIsText) != 0) {
        out.id = reader.text();
    } else {
        unpackId(packed.id, idText);
        out.id = std::string_view(idText.data(), idText.size());
    }
    out.originalPath = reader.text();
    out.size = packed.size;
    outcome = this->outcome(i);
    // Fields cannot say that an outcome is absent: `out.outcome` then stays at its default,
    // trashed. Callers must look at `outcome` first.
    if (outcome) out.outcome = *outcome;
    out.trashPath = reader.textIf((packed.flags & hasTrashPath) != 0);
    out.message = reader.textIf((packed.flags & hasMessage) != 0);
    out.place = reader.textIf((packed.flags & hasPlace) != 0);
    if ((packed.flags & hasFileID) != 0) {
        fileID = reader.fileID();
        // Points into the caller's variable, which must live as long as the returned fields.
        out.fileID = &*fileID;
    }
    out.restoredAt = restoredAt(i);
    return out;
}

const HistoryItem HistoryItems::operator[](std::size_t i) const {
    std::array<char, 36> idText{};
    std::optional<HistoryItem::FileID> fileID;
    std::optional<Outcome> outcome;
    const HistoryItem::Fields f = fields(i, idText, fileID, outcome);
    // The borrowed texts are copied here, before `idText` goes out of scope.
    return HistoryItem{std::string(f.id),
                       std::string(f.originalPath),
                       f.size,
                       outcome,
                       owned(f.trashPath),
                       fileID,
                       owned(f.message),
                       f.restoredAt,
                       owned(f.place)};
}

const HistoryItem HistoryItems::at(std::size_t i) const {
    // operator[] does not check the index, so the check has to come first.
    if (i >= size()) throw std::out_of_range("HistoryItems::at");
    return (*this)[i];
}

void HistoryItems::pop_back() {
    // The last item's texts end the buffer, so cutting at their start drops just them. The list
    // must not be empty.
    texts_.resize(packed_.back().text);
    packed_.pop_back();
}

std::string HistoryItems::id(std::size_t i) const {
    const Packed& packed = packed_[i];
    if ((packed.flags & idIsText) != 0) return std::string(TextReader(texts_.data() + packed.text).text());
    std::array<char, 36> text{};
    unpackId(packed.id, text);
    return std::string(text.data(), text.size());
}

bool HistoryItems::hasId(std::size_t i, std::string_view id) const {
    const Packed& packed = packed_[i];
    if ((packed.flags & idIsText) != 0) return TextReader(texts_.data() + packed.text).text() == id;
    // Compares bytes without building a text. An id in lower case does not pack and so never
    // equals a packed one.
    std::array<std::uint8_t, 16> bytes{};
    return packId(id, bytes) && bytes == packed.id;
}

void HistoryItems::appendJson(std::size_t i, std::string& out) const {
    std::array<char, 36> idText{};
    std::optional<HistoryItem::FileID> fileID;
    std::optional<Outcome> outcome;
    const HistoryItem::Fields f = fields(i, idText, fileID, outcome);
    // Without this check an absent outcome would be written as trashed, the default that fields()
    // leaves.
    if (!outcome) throw HistoryCodingError("unknownOutcome");
    HistoryItem::appendJson(out, f);
}

std::size_t HistoryItems::textSize(std::size_t i) const {
    // An item's texts reach to the start of the next one's, or to the buffer's end for the last:
    // starts 0 and 50 in 80 bytes give 50 and 30.
    const std::size_t end = i + 1 < packed_.size() ? packed_[i + 1].text : texts_.size();
    return end - packed_[i].text;
}

std::vector<HistoryItem> HistoryItems::toVector() const {
    std::vector<HistoryItem> items;
    items.reserve(size());
    for (std::size_t i = 0; i < size(); ++i)
        items.push_back((*this)[i]);
    return items;
}

bool HistoryItems::operator==(const HistoryItems& other) const {
    if (size() != other.size()) return false;
    for (std::size_t i = 0; i < size(); ++i)
        if ((*this)[i] != other[i]) return false;
    return true;
}

} // namespace kestrane
