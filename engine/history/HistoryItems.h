#pragma once

#include "engine/history/HistoryItem.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// The items of one recorded clean-up, held compactly: a large history holds millions of them. Each
// item keeps its id as its 16 bytes (an id that is not a canonical UUID keeps its text), its size,
// its restore date and a byte of flags; its texts and its file id lie in one buffer of the entry,
// each text behind its length. An item is handed out as a HistoryItem made on the spot; the
// restore date is the only field that changes later.
class HistoryItems {
public:
    using Date = HistoryItem::Date;

    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = HistoryItem;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = const HistoryItem;

        Iterator() = default;
        Iterator(const HistoryItems* items, std::size_t index) : items_(items), index_(index) {}
        const HistoryItem operator*() const { return (*items_)[index_]; }
        Iterator& operator++() {
            ++index_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++index_;
            return before;
        }
        bool operator==(const Iterator& other) const { return index_ == other.index_; }

    private:
        const HistoryItems* items_ = nullptr;
        std::size_t index_ = 0;
    };
    using iterator = Iterator;
    using const_iterator = Iterator;
    using value_type = HistoryItem;
    using size_type = std::size_t;

    HistoryItems() = default;
    HistoryItems(std::initializer_list<HistoryItem> items);
    HistoryItems(const std::vector<HistoryItem>& items); // NOLINT: a list of items converts as it reads

    std::size_t size() const { return packed_.size(); }
    bool empty() const { return packed_.empty(); }
    // Made on the spot, and const so that a change to it does not compile: setRestoredAt changes
    // the one field that changes.
    const HistoryItem operator[](std::size_t i) const;
    // Throws std::out_of_range past the end.
    const HistoryItem at(std::size_t i) const;
    const HistoryItem front() const { return (*this)[0]; }
    const HistoryItem back() const { return (*this)[size() - 1]; }
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, size()}; }

    void push_back(const HistoryItem& item);
    void pop_back();
    void reserve(std::size_t items) { packed_.reserve(items); }
    void clear();
    // Removes the items `drop` holds true for, keeping the others in order.
    template <class Drop> void eraseIf(Drop&& drop) {
        HistoryItems kept;
        for (std::size_t i = 0; i < size(); ++i) {
            HistoryItem item = (*this)[i];
            if (!drop(item)) kept.push_back(item);
        }
        *this = std::move(kept);
    }

    // Read without making the whole item.
    std::optional<HistoryItem::Outcome> outcome(std::size_t i) const;
    std::int64_t byteSize(std::size_t i) const { return packed_[i].size; }
    std::optional<Date> restoredAt(std::size_t i) const;
    void setRestoredAt(std::size_t i, std::optional<Date> date);
    std::string id(std::size_t i) const;
    bool hasId(std::size_t i, std::string_view id) const;

    // Appends item `i` as the history file stores it (HistoryItem::appendJson).
    void appendJson(std::size_t i, std::string& out) const;
    // About how many bytes the texts of item `i` take.
    std::size_t textSize(std::size_t i) const;

    std::vector<HistoryItem> toVector() const;

    bool operator==(const HistoryItems& other) const;

private:
    struct Packed {
        std::array<std::uint8_t, 16> id{};
        std::int64_t size = 0;
        std::int64_t restoredAt = 0;
        std::uint64_t text = 0; // where the item's texts begin in `texts_`
        std::uint16_t flags = 0;
    };
    // The borrowed fields of item `i`; `idText` holds its id's text while they are used.
    HistoryItem::Fields fields(std::size_t i, std::array<char, 36>& idText,
                               std::optional<HistoryItem::FileID>& fileID,
                               std::optional<HistoryItem::Outcome>& outcome) const;

    std::vector<Packed> packed_;
    std::string texts_;
};

} // namespace kestrane
