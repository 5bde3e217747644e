#pragma once

#include "engine/history/CleanupHistory.h"
#include "engine/history/HistoryId.h"
#include "engine/history/HistoryItem.h"
#include "engine/history/ResidentAhead.h"
#include "engine/history/WidgetFreed.h"
#include "platform/MemoryPages.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace kestrane {

// Writes a removal's items straight into a text, with ids drawn 256 at a time, and sums the bytes
// they free for the widget on the way. With `separate`, the first item is preceded by a comma too.
// The text is sized ahead of the items, a step at a time, and each item is written into the room
// left: no check for room at every field. Its pages are zeroed ahead, which also readies them for
// the write of the file. finish() cuts the text to what was written.
class CleanupHistory::ItemWriter {
public:
    // `resident`: the text's whole capacity is resident already (a buffer used before).
    ItemWriter(std::string& out, bool separate, bool resident)
        : out_(out), used_(out.size()), ahead_(out, zeroPages), separate_(separate) {
        if (resident) ahead_.residentUpToCapacity();
    }

    void add(HistoryItem::Fields fields) {
        fields.id = ids_.next();
        room(HistoryItem::jsonBound(fields) + 1);
        char* at = out_.data() + used_;
        if (separate_) *at++ = ',';
        separate_ = true;
        used_ = static_cast<std::size_t>(HistoryItem::writeJson(at, fields) - out_.data());
        if (fields.size > 0 && WidgetFreed::counts(fields.outcome, false))
            freed_ = saturatingAdd(freed_, fields.size);
    }

    void finish() { out_.resize(used_); }

    std::int64_t freed() const { return freed_; }

private:
    void room(std::size_t bytes) {
        if (out_.size() - used_ >= bytes) return;
        constexpr std::size_t step = 64 * 1024;
        const std::size_t size = std::max(used_ + bytes, out_.size() + step);
        out_.resize(used_);
        ahead_.before(size - used_);
        out_.resize(size);
    }

    std::string& out_;
    std::size_t used_;
    ResidentAhead ahead_;
    bool separate_;
    HistoryId::Batch ids_;
    std::int64_t freed_ = 0;
};

} // namespace kestrane
